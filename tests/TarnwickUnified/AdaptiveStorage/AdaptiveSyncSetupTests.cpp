/*
 * The tests run the set-up of sync as the user meets it: AdaptiveSync asks through a scripted
 * host, makes the change as an edit behind the host's barrier, and starts an AdaptiveSyncService
 * on the store. Answers are placed in the host before setUp() is called, and the barrier is
 * drained before results are read, since the edit finishes later. The restart tests replace the
 * AdaptiveSync object over the same store and container and publish the stored workspace to it.
 * Those have no task to await, so they process events until a status or a stored value appears,
 * for five seconds at most.
 */
#include "AdaptiveStorage/AdaptiveSync.h"

#include "AdaptiveEditsFixture.h"
#include "AdaptiveSyncFixture.h"
#include <tuple>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Adds a server, an account and the object under test to the edits fixture. The order of the
// members matters: the container needs the server, and make() needs the container besides the host
// and store of the base class.
struct SyncSetupTest : AdaptiveEditsTest {
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
    std::shared_ptr<MemorySyncContainer> container =
        std::make_shared<MemorySyncContainer>(server, QStringLiteral("alice"), MemorySyncContainer::Automatic::off);
    int editorOpened = 0;
    std::unique_ptr<AdaptiveSync> sync = make(container);

    // Assigning the result to sync destroys the earlier object, which is how the tests stand in
    // for a restart of the program.
    std::unique_ptr<AdaptiveSync> make(std::shared_ptr<PrepSyncContainer> engine)
    {
        return std::make_unique<AdaptiveSync>(host, files.store.get(), std::move(engine), [this] { ++editorOpened; });
    }

    // The answers are set first because setUp() asks at once. Draining the barrier then waits for
    // the edit, so the stored workspace can be read as soon as this returns.
    void setUpWith(const QString& typed)
    {
        host->answerYes = true;
        host->typedText = typed;
        sync->setUp();
        drainEdits(*host->barrier);
    }
};

} // namespace

// The missing engine is reported before any question is put, so the user isn't asked for an answer
// that could not be used.
TEST_F(SyncSetupTest, ABuildWithoutAnEngineSaysSoAndAsksNothing)
{
    sync = make(nullptr);
    sync->setUp();
    EXPECT_EQ(host->syncStatuses, std::vector<QString>{AdaptiveSync::notIncludedStatus});
    EXPECT_EQ(host->message, AdaptiveSync::notIncludedMessage);
    EXPECT_TRUE(host->questions.empty());
}

TEST_F(SyncSetupTest, WithoutAWorkspaceTheEditorOpensInstead)
{
    host->workspace.reset();
    sync->setUp();
    EXPECT_EQ(editorOpened, 1);
    EXPECT_TRUE(host->questions.empty());
}

TEST_F(SyncSetupTest, AnEmptyFieldSyncsTheWorkspacesOwnPartition)
{
    setUpWith(QString());
    ASSERT_EQ(host->questions.size(), 1u);
    // The host records the texts in the order question, information, placeholder, confirm and
    // cancel.
    EXPECT_EQ(host->questions[0],
        (QStringList{AdaptiveSync::setupQuestion, AdaptiveSync::setupInformation, AdaptiveSync::setupPlaceholder,
            AdaptiveSync::setupConfirm, AdaptiveSync::setupCancel}));
    const AdaptiveWorkspace stored = storedWorkspace();
    ASSERT_TRUE(stored.syncPolicy);
    EXPECT_TRUE(stored.syncEnabled);
    EXPECT_TRUE(stored.syncPolicy->enabled);
    EXPECT_EQ(stored.syncPolicy->partitionID, workspace.id);
    EXPECT_EQ(stored.syncPolicy->namespace_, namespaceOf("alice"));
    // The host's copy must equal the stored one, because later edits start from it.
    EXPECT_EQ(host->workspace, stored);
    ASSERT_TRUE(sync->service());
    ASSERT_FALSE(host->syncStatuses.empty());
    EXPECT_EQ(host->syncStatuses.back(), AdaptiveSyncService::statusReady);
    EXPECT_FALSE(host->barrier->hasFailures());
}

TEST_F(SyncSetupTest, RefusedAnswersChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(SyncSetupTest&)> arrange;
        bool failureRecorded;
    };
    // The cancel case comes first, so that its check for failures meets a barrier no earlier case
    // has used. The second case is a valid UUID but for its leading space: the text is not trimmed
    // before it is read.
    const std::vector<Case> cases{
        {"cancel", [](SyncSetupTest& t) { t.host->answerYes = false; }, false},
        {"not a UUID", [](SyncSetupTest& t) { t.host->typedText = QStringLiteral(" 0A000000-0000-4000-8000-000000000000"); },
            true},
        {"signed out", [](SyncSetupTest& t) { t.container->switchAccount(std::nullopt); }, true},
    };
    for (const auto& c : cases) {
        host->syncStatuses.clear();
        // The cases share one host and one container, so each round first undoes what the one
        // before arranged: the answer, the typed text and the account.
        host->answerYes = true;
        host->typedText.clear();
        container->switchAccount(QStringLiteral("alice"));
        c.arrange(*this);
        sync->setUp();
        drainEdits(*host->barrier);
        EXPECT_FALSE(storedWorkspace().syncEnabled) << c.name;
        EXPECT_FALSE(sync->service()) << c.name;
        // A failed setup keeps its key unsaved, so quitting asks about it.
        EXPECT_EQ(host->barrier->hasFailures(), c.failureRecorded) << c.name;
        // Cancelling is the user's choice and leaves no status, while a refused text or a missing
        // account says that the setup failed.
        if (c.failureRecorded)
            EXPECT_EQ(host->syncStatuses, std::vector<QString>{AdaptiveSync::setupFailedStatus}) << c.name;
        else
            EXPECT_TRUE(host->syncStatuses.empty()) << c.name;
    }
}

TEST_F(SyncSetupTest, ABarrierRefusalIsSaidInTheActionLine)
{
    runTask(host->barrier->drain()); // an update is being prepared
    setUpWith(QString());
    // Once drained, the barrier takes no new edits. The refusal goes to the action line, and the
    // workspace stays unsynced.
    EXPECT_EQ(host->actionMessage, AdaptiveEdits::refusedMessage);
    EXPECT_FALSE(storedWorkspace().syncEnabled);
}

TEST_F(SyncSetupTest, ANamedPartitionIsJoinedAndASecondSetupStopsTheFirstService)
{
    const QUuid partition = QUuid::createUuid();
    // Typed in lower case on purpose: the partition is compared as a UUID, so the case of its
    // letters makes no difference.
    setUpWith(uuidText(partition).toLower());
    ASSERT_TRUE(sync->service());
    EXPECT_EQ(storedWorkspace().syncPolicy->partitionID, partition);
    AdaptiveSyncService* first = sync->service();
    // A QPointer turns null when its object is destroyed, so it can show the end of the first
    // service where a plain pointer could not.
    QPointer<AdaptiveSyncService> watched(first);
    // This time the field is empty while a policy is already stored. The stored partition is kept
    // then; the workspace's own ID is used only when there is none.
    setUpWith(QString());
    // The new service may live at the address the old one had, so only the
    // old one's end tells them apart.
    ASSERT_TRUE(sync->service());
    EXPECT_TRUE(watched.isNull()) << "the earlier service is stopped and let go";
    EXPECT_EQ(storedWorkspace().syncPolicy->partitionID, partition) << "an empty field keeps the partition";
}

TEST_F(SyncSetupTest, ALoadedWorkspaceThatWasSetUpSyncsAgainWithoutAsking)
{
    setUpWith(QString());
    const AdaptiveWorkspace synced = storedWorkspace();
    // The program starts again: a new model, nothing running.
    sync = make(container);
    host->questions.clear();
    host->syncStatuses.clear();
    // Publishing a workspace whose policy is enabled is enough to start the service, with no
    // question to the user.
    sync->workspacePublished(synced);
    QElapsedTimer clock;
    clock.start();
    while (host->syncStatuses.empty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(sync->service());
    EXPECT_TRUE(sync->service()->isRunning());
    EXPECT_TRUE(host->questions.empty());
    ASSERT_FALSE(host->syncStatuses.empty());
    EXPECT_EQ(host->syncStatuses.back(), AdaptiveSyncService::statusReady);

    // After a save the service offers what was queued.
    AdaptiveWorkspace edited = storedWorkspace();
    edited.rules.push_back(ownRule());
    host->workspace = storedWorkspace();
    // Closes the loop the program has: the edit saves, the host asks for a sync, and
    // workspaceSaved() passes that on to the service.
    host->onSyncRequest = [this] { sync->workspaceSaved(); };
    edits.saveWorkspace(edited);
    drainEdits(*host->barrier);
    EXPECT_EQ(host->syncRequests, 1);
    // What reached the server is the check.
    std::ignore = runTask(sync->service()->syncNow());
    // The zone is named after the partition, here the workspace's own ID. One added rule makes one
    // record.
    EXPECT_EQ(server->records("alice", uuidText(workspace.id)).size(), 1u);
}

namespace {

// An account whose check answers as scripted.
struct ScriptedAccountSetup final : PrepSyncAccountSetup {
    SyncSetupForm stored{QStringLiteral("https://dav.example.org/ana/"), QStringLiteral("ana"), QStringLiteral("pw"), {}, {}};
    // When set, connect() answers with this problem each time until the test resets it.
    std::optional<SyncSetupProblem> problem;
    std::vector<std::pair<QString, SyncSetupForm>> checked;

    QCoro::Task<SyncSetupForm> storedForm() override { co_return SyncSetupForm(stored); }
    QCoro::Task<Result<void, SyncSetupProblem>> connect(SyncSetupForm form, QString zone, QUuid) override
    {
        // Noted before the answer is chosen, so refused checks are counted too.
        checked.emplace_back(zone, form);
        if (problem)
            co_return Failure{*problem};
        co_return Success{};
    }
};

} // namespace

TEST_F(SyncSetupTest, WithAnAccountTheFolderIsCheckedBeforeTheEditRuns)
{
    const auto account = std::make_shared<ScriptedAccountSetup>();
    sync = std::make_unique<AdaptiveSync>(host, files.store.get(), container, [this] { ++editorOpened; }, account);
    sync->setUp();
    // With an account given, setUp() hands the host a prompt with a form and a check, in place of
    // the plain question.
    ASSERT_TRUE(host->syncPrompt);
    EXPECT_EQ(host->syncPrompt->form, account->stored) << "filled from what is stored";
    EXPECT_EQ(host->syncPrompt->message, AdaptiveSync::setupQuestion);
    EXPECT_EQ(host->syncPrompt->workspaceID, workspace.id) << "the ID the other computers enter";

    SyncSetupForm typed = account->stored;
    typed.passphrase = QStringLiteral("a long enough passphrase");
    account->problem = SyncSetupProblem::passphraseMismatch;
    // The check returns the problem to show, or nothing when the setup may go on. A refusal here
    // starts no service.
    EXPECT_EQ(runTask(host->syncCheck(QString(), typed)), SyncSetupProblem::passphraseMismatch);
    ASSERT_EQ(account->checked.size(), 1u);
    EXPECT_EQ(account->checked[0].first, uuidText(workspace.id)) << "blank: the workspace's own partition";
    EXPECT_EQ(account->checked[0].second, typed);
    EXPECT_FALSE(sync->service());

    // A text that is no UUID is left to the edit, which refuses it.
    EXPECT_EQ(runTask(host->syncCheck(QStringLiteral("not a uuid"), typed)), std::nullopt);
    // Still one call: the account was not asked about a text that names no partition.
    EXPECT_EQ(account->checked.size(), 1u);

    account->problem.reset();
    EXPECT_EQ(runTask(host->syncCheck(QString(), typed)), std::nullopt);
    // The answer, not the check that went before it, runs the edit that stores the policy and
    // starts the service.
    host->syncAnswered(QString());
    drainEdits(*host->barrier);
    ASSERT_TRUE(sync->service());
    EXPECT_EQ(host->syncStatuses.back(), AdaptiveSyncService::statusReady);
    EXPECT_TRUE(storedWorkspace().syncEnabled);
}

TEST_F(SyncSetupTest, ARestartThatCannotReachTheFolderSaysSoAndTriesAgain)
{
    setUpWith(QString());
    const AdaptiveWorkspace synced = storedWorkspace();
    sync = make(container);
    // Short delays let several tries fit well within the five seconds waitFor() allows. They are
    // set before the workspace is published, so the first retry already uses them.
    sync->setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
    host->syncStatuses.clear();
    container->setOffline(true);
    sync->workspacePublished(synced);
    const auto waitFor = [&](const QString& status) {
        QElapsedTimer clock;
        clock.start();
        // Waits for the latest status and not for any in the list, since an earlier one may have
        // been the same text.
        while ((host->syncStatuses.empty() || host->syncStatuses.back() != status) && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return !host->syncStatuses.empty() && host->syncStatuses.back() == status;
    };
    EXPECT_TRUE(waitFor(AdaptiveSync::unreachableStatus));
    // The service object exists while the folder can't be reached; it is just not running.
    EXPECT_FALSE(sync->service()->isRunning());

    container->setOffline(false);
    // Nothing is called after the container comes back, so only the retry can have started the
    // service.
    EXPECT_TRUE(waitFor(AdaptiveSyncService::statusReady));
    EXPECT_TRUE(sync->service()->isRunning());
}

namespace {

// The account, which an earlier version named otherwise.
class EarlierNamedAccount final : public PrepSyncContainer {
public:
    EarlierNamedAccount(std::shared_ptr<MemorySyncContainer> account, QString earlier)
        : m_account(std::move(account)), m_earlier(std::move(earlier))
    {
    }
    // The calls are passed on unchanged to the wrapped account, so the identity given is the
    // present one. Only earlierAccountID() adds something: the name a stored policy may still be
    // under.
    QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> accountStatus() override { return m_account->accountStatus(); }
    QCoro::Task<Result<QString, SyncEngineError>> accountID(QString zone) override { return m_account->accountID(std::move(zone)); }
    std::optional<QString> earlierAccountID() const override { return m_earlier; }
    QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> zoneEpoch(QString zone) override
    {
        return m_account->zoneEpoch(std::move(zone));
    }
    std::shared_ptr<PrepSyncEngine> makeEngine(std::optional<QByteArray> state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate) override
    {
        return m_account->makeEngine(std::move(state), std::move(delegate));
    }

private:
    std::shared_ptr<MemorySyncContainer> m_account;
    QString m_earlier;
};

} // namespace

TEST_F(SyncSetupTest, ARestartUnderTheAccountsNewIdentityKeepsItWithTheWorkspace)
{
    setUpWith(QString());
    // As an earlier version stored it.
    AdaptiveWorkspace earlier = storedWorkspace();
    // The stored namespace now matches the earlier name and not the present one. Without the
    // earlier name the start would take it for another account's policy.
    earlier.syncPolicy->namespace_ = namespaceOf("alice-as-typed");
    ASSERT_TRUE(runTask(files.store->save(earlier, std::nullopt)));
    host->workspace = earlier;

    sync = make(std::make_shared<EarlierNamedAccount>(container, QStringLiteral("alice-as-typed")));
    host->syncStatuses.clear();
    sync->workspacePublished(earlier);
    QElapsedTimer clock;
    clock.start();
    // Polls the store itself, because the status line may say ready before the changed policy has
    // been written.
    while (storedWorkspace().syncPolicy->namespace_ != namespaceOf("alice") && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(storedWorkspace().syncPolicy->namespace_, namespaceOf("alice")) << "saved, not only held in memory";
    ASSERT_TRUE(host->workspace);
    EXPECT_EQ(host->workspace->syncPolicy, storedWorkspace().syncPolicy) << "later edits queue under it";
    ASSERT_FALSE(host->syncStatuses.empty());
    EXPECT_EQ(host->syncStatuses.back(), AdaptiveSyncService::statusReady);
}
