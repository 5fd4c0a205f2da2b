// The agent preparation's questions and save dialog as the program shows
// them: a model with the reviewed fake agent as its Claude, the real prep
// panel and the alerts the shell installs over it, each test in a child on a
// private X server, clicked and typed into with xdotool and read over AT-SPI.

#include "Windows/PrepPanelAlerts.h"

#include "AssistantRuntimes/AgentProcessGroups.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/ReviewedFakeAgent.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TarnwickUnified/Windows/XServerUse.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SyntheticPreparation.h"
#include "TestSupport/UnprivilegedFileAccess.h"
#include "TestSupport/WindowTests.h"
#include "Windows/PrepPanel.h"
#include "Windows/PrepWindowController.h"
#include "Windows/WidgetWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace agent_prep_panel_x_tests {

// Compared whole with the model's stage once a run has ended, so a change to the program's wording
// fails the tests that wait for such an end.
const QString limitedContextStage = QStringLiteral("Limited context · review the draft");

// What the consent says before its preview of the meeting, for the reviewed
// agent's profile.
const QString consentSharing = QStringLiteral(
    "Share this selected meeting’s title, dates, minimized description and up to 30 participant names/emails with "
    "your configured provider. Approved sources: work-notes.\n\n"
    "Provider usage may be billed or count toward limits. Work context can leave this computer through the assistant "
    "and its authorized services. Optional summary caching is encrypted when enabled in Settings. Saved briefs and "
    "adaptive history use their separate storage settings. Native hooks/session history remain governed by the "
    "assistant. No joining, recording or record edits.");

// A meeting of the fixture's meeting calendar, half an hour long from
// `fromMinutes` after its now, with one guest.
Event agentPrepMeeting(const QString& id, const QString& title, double fromMinutes, const QString& description)
{
    // With `fromMinutes` 30 the meeting runs from 30 to 60 minutes after the fixture's now, and
    // the consent is then expected to show 09:30 UTC; with 150 it runs from 150 to 180.
    Event event = TimelineModel::meeting(id, title, fromMinutes, fromMinutes + 30);
    event.detail = description;
    event.attendees = QList<Attendee>{{.name = QStringLiteral("Ada Lovelace"), .email = QStringLiteral("ada@example.com")}};
    return event;
}

// A home of the test's own: the save dialog proposes a folder the test knows,
// and the agent's settings are read from there.
struct AgentPrepHome {
    // The members already exist when this body runs, so the folder's path is known. `.config` is
    // only named here, not created.
    AgentPrepHome()
    {
        environment.set("HOME", QFile::encodeName(folder.path()));
        environment.set("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral(".config"))));
    }

    // Declared before the environment, so it is built first and removed last: the variables never
    // outlive their object while pointing into a deleted folder.
    QTemporaryDir folder;
    ScopedEnvironment environment;
};

// The model with the reviewed fake agent as the chosen Claude profile,
// checked in this launch; its prep panel and the alerts over it as the shell
// installs them.
struct AgentPrepWindows {
    // The members are built in the order they are declared, not in the order written here.
    // `services()` runs while `fixture` is being built, so it may use only what is declared above
    // `fixture`.
    explicit AgentPrepWindows(std::vector<Event> meetings)
        : fixture(std::move(meetings), claudeSettings(), true, services())
        , widget(*fixture.model)
    {
        // Agents leave orphans to the test program, as they do to the shell.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The controller needs the finished model and window, so it is made in the body. Its
        // preferences live in a file of the test's own home, and reduced motion is reported as on.
        controller = std::make_unique<PrepWindowController>(model(), widget,
            PrepWindowController::Options{.preferences = PreferenceDomain(home.folder.filePath(QStringLiteral("preferences.json"))),
                .reduceMotion = [] { return true; }});
        // These hooks let the model open and close a real panel. They hold `this`, so the struct
        // has to stay where it was built.
        model().windowHooks().openPrepPanel = [this] { controller->presentPanel(); };
        model().windowHooks().dismissPrep = [this] { controller->close(); };
        // The alerts are given a way to ask for the panel, not the panel itself: it is looked up
        // whenever they call this function.
        model().agentLifecycle().setAlerts(std::make_shared<PrepPanelAlerts>([this]() -> QWidget* { return &controller->panel(); }));
        // The settings page read the saved profile and its check passed.
        model().agentLifecycle().loadProfilesIfNeeded();
        // Without a profile nothing is saved and construction still completes; `ready()` then
        // returns false, which is what the tests assert before going on.
        if (profile)
            model().agentLifecycle().saveProfile(*profile);
    }

    // The body runs while all members still exist. The alerts are taken away first, so the cancel
    // that follows has no panel to ask over; the controller stops last, and the members then go in
    // reverse order, the model before the process groups.
    ~AgentPrepWindows()
    {
        model().agentLifecycle().setAlerts(nullptr);
        model().agentLifecycle().cancelPreparation();
        controller->stop();
    }

    // The hooks and the alerts capture `this`, and the services hold the address of `groups`, so a
    // copy would keep pointing into the original. Deleting the copy also leaves the struct without
    // a move.
    AgentPrepWindows(const AgentPrepWindows&) = delete;
    AgentPrepWindows& operator=(const AgentPrepWindows&) = delete;

    // Called while `fixture` is being built; it is static and reads no member, so it does not
    // depend on how far construction has come.
    static Settings claudeSettings()
    {
        Settings settings;
        settings.meetingPrepEnabled = true;
        settings.prepAssistant = PrepAssistant::claude;
        return settings;
    }

    // A guard that cannot be made becomes a null pointer, which `ready()` turns into false. The
    // profile is captured by value, so the list function does not reach back into this struct;
    // with no profile it returns an empty list.
    AgentServices services()
    {
        auto guard = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
            {.clock = nullptr, .path = home.folder.filePath(QStringLiteral("assistant-call-guard.json"))});
        return {.callGuard = guard ? std::shared_ptr<LiveAssistantCallGuard>(std::move(*guard)) : nullptr,
            .usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>()),
            .groups = &groups,
            .profiles = [reviewed = profile] { return reviewed ? std::vector{*reviewed} : std::vector<ContextProfile>{}; }};
    }

    // A constructor cannot return a result, so the three things that may fail to be set up are
    // gathered here: the agent, its profile and the call guard.
    bool ready() const { return agent.isValid() && profile && fixture.model->agentServices().callGuard; }

    AppModel& model() { return *fixture.model; }
    PrepPanel& panel() { return controller->panel(); }

    // Returns the model's own version of the event, not the one handed to the constructor. An
    // unknown id records a failure without stopping the test and yields a default event.
    Event meeting(const QString& id)
    {
        for (const Event& event : model().eligibleEvents()) {
            if (event.id == id)
                return event;
        }
        ADD_FAILURE() << "no meeting " << id.toStdString();
        return {};
    }

    // The panel opened on `meeting` as the meeting menu opens it, on screen.
    bool openPanelOn(const Event& meeting)
    {
        // Both conditions are needed: the panel may be on screen while the preparation is still
        // busy, and the tests start the agent right after this returns true.
        model().openPrep(meeting);
        return processEventsUntil([&] { return !model().preparationState().presentation().busy() && exposed(panel()); });
    }

    // Whether the run, once ended, ended as it does for an answer limited to
    // the calendar entry.
    bool runEndsWithLimitedContext()
    {
        // The stage is read only after the run has ended. A run that ends in another stage, or
        // does not end within the limit, gives false, and the callers then print the stage they
        // found.
        return processEventsUntil([&] { return !model().agentLifecycle().isRunning(); }, 60000)
            && model().assistantState().agentStage() == limitedContextStage;
    }

    // The order of these members matters. The home sets the environment before the agent is made,
    // the profile is read from the agent, and the model takes the profile and the groups; the
    // window and the controller need the model.
    AgentPrepHome home;
    ReviewedFakeAgent agent;
    std::optional<ContextProfile> profile = agent.profile();
    AgentProcessGroups groups; // outlives the model
    TimelineModel fixture;
    WidgetWindowController widget;
    std::unique_ptr<PrepWindowController> controller;
};

// The meeting whose preparation runs, or "none".
std::string runningMeeting(AppModel& model)
{
    // Turned into a standard string so that a failed comparison prints readable text instead of
    // bytes.
    return model.assistantState().agentRunEventID().value_or(QStringLiteral("none")).toStdString();
}

// Hidden top-level widgets are listed too, hence the check for visibility. The result is a
// QPointer, which becomes null if the dialog is deleted while a test still holds it.
template <class Dialog>
QPointer<Dialog> shownAgentPrepDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The dialog of that kind once it is on screen; none after a while.
template <class Dialog>
QPointer<Dialog> waitForAgentPrepDialog()
{
    // Each round looks the dialog up afresh, so one created only after the wait began is found,
    // and one deleted meanwhile is not kept.
    QPointer<Dialog> dialog;
    processEventsUntil([&] {
        dialog = shownAgentPrepDialog<Dialog>();
        return dialog && exposed(*dialog);
    }, 10000);
    return dialog;
}

// The whole text must match, including any mnemonic ampersand the button's text holds. Without a
// match the result is null and the caller reports that nothing was answered.
QAbstractButton* questionButton(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// A real click on the question's button `title`; true once the question is gone.
bool answerAgentPrepQuestion(QPointer<QMessageBox> box, const QString& title)
{
    // Tests pass the result of the wait straight in, so a question that never appeared arrives
    // here as null and gives false instead of a crash.
    QAbstractButton* button = box ? questionButton(*box, title) : nullptr;
    if (!button)
        return false;
    // The click may close the question and delete it, so neither `button` nor `box` is used after
    // this without checking the QPointer.
    clickWithPointer(*button);
    const bool closed = processEventsUntil([&] { return !box || !box->isVisible(); });
    // Processing events in a loop like this one does not necessarily deliver deferred deletions,
    // so they are sent explicitly. A question closed with `deleteLater` is then gone before the
    // caller looks for another.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closed;
}

// The window an X window is transient for, as its property says; none when unset.
std::optional<WId> transientForOnTheXServer(const QWidget& window)
{
    // A set property reads like `WM_TRANSIENT_FOR(WINDOW): window id # 0x1400007`. The text after
    // `# ` is the id; an unset property has no such mark and gives none.
    const ProcessResult read = runProcess(QStringLiteral("xprop"), {"-id", QString::number(window.winId()), "WM_TRANSIENT_FOR"});
    const QString text = QString::fromUtf8(read.standardOutput);
    const qsizetype at = text.indexOf(QStringLiteral("# "));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    // Base 0 lets the `0x` prefix choose hexadecimal, so `0x1400007` is read as 20971527, the form
    // in which `winId()` can be compared.
    const WId id = text.mid(at + 2).trimmed().toULongLong(&ok, 0);
    return ok ? std::optional(id) : std::nullopt;
}

// A question window-modal over the shown panel, for the X server too.
void expectQuestionOverPanel(QMessageBox& box, AgentPrepWindows& windows)
{
    // The first two checks cover what Qt holds, the third what the X server was told. An unset
    // property compares unequal to the panel's id, so it fails too.
    EXPECT_EQ(box.parentWidget(), &windows.panel());
    EXPECT_EQ(box.windowModality(), Qt::WindowModal);
    EXPECT_EQ(transientForOnTheXServer(box), windows.panel().winId());
}

} // namespace agent_prep_panel_x_tests

using namespace agent_prep_panel_x_tests;

// The cancelled question comes before the accepted one on purpose: the agent leaves a record when
// it runs, and its absence proves something only while no run has been allowed yet.
TEST(AgentPrepPanelX, OnTheXServerTheConsentIsReadOverThePanelAndOnlyPrepareRunsTheAgent)
{
    // The first call, outside the private server, hands the test over to a child and returns; what
    // follows runs only in that child.
    if (!onPrivateXServer())
        return runThisTestOnPrivateXServerWithScreenReader();
    // xdotool and xprop work on X windows, so on another platform plugin the clicks and reads
    // below would not reach this program.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AgentPrepWindows windows({agentPrepMeeting("review", "Design review", 30, "Roadmap and hiring plan.")});
    ASSERT_TRUE(windows.ready()) << "the reviewed fake agent or the call guard could not be set up";
    // The record directive makes the fake agent leave a trace when it starts, which is how the
    // test tells a run from no run.
    windows.agent.answerWith(syntheticEventOnlyAnswer("Review the roadmap."), windows.agent.recordDirective());
    const Event meeting = windows.meeting("review");
    ASSERT_TRUE(windows.openPanelOn(meeting));

    // The call returns while its question is still open; the test then keeps events going itself
    // until the dialog is on screen.
    windows.model().agentLifecycle().prepareWithAgent(meeting, false, false);
    QPointer<QMessageBox> consent = waitForAgentPrepDialog<QMessageBox>();
    ASSERT_TRUE(consent);
    expectQuestionOverPanel(*consent, windows);
    EXPECT_EQ(windows.model().assistantState().agentStage().toStdString(), "Awaiting consent");

    // What a screen reader reads.
    const QString message = QStringLiteral("Prepare with Claude?");
    // The start is the meeting's 30 minutes after 09:00 UTC, and the participant is shown by name
    // alone although the event also holds an email address.
    const QString text = consentSharing
        + QStringLiteral("\n\nPreview: Design review · 2025-03-10T09:30:00Z\nDescription: Roadmap and hiring plan.\n"
                         "Participants: Ada Lovelace");
    // The accessibility tree fills in after the window shows, so it is read repeatedly until the
    // alert appears under its message.
    const auto nodes = readAccessibleNodesUntil([&](const AccessibleNodes& read) { return hasAccessibleNode(read, "alert", message); });
    ASSERT_TRUE(nodes) << "AT-SPI could not be read (python3-pyatspi)";
    // The alert is searched for by role alone, so the two comparisons after it print the name and
    // description it really has when they differ from the expected ones.
    const auto alert = std::find_if(nodes->begin(), nodes->end(), [&](const AccessibleNode& node) { return node.role == "alert"; });
    ASSERT_NE(alert, nodes->end()) << heardText(*nodes);
    EXPECT_EQ(alert->name.toStdString(), message.toStdString());
    EXPECT_EQ(alert->description.toStdString(), text.toStdString());
    // The texts are also looked for as labels, since a reader may move through the dialog's parts
    // instead of hearing the alert as a whole.
    EXPECT_TRUE(hasAccessibleNode(*nodes, "label", message)) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "label", text)) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "push button", "Prepare")) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "push button", "Cancel")) << heardText(*nodes);

    // Cancel: nothing runs.
    ASSERT_TRUE(answerAgentPrepQuestion(consent, "Cancel"));
    EXPECT_EQ(windows.model().assistantState().agentStage().toStdString(), "Cancelled");
    EXPECT_FALSE(windows.model().agentLifecycle().isRunning());
    EXPECT_EQ(runningMeeting(windows.model()), "none");
    // Checked before the second question, because the record that run leaves would make this check
    // meaningless.
    EXPECT_FALSE(windows.agent.folder.record("claude")) << "the agent ran";

    // Asked again, Prepare runs it to the end.
    windows.model().agentLifecycle().prepareWithAgent(meeting, false, false);
    // The same QPointer is used again; the first question is already closed, so the wait can only
    // find the new one.
    consent = waitForAgentPrepDialog<QMessageBox>();
    ASSERT_TRUE(consent) << "the consent was not asked again";
    ASSERT_TRUE(answerAgentPrepQuestion(consent, "Prepare"));
    ASSERT_TRUE(windows.runEndsWithLimitedContext()) << windows.model().assistantState().agentStage().toStdString();
    // The same look-up that found nothing after Cancel now finds the run, which shows that the
    // earlier absence was not a record that never gets written.
    EXPECT_TRUE(windows.agent.folder.record("claude"));
    EXPECT_FALSE(windows.model().assistantState().agentFailure());
    EXPECT_TRUE(windows.model().assistantState().agentBrief());
}

TEST(AgentPrepPanelX, OnTheXServerKeepingTheCurrentRunLeavesItRunningAndAsksNothingMore)
{
    if (!onPrivateXServer())
        return runThisTestOnPrivateXServerWithScreenReader();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AgentPrepWindows windows({agentPrepMeeting("review", "Design review", 30, "Roadmap."),
        agentPrepMeeting("retro", "Retro", 150, "What went well.")});
    ASSERT_TRUE(windows.ready()) << "the reviewed fake agent or the call guard could not be set up";
    // The agent records itself and then sleeps, so the run is still going when the second meeting
    // is asked for.
    windows.agent.setRun(windows.agent.recordDirective() + "sleep 30000\n");
    const Event review = windows.meeting("review");
    ASSERT_TRUE(windows.openPanelOn(review));
    windows.model().agentLifecycle().prepareWithAgent(review, false, false);
    ASSERT_TRUE(answerAgentPrepQuestion(waitForAgentPrepDialog<QMessageBox>(), "Prepare"));
    // The record is written by the agent process itself, so waiting for it shows that the process
    // has started and makes its process id available.
    ASSERT_TRUE(processEventsUntil([&] { return windows.agent.folder.record("claude").has_value(); }, 60000))
        << "the agent never started: " << windows.model().assistantState().agentStage().toStdString();
    const std::int64_t agentPid = windows.agent.folder.record("claude")->pid;
    ASSERT_EQ(runningMeeting(windows.model()), "review");
    // Taken before the second request, to be compared afterwards: keeping the current run must
    // leave its stage as it was.
    const QString stage = windows.model().assistantState().agentStage();

    // With a run in progress, a request for another meeting first asks about replacing it, before
    // any consent.
    windows.model().agentLifecycle().prepareWithAgent(windows.meeting("retro"), false, false);
    QPointer<QMessageBox> replace = waitForAgentPrepDialog<QMessageBox>();
    ASSERT_TRUE(replace);
    expectQuestionOverPanel(*replace, windows);
    const QString message = QStringLiteral("Replace the current preparation?");
    const auto nodes = readAccessibleNodesUntil([&](const AccessibleNodes& read) { return hasAccessibleNode(read, "alert", message); });
    ASSERT_TRUE(nodes) << "AT-SPI could not be read (python3-pyatspi)";
    EXPECT_TRUE(hasAccessibleNode(*nodes, "alert", message)) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "label", "Only one assistant run executes at a time.")) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "push button", "Replace")) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "push button", "Keep current")) << heardText(*nodes);

    ASSERT_TRUE(answerAgentPrepQuestion(replace, "Keep current"));
    // Gives a follow-up question the chance to appear; without this pass the next check could
    // succeed merely because it came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownAgentPrepDialog<QMessageBox>()) << "another question followed";
    // Covers modal windows of other kinds, which the search for message boxes does not see.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(runningMeeting(windows.model()), "review");
    EXPECT_TRUE(windows.model().agentLifecycle().isRunning());
    EXPECT_EQ(windows.model().assistantState().agentStage().toStdString(), stage.toStdString());
    ASSERT_TRUE(windows.model().preparationState().prepEvent());
    EXPECT_EQ(windows.model().preparationState().prepEvent()->id.toStdString(), "review");
    // Signal 0 is not delivered; the call only reports whether the process exists, and 0 means it
    // does.
    EXPECT_EQ(::kill(pid_t(agentPid), 0), 0) << "the agent was stopped";

    // The held agent is stopped, not left to the next test, and its run has
    // ended before the windows go: a run still unwinding then is left behind.
    // The slot empties at the cancel; the run itself ends when what it awaits does.
    const std::optional<FeatureTask> held = windows.model().agentLifecycle().runTask();
    // The task is copied out before the cancel because the slot is emptied by it; afterwards there
    // would be nothing left to ask whether the run has finished.
    ASSERT_TRUE(held);
    windows.model().agentLifecycle().cancelPreparation();
    // An ended process still counts as existing until its parent has reaped it, so this waits for
    // the reaping as well as for the end.
    EXPECT_TRUE(processEventsUntil([&] { return ::kill(pid_t(agentPid), 0) != 0; }, 10000));
    EXPECT_TRUE(processEventsUntil([&] { return !windows.model().agentLifecycle().isRunning() && held->finished(); }, 10000));
}

TEST(AgentPrepPanelX, OnTheXServerCalendarMarkupReachesTheConsentAsTextAndLoadsNoFile)
{
    if (!onPrivateXServer())
        return runThisTestOnPrivateXServerWithScreenReader();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QTemporaryDir images;
    const QString imagePath = images.filePath("secret.png");
    // A real image is written, so that a rich text view can load it in the check at the end.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(imagePath));
    // The watch starts once the file exists and before any window shows the text, so a read at any
    // later point is noticed.
    FileReadWatch watch(imagePath);
    ASSERT_TRUE(watch.valid());
    // The preview shows the description minimized, as it is sent: tags go,
    // entities and a tag left open stay.
    const QString imageTag = QStringLiteral("<img src=\"file://%1\"").arg(imagePath);
    // The image tag comes twice: first closed by the `>` that follows it, then left open at the
    // end of the text.
    const QString description = "<b>x</b>" + imageTag + "> &lt;b&gt;y&lt;/b&gt; " + imageTag;
    // Each complete tag becomes one space. After `x` come the spaces for `</b>` and for the closed
    // image tag, then the one already in the text, three in all; the last tag has no `>` and stays
    // as typed.
    const QString previewed = " x   &lt;b&gt;y&lt;/b&gt; " + imageTag;

    AgentPrepWindows windows({agentPrepMeeting("review", "Design review", 30, description)});
    ASSERT_TRUE(windows.ready()) << "the reviewed fake agent or the call guard could not be set up";
    windows.agent.setRun(windows.agent.recordDirective());
    const Event meeting = windows.meeting("review");
    ASSERT_TRUE(windows.openPanelOn(meeting));
    windows.model().agentLifecycle().prepareWithAgent(meeting, false, false);
    QPointer<QMessageBox> consent = waitForAgentPrepDialog<QMessageBox>();
    ASSERT_TRUE(consent);
    expectQuestionOverPanel(*consent, windows);

    const QString text = consentSharing + QStringLiteral("\n\nPreview: Design review · 2025-03-10T09:30:00Z\nDescription: ")
        + previewed + QStringLiteral("\nParticipants: Ada Lovelace");
    // The label must hold the entities and the open tag character for character, which a view that
    // interpreted them would not give.
    const auto nodes = readAccessibleNodesUntil([&](const AccessibleNodes& read) { return hasAccessibleNode(read, "label", text); });
    ASSERT_TRUE(nodes) << "AT-SPI could not be read (python3-pyatspi)";
    EXPECT_TRUE(hasAccessibleNode(*nodes, "label", text)) << "read as typed\n" << heardText(*nodes);
    EXPECT_FALSE(watch.read()) << "the consent read the image";

    ASSERT_TRUE(answerAgentPrepQuestion(consent, "Cancel"));
    EXPECT_EQ(windows.model().assistantState().agentStage().toStdString(), "Cancelled");
    EXPECT_FALSE(windows.agent.folder.record("claude")) << "the agent ran";
    EXPECT_FALSE(watch.read()) << "the consent read the image";

    // The same text taken for HTML does read it, so the watch would have seen it.
    QLabel rich;
    // This label must come last: it makes the watch report a read, after which the checks above
    // could no longer pass.
    rich.setTextFormat(Qt::RichText);
    rich.setText(text);
    rich.grab();
    EXPECT_TRUE(watch.read()) << "the watch would not notice the image being read";
}

TEST(AgentPrepPanelX, OnTheXServerTheBriefIsSavedUnderTheTypedNameAndAReadOnlyFolderIsRefused)
{
    if (!onPrivateXServer())
        return runThisTestOnPrivateXServerWithScreenReader();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AgentPrepWindows windows({agentPrepMeeting("review", "Design review", 30, "Roadmap and hiring plan.")});
    ASSERT_TRUE(windows.ready()) << "the reviewed fake agent or the call guard could not be set up";
    windows.agent.answerWith(syntheticEventOnlyAnswer("Review the roadmap."));
    const Event meeting = windows.meeting("review");
    ASSERT_TRUE(windows.openPanelOn(meeting));
    windows.model().agentLifecycle().prepareWithAgent(meeting, false, false);
    ASSERT_TRUE(answerAgentPrepQuestion(waitForAgentPrepDialog<QMessageBox>(), "Prepare"));
    ASSERT_TRUE(windows.runEndsWithLimitedContext()) << windows.model().assistantState().agentStage().toStdString();
    ASSERT_TRUE(windows.model().assistantState().agentBrief());
    // A copy, so that both exports and the comparison with the saved file use the same brief
    // whatever the model does meanwhile.
    const ValidatedBrief brief = *windows.model().assistantState().agentBrief();
    const QDir home(windows.home.folder.path());

    // Exports the brief and types `name` over the proposed one in the save
    // dialog; `pressReturn` presses Return there.
    const auto saveAs = [&](const QString& name, const std::function<void()>& pressReturn) {
        // An ASSERT that fails in this lambda leaves only the lambda; the test itself goes on with
        // its next statement.
        windows.model().agentLifecycle().exportPreparation(brief);
        QPointer<QFileDialog> dialog = waitForAgentPrepDialog<QFileDialog>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->parentWidget(), &windows.panel());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // Both paths are made absolute so that only the folder is compared, not the way it is
        // written.
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), home.absolutePath());
        // This is the object name of the name field in Qt's own file dialog; a native dialog has
        // no such child.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr) << "not Qt's own dialog";
        EXPECT_EQ(field->text().toStdString(), "Meeting prep.md");
        clickWithPointer(*field);
        // xdotool sends keys to whichever window has the focus, so both the window and the field
        // must have it before anything is typed.
        ASSERT_TRUE(processEventsUntil([&] { return field->hasFocus() && dialog->isActiveWindow(); }));
        // Selecting the whole proposed name makes the typed one replace it instead of being added
        // to it.
        runXdotool({"key", "--clearmodifiers", "ctrl+a"});
        runXdotool({"type", "--delay", "20", name});
        // The keys arrive through the X server some time after xdotool ends; pressing Return
        // earlier could save under half a name.
        ASSERT_TRUE(processEventsUntil([&] { return field->text() == name; })) << field->text().toStdString();
        pressReturn();
        // The dialog may be hidden or already deleted once it is accepted; either counts as
        // closed.
        EXPECT_TRUE(processEventsUntil([&] { return !dialog || !dialog->isVisible(); }));
    };

    saveAs("Standup prep.md", [] { runXdotool({"key", "Return"}); });
    // The message is waited for because the dialog's closing alone does not show that the file has
    // been written.
    EXPECT_TRUE(processEventsUntil([&] { return windows.model().preparationState().prepMessage() == "Prep saved"; }))
        << windows.model().preparationState().prepMessage().toStdString();
    QFile saved(home.filePath("Standup prep.md"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), brief.markdown().toUtf8());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(saved.fileName()).constData(), &status), 0);
    // The mask drops the file type and keeps all permission bits: a regular file's 0100600 becomes
    // 0600, readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // A folder the user may read but not write to; the test runs as root,
    // so the save goes as an ordinary user would make it.
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                      | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    // The folder is created while the home is still writable to its owner and only then set to
    // 0555, which lets everyone list and enter it but gives nobody the right to write.
    ASSERT_TRUE(home.mkdir("locked"));
    const QString locked = home.filePath("locked");
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                  | QFile::ReadOther | QFile::ExeOther));
    // An absolute path typed into the name field leads out of the proposed folder, so the dialog
    // can open in the home as before and still save elsewhere.
    const QString refused = QDir(locked).filePath("Meeting prep.md");
    saveAs(refused, [&] {
        // Return is sent before the rights are dropped, so xdotool starts with the test's own. The
        // save happens while events are processed, which is inside the guard's scope.
        runXdotool({"key", "Return"});
        UnprivilegedFileAccess asUser;
        // `Prep saved` is still there from the first export, so a change of the message marks the
        // end of the second; the exact text is checked after the lambda.
        EXPECT_TRUE(processEventsUntil([&] { return windows.model().preparationState().prepMessage() != "Prep saved"; }));
    });
    EXPECT_EQ(windows.model().preparationState().prepMessage().toStdString(), "Could not save the prep. Choose a writable location.");
    // Hidden entries are listed as well, so a temporary file left behind under a dotted name would
    // also be found.
    EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
