/*
 * Runs the guard view against a real LiveAssistantCallGuard that saves to a JSON file in a
 * temporary folder. Tests press the view's buttons or change its steppers, then compare three
 * places: the view's lines, the guard's snapshot and the policy read back from the file. Changes
 * made directly on the guard reach the view through refresh(). Two times are kept apart: the guard
 * stamps calls with a clock the test moves, while the view counts them at m_viewNow.
 */
#include "SettingsViews/AssistantGuardView.h"

#include "BriefViews/BriefChromeColors.h"
#include "SettingsViews/SettingsStyle.h"
#include "Support/DateTimeText.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tarnwick::testing {

namespace {

// Counts seconds from 2001-01-01 00:00 UTC: 9191 days of 86400 seconds make 794102400, and nine
// hours add 32400.
constexpr Instant guardViewStart{794134800}; // 2026-03-02 09:00:00 UTC

// Written out in full here, so a change of wording in the program fails the tests that compare
// whole messages.
const QString guardViewPausedMessage = QStringLiteral(
    "All AI calls are paused. See AI Assistant \u2192 Activity in Settings. Saved briefs remain available.");
const QString guardViewStorageMessage = QStringLiteral("AI calls are paused because their safety ledger could not be saved or "
                                              "read. See AI Assistant \u2192 Activity in Settings. Saved briefs remain "
                                              "available.");

// Time stands still until a test calls advance(), so calls made in a row share one start time and
// their ages can be worked out exactly.
class GuardViewClock final : public Clock {
public:
    Instant now() const override { return m_now; }
    void advance(double seconds) { m_now += seconds; }

private:
    Instant m_now = guardViewStart;
};

using GuardView = tarnwick::AssistantGuardView;

} // namespace

// The real guard over its file in a folder of the test's own, on a clock the
// test moves; the view draws at a time of its own.
class AssistantGuardView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        auto clock = std::make_unique<GuardViewClock>();
        // The guard takes ownership of the clock, so the plain pointer is taken before the move.
        // It is valid for as long as the guard lives.
        m_clock = clock.get();
        auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
                                                 {.clock = std::move(clock), .path = guardPath()});
        ASSERT_TRUE(made);
        m_guard = std::move(*made);
    }

    // The file lies one folder below the temporary one, so blockFolder() can replace that inner
    // folder and leave the outer one alone.
    QString guardPath() const { return m_folder.filePath(QStringLiteral("support/assistant-call-guard.json")); }

    // GuardView is the alias for the class under test, since inside this fixture the plain name
    // means the fixture itself. The time is read through `this` on each call: a test can change
    // m_viewNow after the view is made, but the view must not outlive the fixture.
    std::unique_ptr<GuardView> makeView(bool showsLimits = true, bool isFixture = false)
    {
        return std::make_unique<GuardView>(GuardView::Options{
            .guard = m_guard, .isFixture = isFixture, .showsLimits = showsLimits, .now = [this] { return m_viewNow; }});
    }

    // Reads the file itself and not the guard's memory, so a change that was not saved shows up. A
    // file that cannot be opened gives a default policy.
    AssistantCallPolicy stored() const
    {
        QFile file(guardPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return json::decode<AssistantCallPolicy>(file.readAll().toStdString()).value();
    }

    // One external call that starts now on the guard's clock and succeeds.
    void runCall()
    {
        auto id = m_guard->begin(AssistantCallPool::external);
        ASSERT_TRUE(id);
        m_guard->finish(*id, AssistantCallPolicy::Outcome::succeeded);
    }

    // Running as root, a read-only folder would still be written: a plain file
    // where the guard's folder should be makes every save fail.
    void blockFolder()
    {
        // The folder has to go first, along with the saved file in it, because a plain file cannot
        // be created where a folder stands.
        const QString folder = QFileInfo(guardPath()).absolutePath();
        QDir(folder).removeRecursively();
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Undoes blockFolder() but brings back an empty folder: the earlier file is gone until the
    // guard saves again.
    void restoreFolder()
    {
        const QString folder = QFileInfo(guardPath()).absolutePath();
        QFile::remove(folder);
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Declared before the guard and so destroyed after it, which keeps the folder in place for the
    // guard's whole life.
    QTemporaryDir m_folder;
    GuardViewClock* m_clock = nullptr;
    std::shared_ptr<LiveAssistantCallGuard> m_guard;
    Instant m_viewNow = guardViewStart;
};

// The two status lines take turns: one is hidden exactly when the other is not. No refresh() is
// called between click and check, so the click itself has to update the view, the guard and the
// file.
TEST_F(AssistantGuardView, PauseAndResumeGoThroughTheGuardAndItsFile)
{
    auto view = makeView();
    view->show();
    EXPECT_TRUE(view->pollTimer().isActive());
    EXPECT_EQ(view->pauseButton().text(), QStringLiteral("Pause all AI"));
    EXPECT_FALSE(view->noBlockLine().isHidden());
    EXPECT_TRUE(view->blockLine().isHidden());

    view->pauseButton().click();
    EXPECT_EQ(view->pauseButton().text(), QStringLiteral("Resume AI"));
    EXPECT_EQ(view->pauseButton().accessibleName(), QStringLiteral("Resume AI"));
    EXPECT_FALSE(view->blockLine().isHidden());
    EXPECT_EQ(view->blockLine().text(), guardViewPausedMessage);
    EXPECT_TRUE(view->nextRunLine().isHidden()) << "a pause has no date";
    EXPECT_TRUE(view->noBlockLine().isHidden());
    EXPECT_TRUE(stored().paused);

    view->pauseButton().click();
    EXPECT_EQ(view->pauseButton().text(), QStringLiteral("Pause all AI"));
    EXPECT_TRUE(view->blockLine().isHidden());
    EXPECT_FALSE(stored().paused);
    EXPECT_EQ(view->error(), std::nullopt);

    view->hide();
    EXPECT_FALSE(view->pollTimer().isActive()) << "a hidden view reads nothing";
}

TEST_F(AssistantGuardView, FailureStopsReadAsStoppedWithTheirNextRunAndResumeClearsThem)
{
    // Three failures are enough to stop the external pool. They are reported before the view
    // exists, so the view has to find the stop by reading the guard.
    for (int i = 0; i < 3; ++i)
        m_guard->reportFailure(AssistantCallPool::external);
    auto view = makeView();
    view->show();

    const AssistantCallBlock block = *m_guard->snapshot().externalBlock;
    ASSERT_EQ(block.reason, AssistantCallBlock::Reason::failures);
    ASSERT_TRUE(block.until);
    EXPECT_EQ(view->pauseButton().text(), QStringLiteral("Resume AI")) << "stopped though not paused";
    EXPECT_EQ(view->blockLine().text(), block.errorDescription());
    EXPECT_FALSE(view->nextRunLine().isHidden());
    // The expected date uses the system's time zone and the default locale, so the check does not
    // depend on how the machine is set up.
    EXPECT_EQ(view->nextRunLine().text(), QStringLiteral("Next eligible run: ")
            + DateTimeText::mediumDateShortTime(*block.until, QTimeZone::systemTimeZone(), QLocale()));

    // The same button that lifts a pause also has to clear a stop by failures, including the
    // recoveries kept in the file; otherwise the view would go on offering "Resume AI".
    view->pauseButton().click();
    EXPECT_TRUE(stored().failureStops.empty());
    EXPECT_EQ(stored().recoveries, std::nullopt);
    EXPECT_FALSE(stored().paused);
    EXPECT_EQ(view->pauseButton().text(), QStringLiteral("Pause all AI"));
    EXPECT_TRUE(view->nextRunLine().isHidden());
}

TEST_F(AssistantGuardView, AnEditedLimitSurvivesRefreshesUntilItIsSaved)
{
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->hourStepper()->value(), 30);
    // The stepper now differs from the guard, which marks the limits as being edited. While that
    // lasts, refresh() must leave all three steppers alone, not just the changed one.
    view->hourStepper()->setValue(31);
    EXPECT_TRUE(view->editingLimits());

    // Another process changes the limits meanwhile: the counts follow, the steppers do not.
    ASSERT_TRUE(m_guard->updateLimits({7, 40, 90}));
    view->refresh();
    EXPECT_EQ(view->hourStepper()->value(), 31);
    EXPECT_EQ(view->tenMinutesStepper()->value(), 6);
    EXPECT_TRUE(view->countsLine().text().contains(QStringLiteral("0 / 40 in 1 hour")));

    // Saving writes all three steppers together. The 7 and 90 set from elsewhere are replaced by
    // the 6 and 80 still on display, and the result is {6, 31, 80}.
    view->saveButton()->click();
    EXPECT_FALSE(view->editingLimits());
    EXPECT_EQ(m_guard->snapshot().policy.externalLimits, (AssistantCallLimits{6, 31, 80}));
    EXPECT_EQ(stored().externalLimits, (AssistantCallLimits{6, 31, 80}));

    // Saved, the steppers follow the guard again.
    ASSERT_TRUE(m_guard->updateLimits({6, 45, 80}));
    view->refresh();
    EXPECT_EQ(view->hourStepper()->value(), 45);
}

TEST_F(AssistantGuardView, AFailedSaveShowsItsMessageInOrangeAndKeepsTheEditedValues)
{
    auto view = makeView();
    view->show();
    view->hourStepper()->setValue(31);
    // Blocked after the edit and before the save, so the failure hits the write of the new limits
    // and nothing earlier.
    blockFolder();
    view->saveButton()->click();

    EXPECT_EQ(view->error(), guardViewStorageMessage);
    EXPECT_FALSE(view->errorLine().isHidden());
    EXPECT_EQ(view->errorLine().text(), guardViewStorageMessage);
    EXPECT_EQ(view->errorLine().palette().color(QPalette::WindowText),
              BriefChromeColors::orange(SettingsStyle::windowPalette()));
    EXPECT_EQ(view->blockLine().text(), guardViewStorageMessage) << "the status shows the latched guard";
    EXPECT_TRUE(view->editingLimits());
    view->refresh();
    EXPECT_EQ(view->hourStepper()->value(), 31);
    EXPECT_EQ(m_guard->snapshot().policy.externalLimits.hour, 30);

    // The next success clears the message.
    restoreFolder();
    ASSERT_TRUE(m_guard->reset());
    // The second click needs no new input: the edited 31 is still in the stepper. The guard had
    // latched on the failed save, which is why it is reset first, once its folder is back.
    view->saveButton()->click();
    EXPECT_EQ(view->error(), std::nullopt);
    EXPECT_TRUE(view->errorLine().isHidden());
    EXPECT_EQ(m_guard->snapshot().policy.externalLimits.hour, 31);
}

TEST_F(AssistantGuardView, FixtureModeOrNoGuardReadsAndAsksNothing)
{
    // Gives the guard a state unlike the defaults, one run and a pause. If the view read it, the
    // count would not be 0 and the button would say "Resume AI".
    runCall();
    ASSERT_TRUE(m_guard->pause());
    struct Case {
        const char* name;
        bool isFixture;
        bool hasGuard;
    } cases[] = {{"fixture", true, true}, {"no guard", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand because makeView() hands over the guard in every case, and here one case
        // has none.
        auto view = std::make_unique<GuardView>(GuardView::Options{
            .guard = c.hasGuard ? m_guard : nullptr, .isFixture = c.isFixture, .showsLimits = true});
        view->show();
        EXPECT_FALSE(view->pollTimer().isActive());
        view->refresh();
        EXPECT_EQ(view->activeCount().text(), QStringLiteral("0 active"));
        EXPECT_EQ(view->pauseButton().text(), QStringLiteral("Pause all AI")) << "the guard's pause is never read";
        EXPECT_FALSE(view->noBlockLine().isHidden());
        EXPECT_EQ(view->countsLine().text(),
                  QStringLiteral("Claude / Codex: 0 / 6 in 10 min \u00b7 0 / 30 in 1 hour \u00b7 0 / 80 in 24 hours"));
        EXPECT_FALSE(view->pauseButton().isEnabled());
        EXPECT_FALSE(view->saveButton()->isEnabled());
        EXPECT_TRUE(view->hourStepper()->isEnabled());
        view->pauseButton().click();
        view->hourStepper()->setValue(31);
        // Called directly, as a click on the disabled Save button would do nothing. saveLimits()
        // has to refuse by itself, and the file still holding 30 shows that it did.
        view->saveLimits();
        EXPECT_TRUE(stored().paused);
        EXPECT_EQ(stored().externalLimits.hour, 30);
    }
}

TEST_F(AssistantGuardView, CompactFormCountsOnlyTheLastDaysExternalRuns)
{
    runCall();
    // The view's time follows the guard's clock by hand. The first count checks the singular
    // "run"; an hour later a second call gives the plural, with both calls still inside 24 hours.
    m_viewNow = m_clock->now();
    {
        auto single = makeView(false);
        single->refresh();
        EXPECT_EQ(single->countsLine().text(), QStringLiteral("1 assistant run in the last 24 hours"));
    }
    m_clock->advance(3600);
    runCall();
    m_viewNow = m_clock->now();
    auto view = makeView(false);
    view->show();
    EXPECT_EQ(view->title().text(), QStringLiteral("Preparation activity"));
    EXPECT_EQ(view->noBlockLine().text(), QStringLiteral("Automatic safeguards are active. Preparation pauses after "
                                                         "repeated failures and can recover later."));
    EXPECT_EQ(view->countsLine().text(), QStringLiteral("2 assistant runs in the last 24 hours"));
    // The compact form makes no limit controls at all, so their accessors give null and callers
    // have to check before use.
    EXPECT_EQ(view->tenMinutesStepper(), nullptr);
    EXPECT_EQ(view->saveButton(), nullptr);
    EXPECT_TRUE(view->findChildren<QSpinBox*>().isEmpty());

    ASSERT_TRUE(m_guard->pause());
    view->refresh();
    EXPECT_EQ(view->blockLine().text(), guardViewPausedMessage);
    EXPECT_TRUE(view->noBlockLine().isHidden());
}

TEST_F(AssistantGuardView, CountsAreTakenAtTheTimeOfDrawingNotOfTheGuardsClock)
{
    runCall();
    m_clock->advance(300);
    runCall();
    // The runs start at 0 and 300 seconds, and `later` counts from the second. At 400 they are 700
    // and 400 seconds old, so one is left in the ten minutes. At 4000 both are past the hour but
    // within the day, and at 90000 both are past the day's 86400 seconds.
    struct Case {
        double later;
        QString counts;
    } cases[] = {
        {0, QStringLiteral("2 / 6 in 10 min \u00b7 2 / 30 in 1 hour \u00b7 2 / 80 in 24 hours")},
        {400, QStringLiteral("1 / 6 in 10 min \u00b7 2 / 30 in 1 hour \u00b7 2 / 80 in 24 hours")},
        {4000, QStringLiteral("0 / 6 in 10 min \u00b7 0 / 30 in 1 hour \u00b7 2 / 80 in 24 hours")},
        {90000, QStringLiteral("0 / 6 in 10 min \u00b7 0 / 30 in 1 hour \u00b7 0 / 80 in 24 hours")},
    };
    auto view = makeView();
    view->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        m_viewNow = m_clock->now() + c.later;
        view->refresh();
        EXPECT_EQ(view->countsLine().text(), QStringLiteral("Claude / Codex: ") + c.counts);
    }
}

TEST_F(AssistantGuardView, EveryControlIsNamedAndATabStop)
{
    auto view = makeView();
    view->show();
    QStringList names;
    // Looks at all child widgets and keeps buttons and spin boxes. The line edit inside a spin box
    // is neither, so it is not held to the same rule.
    for (QWidget* control : view->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QSpinBox*>(control))
            continue;
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->accessibleName().toStdString();
        names << control->accessibleName();
    }
    // Sorted because the search returns widgets in the order they were made, which is not what is
    // tested. The exact list also catches a control without a name, which would add an empty
    // entry.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Pause all AI", "Per 10 minutes", "Per 24 hours", "Per hour", "Save limits"}));
    EXPECT_EQ(view->tenMinutesStepper()->text(), QStringLiteral("Per 10 minutes: 6"));
    // With keyboard tracking off, a spin box reports a typed value when the entry is finished and
    // not at every digit, so typing 31 does not pass through 3.
    EXPECT_FALSE(view->tenMinutesStepper()->keyboardTracking());
    EXPECT_EQ(view->dayStepper()->maximum(), 1000);
}

} // namespace tarnwick::testing
