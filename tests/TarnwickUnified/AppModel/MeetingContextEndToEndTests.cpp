/*
 * Runs the model with a context store on disk and the real keyring of a private desktop session;
 * without that session the tests are skipped. One test saves knowledge, takes the model through
 * its termination path and starts this same test program again as a second process that has to
 * read the knowledge back, and it also searches the files for the plain text. The processes share
 * the data folder and the keyring, and two environment variables carry the binding and the
 * expected knowledge to the second one. The other test lets a greeting fact and a waiting profile
 * edit reach the same account.
 */
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/ModelCollaborators.h"
#include "ContextStore/NativeContextKeyReader.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Platform/NativeKeychainReader.h"
#include "Support/Json.h"

#include "AppModelFixture.h"
#include "SyntheticIntelligence.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include "TestSupport/Skips.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/ModelLifecycle.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Carries the binding to the second process. That it is set at all is also what tells SetUp and
// the test that they run in that process.
constexpr auto endToEndChildBinding = "PELLMOOR_CONTEXT_E2E_BINDING";
// Carries the knowledge the second process has to find, encoded as JSON.
constexpr auto endToEndChildExpected = "PELLMOOR_CONTEXT_E2E_EXPECTED";

// A variable that is set but empty counts as no session.
bool endToEndInSession() { return !qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"); }

// Every file below the folder, in any depth, hidden ones included.
QStringList endToEndFilesUnder(const QString& folder)
{
    QStringList files;
    // Hidden and system entries have to be asked for, since Qt leaves them out otherwise; folders
    // are walked through but not listed themselves.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << walk.next();
    return files;
}

// The files of the folder whose bytes hold the text as UTF-8.
QStringList endToEndFilesHolding(const QString& folder, const QString& text)
{
    QStringList holding;
    for (const QString& path : endToEndFilesUnder(folder)) {
        QFile file(path);
        // Each file is read whole, so a text that runs across a block boundary is found too.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            holding << path;
    }
    return holding;
}

// Completes once `*holding` is false.
QCoro::Task<PersistenceOutcome> endToEndHoldWhile(const bool* holding)
{
    // The flag is read again through the pointer on each pass, so it must live until the coroutine
    // ends. The sleep hands control back to the event loop; without it the test would never get
    // the chance to clear the flag.
    while (*holding)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    co_return Success{};
}

QString endToEndContextFolder()
{
    return AppStorageNamespace::applicationSupportPath(QStringLiteral("MeetingContext"));
}

} // namespace

// A model with its own meeting-context store: a real file under a data folder
// of the test's own, keys on the session's real keyring. The account keys the
// test made are removed from the keyring at the end.
class MeetingContextEndToEnd : public AppModelTest {
protected:
    void SetUp() override
    {
        if (!endToEndInSession())
            PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";
        // The next process of a test inherits its parent's data folder.
        if (!qEnvironmentVariableIsSet(endToEndChildBinding))
            m_environment.set("XDG_DATA_HOME", m_data.path().toUtf8());
    }
    void TearDown() override
    {
        // The model goes first, so that nothing is using the keys when they are removed.
        m_model.reset();
        // Keyring items go by the namespace ID, so the binding is mapped to it first. The list is
        // empty after a skipped SetUp and in the second process, which therefore leaves the key to
        // its parent.
        for (const QString& binding : m_bindings)
            m_keyring->remove(NativeContextKeyReader::item(MeetingContextPolicy::namespaceID(binding)));
    }

    AppModel& makeWithOwnStore(ModelFeatureFactories features = {}, Settings stored = {})
    {
        // Hands over the same keyring that TearDown cleans, so the keys made for this model can be
        // found again.
        return make({.stored = std::move(stored), .features = std::move(features), .ownMeetingContext = true, .contextKeyring = m_keyring});
    }
    NativeMeetingContextController& controller()
    {
        // Looked up anew on each call, so it needs a model that exists. A controller of another
        // class would throw std::bad_cast.
        return dynamic_cast<NativeMeetingContextController&>(m_model->meetingContext().controller());
    }
    // The binding's key is removed from the keyring at the end.
    const QString& removedAtEnd(const QString& binding) { return m_bindings.emplace_back(binding); }

    std::shared_ptr<NativeKeychainReader> m_keyring = std::make_shared<NativeKeychainReader>();
    QTemporaryDir m_data;
    ScopedEnvironment m_environment;
    // A binding is entered before its first use, so its key is removed even if the test fails
    // half-way. Growing the vector invalidates earlier references, which is why the tests copy
    // what removedAtEnd returns.
    std::vector<QString> m_bindings;
};

TEST_F(MeetingContextEndToEnd, KnowledgeSavedBeforeQuittingIsReadByTheNextProcessAndNeverLiesInTheClear)
{
    if (qEnvironmentVariableIsSet(endToEndChildBinding)) {
        // The next process: a new model over the same files and keyring.
        makeWithOwnStore();
        const QString binding = qEnvironmentVariable(endToEndChildBinding);
        runTask(controller().reload(binding, Instant::now()));
        ASSERT_TRUE(controller().writable()) << controller().message().toStdString();
        const auto expected = json::decode<MeetingContextKnowledge>(qEnvironmentVariable(endToEndChildExpected).toStdString());
        ASSERT_TRUE(expected.hasValue());
        EXPECT_EQ(controller().knowledge(), *expected);
        // Without this return the second process would go on to save and to start a third one.
        return;
    }

    // Random for each run, so that finding it in a file can only mean that this run's text was
    // written there unencrypted.
    const QString marker = QStringLiteral("Marker-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString binding =
        removedAtEnd(QStringLiteral("context-domain-v1:work:apple:account-v2:") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    AppModel& model = makeWithOwnStore();
    runTask(controller().reload(binding, Instant::now()));
    ASSERT_TRUE(controller().writable()) << controller().message().toStdString();

    MeetingContextProfile profile;
    profile.name = marker + QStringLiteral(" Name");
    profile.role = QStringLiteral("Engineer");
    runTask(controller().saveProfile(profile, binding));
    // The last edit is still on its way when the program is told to quit.
    auto edit = controller().addFact(MeetingContextFact::explicitEntry(MeetingContextSubject::project, QStringLiteral("Atlas"),
                                         QStringLiteral("status"), marker + QStringLiteral(" fact"), Instant::now(), std::nullopt),
        binding, false);

    // The termination path: the barrier drained as the delegate does, then stop.
    EXPECT_TRUE(await(model.lifecycle().prepareForUpdate()));
    EXPECT_TRUE(model.lifecycle().stop());
    // The edit was started but not awaited; it must have finished behind the barrier and not been
    // lost on the way out.
    ASSERT_TRUE(settleUntil([&] { return edit.isReady(); }));
    ASSERT_EQ(controller().knowledge().facts.size(), 1U) << controller().message().toStdString();
    EXPECT_EQ(controller().knowledge().profile.name, profile.name);

    const QString folder = endToEndContextFolder();
    // Recent writes can still sit in the write-ahead log. If no such file were there, the search
    // below could find nothing without having looked at them.
    ASSERT_FALSE(endToEndFilesUnder(folder).filter(QStringLiteral("-wal")).isEmpty()) << "the open store's log is searched too";
    EXPECT_EQ(endToEndFilesHolding(folder, marker), QStringList()) << "no file holds the saved text in the clear";

    // Encoded now, because the controller goes away with the model below.
    const auto expected = json::encode(controller().knowledge());
    ASSERT_TRUE(expected.hasValue());
    m_model.reset(); // the process ends: the store closes

    // Starts from this process's own environment, so that the second one is in the same session
    // and reaches the same keyring.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(endToEndChildBinding), binding);
    environment.insert(QString::fromLatin1(endToEndChildExpected), QString::fromStdString(*expected));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MeetingContextEndToEnd.KnowledgeSavedBeforeQuittingIsReadByTheNextProcessAndNeverLiesInTheClear")});
    ASSERT_TRUE(next.waitForFinished(120000));
    const QByteArray output = next.readAllStandardOutput() + next.readAllStandardError();
    EXPECT_EQ(next.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough: a run whose test was skipped, or whose filter matched
    // nothing, ends with 0 as well. This line appears only if one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(endToEndFilesHolding(folder, marker), QStringList()) << "nor once the store is closed";
}

TEST_F(MeetingContextEndToEnd, AGreetingNameInferredWhileAProfileEditWaitsSurvivesThatEdit)
{
    const Settings stored = greetingSettings();
    SyntheticIntelligence synthetic;
    synthetic.answerGivenName(QStringLiteral("Jane"));
    AppModel& model = makeWithOwnStore({.intelligence = synthetic.factory()}, stored);
    const QString account = QStringLiteral("acct-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = account, .color = "AA0000"}});
    Event mine{.id = "a", .calendarID = "work", .title = "Planning", .start = start + 3600, .end = start + 5400};
    mine.attendees = QList<Attendee>{{.id = "1", .email = "jane.doe@example.com", .isCurrentUser = true}};
    model.setEvents({mine});
    ASSERT_TRUE(model.morningShortcut().ownerIdentity());
    // Taken from the model and not made up, because the greeting fact is saved under the owner's
    // binding and the edit has to meet it there.
    const QString binding = removedAtEnd(model.morningShortcut().ownerIdentity()->binding);
    runTask(controller().reload(binding, Instant::now()));
    ASSERT_TRUE(controller().writable()) << controller().message().toStdString();

    // An earlier save holds the barrier, so the profile edit waits behind it.
    bool holding = true;
    // The coroutine gets the address of a local. The flag is cleared and the edit behind it
    // awaited before the scope ends.
    auto held = model.manualPersistence().submit(QStringLiteral("test.hold"), [&holding] { return endToEndHoldWhile(&holding); });
    ASSERT_TRUE(held.hasValue());
    MeetingContextProfile profile;
    profile.role = QStringLiteral("Engineer");
    // Started but not awaited. The profile is fixed at this point, before any greeting fact
    // exists.
    auto edit = controller().saveProfile(profile, binding);

    // Meanwhile the greeting name is inferred and saved.
    model.preparationLifecycle().inferMorningNameIfNeeded();
    ASSERT_TRUE(settleUntil([&] { return !model.preparationLifecycle().inferringMorningName(); }));
    EXPECT_EQ(model.morningShortcut().greetingName(), "Jane");
    // If the edit had ended already, the fact would have been saved after it and the order under
    // test would not have occurred.
    EXPECT_TRUE(controller().busy()) << "the edit still waits";

    holding = false;
    ASSERT_TRUE(settleUntil([&] { return edit.isReady(); }));
    EXPECT_EQ(controller().message(), "Saved. Updated context applies to the next preparation.");

    // Read from the store and not from the controller, so that both writes are seen as they were
    // saved.
    const auto saved = await(controller().store().knowledge(binding, {}));
    ASSERT_TRUE(saved.hasValue());
    EXPECT_EQ(saved->profile.role, "Engineer");
    // The edit began when the account had no facts. Writing back the knowledge of that moment as a
    // whole would have removed this one.
    ASSERT_EQ(saved->facts.size(), 1U) << "the greeting fact saved meanwhile was kept";
    EXPECT_EQ(saved->facts[0].id, GreetingName::factID(model.morningShortcut().ownerIdentity()->key));
    EXPECT_EQ(saved->facts[0].value, "Jane");
}
