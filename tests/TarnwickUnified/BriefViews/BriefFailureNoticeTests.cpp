/*
 * Covers the notice shown when preparing a meeting fails, from its pure decisions to its painted
 * pixels. Static functions are checked with tables: which layout a failure gets, whether a
 * dismissed text stays hidden and what the pause item offers. Widget tests give a notice a
 * meeting, a failure text and a reader width through `setFailure`, then change the rig's feature
 * or configuration and expect existing buttons to follow. Geometry and colour checks must first go
 * through `renderFailureNotice`, which shows and sizes the widget. The inner on-device recovery
 * notice is also tested alone, driven by its own state.
 */
#include "BriefViews/BriefFailureNotice.h"

#include "BriefChromeRendering.h"
#include "BriefFailureRig.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDiagnosticParts.h"
#include "BriefViews/OnDeviceRecoveryNotice.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The part before the line break is what a reader may see, the part after it is technical. Tests
// take the expected label text from `diagnosticParts(...).summary` rather than repeating it.
const QString plainFailure =
    QStringLiteral("[CLAUDE_TIMEOUT] Budget review with Ana took too long.\nDiagnostics: exit=124 phase=generation");
// The bracketed code is in the visible part, which is what selects the on-device notice.
const QString onDeviceFailure = QStringLiteral(
    "[APPLE_MODEL_NOT_READY · On device: On-device AI model is not ready] Budget review could not be prepared.");

// Dark enough that it cannot count as text: its largest channel is 28, while `whitish` needs all
// three above 150.
const QColor failureBackdrop(20, 22, 28);

// The notice on screen at `width`, laid out for its height at that width.
QImage renderFailureNotice(BriefFailureNotice& notice, int width)
{
    // The notice stays shown and sized after this function returns, so callers can measure its
    // children as well as the image.
    notice.show();
    // Wrapped text makes the height depend on the width. The first pass applies the width and lets
    // the layout settle, and the second measures again from that settled state.
    for (int pass = 0; pass < 2; ++pass) {
        notice.resize(width, std::max(1, notice.height()));
        QCoreApplication::processEvents();
        // `heightForWidth` gives a usable height just for layouts that support it and -1
        // otherwise, hence the fallback to the size hint.
        const int height = notice.hasHeightForWidth() ? notice.heightForWidth(width) : notice.sizeHint().height();
        notice.resize(width, height);
        QCoreApplication::processEvents();
    }
    return renderOver(notice, failureBackdrop);
}

// A button matches by chrome label, accessible name or plain text, so one without visible text can
// be found too. Hidden buttons match as well, so a null result means that no such button exists.
// Passing `BriefChromeButton` as the type narrows the search and gives access to `label()`.
template <typename Button = QAbstractButton>
Button* failureButton(const QWidget& root, const QString& name)
{
    for (auto* button : root.findChildren<Button*>()) {
        const auto* chrome = qobject_cast<const BriefChromeButton*>(button);
        if ((chrome && chrome->label() == name) || button->accessibleName() == name || button->text() == name)
            return button;
    }
    return nullptr;
}

// Compares the full text and also finds hidden labels. A test that cares about visibility has to
// ask `isHidden` itself.
QLabel* failureLabel(const QWidget& root, const QString& text)
{
    for (auto* label : root.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// All three channels must exceed 150, which keeps the dark backdrop and oranges with little blue
// out of the text count.
bool whitish(const QColor& c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; }

} // namespace

TEST(BriefFailureNotice, AnOnDeviceCodeChoosesTheOnDeviceNoticeAndOtherwiseTheWidthChoosesTheLayout)
{
    using Layout = BriefFailureNotice::Layout;
    struct Case {
        const char* name;
        QString failure;
        double readerWidth;
        Layout expected;
    };
    // The threshold belongs to the wider layout: 519 is compact, 520 adaptive. An on-device
    // failure ignores the width, as 300 and 800 give the same result. The last case has the
    // on-device code after the line break, where it must not influence the choice.
    const Case cases[] = {
        {"plain, one point narrow", plainFailure, 519, Layout::compact},
        {"plain, at the threshold", plainFailure, 520, Layout::adaptive},
        {"on-device code, narrow", onDeviceFailure, 300, Layout::onDevice},
        {"on-device code, wide", onDeviceFailure, 800, Layout::onDevice},
        {"on-device status line", QStringLiteral("Preparation failed. On device: On-device AI unavailable"), 600,
            Layout::onDevice},
        {"a code only in the diagnostics does not count",
            QStringLiteral("Preparation failed.\nDiagnostics: [APPLE_MODEL_NOT_READY · x]"), 600, Layout::adaptive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefFailureNotice::layoutFor(c.failure, c.readerWidth), c.expected) << c.name;
}

// The reading view keeps the dismissed text per meeting and forgets a
// meeting's entry when a new run of it starts; the notice hides only while
// the failure is that very text.
TEST(BriefFailureNotice, ADismissalHidesOnlyThatTextOfThatMeetingUntilANewRunStarts)
{
    enum class Step { show, dismiss, runStarts };
    struct Case {
        Step step;
        QString eventID;
        QString failure;
        bool shown; // after the step
    };
    const QString a = QStringLiteral("occ-a");
    const QString b = QStringLiteral("occ-b");
    const QString timeout = QStringLiteral("[CLAUDE_TIMEOUT] Took too long.");
    const QString limit = QStringLiteral("[RATE_LIMIT] Try later.");
    // The steps build on each other. Dismissing the timeout stores it for meeting a; showing the
    // limit text does not clear that entry, so the timeout is still hidden in the fifth step. The
    // new run erases it. The seventh step then stores the limit text, and the timeout shows in the
    // last one because a meeting keeps just its latest dismissed text.
    const Case script[] = {
        {Step::show, a, timeout, true},
        {Step::dismiss, a, timeout, false},
        {Step::show, b, timeout, true}, // another meeting, same text
        {Step::show, a, limit, true},   // the failure changed
        {Step::show, a, timeout, false},
        {Step::runStarts, a, timeout, true}, // the same text after a new run shows again
        {Step::dismiss, a, limit, false},
        {Step::show, a, timeout, true},
    };
    // The test owns this map and changes it as the steps demand; `shown` merely answers from what
    // it is handed.
    std::map<QString, QString> dismissed;
    int index = 0;
    for (const auto& c : script) {
        if (c.step == Step::dismiss)
            dismissed[c.eventID] = c.failure;
        if (c.step == Step::runStarts)
            dismissed.erase(c.eventID);
        // Asked after every step, including the dismissals, so a dismissal must take effect at
        // once. The index identifies the failing step, since the steps have no names.
        EXPECT_EQ(BriefFailureNotice::shown(dismissed, c.eventID, c.failure), c.shown) << "step " << index;
        ++index;
    }
}

TEST(BriefFailureNotice, RendersCompactBelow520AndAdaptiveFromIt)
{
    FailureRig rig;
    QTemporaryDir renders;
    ASSERT_TRUE(renders.isValid());
    const QString summary = diagnosticParts(plainFailure).summary;

    struct Case {
        int width;
        BriefFailureNotice::Layout layout;
        bool textUnderTheMark; // the summary starts at the padding, below the title line
    };
    // The two widths sit on either side of the threshold, and each is used both as the reader
    // width and as the rendered width.
    for (const Case c : {Case{519, BriefFailureNotice::Layout::compact, true}, Case{520, BriefFailureNotice::Layout::adaptive, false}}) {
        BriefFailureNotice notice(rig.feature());
        notice.setPalette(darkReaderPalette());
        notice.setFailure(rig.meeting, plainFailure, c.width);
        const QImage image = renderFailureNotice(notice, c.width);
        ASSERT_TRUE(saveRender(image, renders.path(), QStringLiteral("failure-notice-%1.png").arg(c.width)));
        EXPECT_EQ(notice.noticeLayout(), c.layout) << c.width;

        // The orange accent bar at the leading edge, inset from top and bottom.
        const int middle = image.height() / 2;
        // The strip holds 3 × 10 = 30 pixels at mid-height. Requiring more than 10 leaves room for
        // softened edges, while the next check wants no orange at all in the top five rows, which
        // proves the inset.
        EXPECT_GT(countPixels(image, QRect(0, middle - 5, 3, 10), orangeish), 10) << c.width;
        EXPECT_EQ(countPixels(image, QRect(0, 0, 3, 5), orangeish), 0) << c.width;
        // The warning mark in orange in the top-left corner of the content.
        EXPECT_GT(countPixels(image, QRect(14, 14, 20, 20), orangeish), 20) << c.width;

        // Only the compact layout runs the summary under the mark.
        const QLabel* summaryLabel = failureLabel(notice, summary);
        ASSERT_NE(summaryLabel, nullptr);
        // A strip 28 pixels wide from x = 14, over the rows of the summary label. Compact text
        // starts inside it, whereas adaptive text starts to its right, so any light pixel here
        // tells the two apart.
        const QRect rows(QPoint(14, summaryLabel->mapTo(&notice, QPoint(0, 0)).y()), QSize(28, summaryLabel->height()));
        EXPECT_EQ(countPixels(image, rows, whitish) > 0, c.textUnderTheMark) << c.width;
        // Never the technical part.
        EXPECT_EQ(failureLabel(notice, plainFailure), nullptr);
    }
}

TEST(BriefFailureNotice, AnAdaptiveCardTooNarrowForOneRowPutsTheButtonsBelowTheTextAtTheTrailingEdge)
{
    FailureRig rig;
    // Both passes give `setFailure` a reader width of 640, so the layout is adaptive each time.
    // What differs is the width the card really gets, which decides between one row and two.
    for (const int width : {640, 400}) {
        BriefFailureNotice notice(rig.feature());
        notice.setPalette(darkReaderPalette());
        notice.setFailure(rig.meeting, plainFailure, 640);
        // Called for its sizing; the image is not needed. Without it the positions below would not
        // reflect the tested width.
        renderFailureNotice(notice, width);
        const QWidget* retry = failureButton(notice, QStringLiteral("Retry"));
        const QWidget* dismiss = failureButton(notice, QStringLiteral("Dismiss agenda failure notice"));
        const QLabel* summaryLabel = failureLabel(notice, diagnosticParts(plainFailure).summary);
        ASSERT_TRUE(retry && dismiss && summaryLabel);
        const QRect summaryBox(summaryLabel->mapTo(&notice, QPoint()), summaryLabel->size());
        const QRect retryBox(retry->mapTo(&notice, QPoint()), retry->size());
        const QRect dismissBox(dismiss->mapTo(&notice, QPoint()), dismiss->size());
        // Tops and bottoms are compared rather than centres: in one row the button starts above
        // the summary's bottom edge, in two rows below it.
        if (width == 640) {
            EXPECT_LT(retryBox.top(), summaryBox.bottom()) << "one row";
        } else {
            EXPECT_GT(retryBox.top(), summaryBox.bottom()) << "below";
            // `QRect::right()` is the last pixel inside the box, hence `width - 1`. At 400 the
            // target is 399 minus the padding, with two pixels of tolerance.
            EXPECT_NEAR(dismissBox.right(), width - 1 - BriefFailureNotice::padding, 2) << "trailing";
        }
    }
}

TEST(BriefFailureNotice, RetryIsDisabledWhileStorageIsPausedOrTheMeetingRunsWhileDetailsAndDismissStillWork)
{
    FailureRig rig;
    BriefFailureNotice notice(rig.feature());
    notice.setFailure(rig.meeting, plainFailure, 600);
    QSignalSpy details(&notice, &BriefFailureNotice::detailsRequested);
    QSignalSpy dismissed(&notice, &BriefFailureNotice::dismissRequested);
    // This pointer is kept across all the state changes below, so the notice has to update the
    // existing button instead of building a new one.
    auto* retry = failureButton(notice, QStringLiteral("Retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());

    rig.feature().setDiskPaused(true);
    EXPECT_FALSE(retry->isEnabled());
    // Both are clicked while storage is paused: reading about a failure or hiding it must not
    // depend on being able to run again.
    failureButton(notice, QStringLiteral("Details"))->click();
    failureButton(notice, QStringLiteral("Dismiss agenda failure notice"))->click();
    ASSERT_EQ(details.count(), 1);
    // The request carries the whole failure, diagnostics included, and not just the summary on
    // display.
    EXPECT_EQ(details.at(0).at(0).toString(), plainFailure);
    ASSERT_EQ(dismissed.count(), 1);
    // Meeting id and full text together are what a dismissal is remembered by, so both must arrive
    // unchanged.
    EXPECT_EQ(dismissed.at(0).at(0).toString(), rig.meeting.id);
    EXPECT_EQ(dismissed.at(0).at(1).toString(), plainFailure);

    rig.feature().setDiskPaused(false);
    EXPECT_TRUE(retry->isEnabled());
    // Just a run of this very meeting blocks the retry; a run of another meeting leaves it
    // enabled.
    rig.feature().setRunning(rig.meeting.id);
    EXPECT_FALSE(retry->isEnabled());
    rig.feature().setRunning(QStringLiteral("another"));
    EXPECT_TRUE(retry->isEnabled());
    rig.feature().setRunning(std::nullopt);
}

TEST(BriefFailureNotice, AFailureMessageIsShownAsPlainTextNeverAsMarkup)
{
    FailureRig rig;
    // Contains tags that a label left to detect its format by itself would treat as rich text.
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"javascript:alert(1)\">Budget</a> failed");
    BriefFailureNotice notice(rig.feature());
    notice.setFailure(rig.meeting, hostile, 600);
    const QLabel* summary = failureLabel(notice, hostile);
    ASSERT_NE(summary, nullptr);
    // Finding the label proves little, because `text()` returns the source string in either
    // format. The explicit format is what makes the tags appear as characters.
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    EXPECT_FALSE(summary->openExternalLinks());
}

TEST(BriefFailureNotice, ANewPaletteRecoloursTheTitle)
{
    FailureRig rig;
    BriefFailureNotice notice(rig.feature());
    notice.setFailure(rig.meeting, plainFailure, 600);
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    // One notice receives both palettes in turn, so the second pass shows that a title already
    // coloured for dark follows a later change. The label is looked up again each time in case it
    // was replaced.
    for (const QPalette& palette : {darkReaderPalette(), light}) {
        notice.setPalette(palette);
        const QLabel* title = failureLabel(notice, QStringLiteral("Meeting preparation failed"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->palette().color(QPalette::WindowText), BriefChromeColors::orange(palette));
    }
}

TEST(BriefFailureNotice, TheOnDeviceNoticeOffersCheckingAgainAndTroubleshootingButNoSettings)
{
    FailureRig rig;
    // The on-device writer starts out disabled, so the check button can be seen off first and then
    // on after the configuration changes.
    rig.configure([](BriefConfiguration& c) { c.disabled = {BriefWriter::codex, BriefWriter::apple}; });
    QTemporaryDir renders;
    ASSERT_TRUE(renders.isValid());
    BriefFailureNotice notice(rig.feature());
    notice.setPalette(darkReaderPalette());
    notice.setFailure(rig.meeting, onDeviceFailure, 600);
    const QImage image = renderFailureNotice(notice, 600);
    ASSERT_TRUE(saveRender(image, renders.path(), QStringLiteral("on-device-notice.png")));

    const auto* onDevice = notice.findChild<OnDeviceRecoveryNotice*>();
    ASSERT_NE(onDevice, nullptr);
    EXPECT_EQ(onDevice->recovery(), OnDeviceRecovery::modelNotReady);
    EXPECT_NE(failureLabel(notice, OnDeviceRecoveries::title(OnDeviceRecovery::modelNotReady)), nullptr);
    EXPECT_NE(failureButton(notice, QStringLiteral("Troubleshooting")), nullptr);
    EXPECT_EQ(failureButton(notice, QStringLiteral("Open Settings")), nullptr);
    // Checking again takes the place of the ordinary retry, so the two must not appear together.
    EXPECT_EQ(failureButton(notice, QStringLiteral("Retry")), nullptr);
    auto* check = failureButton(notice, QStringLiteral("Check again"));
    ASSERT_NE(check, nullptr);
    // Checking again needs the on-device writer among the configured ones.
    EXPECT_FALSE(check->isEnabled());
    rig.configure([](BriefConfiguration& c) { c.disabled = {BriefWriter::codex}; });
    // The same button must react to a configuration change and then to the storage pause, without
    // another `setFailure`.
    EXPECT_TRUE(check->isEnabled());
    rig.feature().setDiskPaused(true);
    EXPECT_FALSE(check->isEnabled());
    rig.feature().setDiskPaused(false);

    // The orange bar and the orange information mark; no warning triangle's worth of orange elsewhere.
    EXPECT_GT(countPixels(image, QRect(0, image.height() / 2 - 5, 3, 10), orangeish), 10);
    EXPECT_GT(countPixels(image, QRect(14, 14, 18, 18), orangeish), 10);

    QSignalSpy troubleshoot(&notice, &BriefFailureNotice::detailsRequested);
    failureButton(notice, QStringLiteral("Troubleshooting"))->click();
    ASSERT_EQ(troubleshoot.count(), 1);
    // Troubleshooting uses the same signal as Details and passes the original text, code included,
    // so the receiver can still choose the on-device sheet from it.
    EXPECT_EQ(troubleshoot.at(0).at(0).toString(), onDeviceFailure);
}

TEST(BriefFailureNotice, TheRecoveryNoticeShowsOnlyTheActionsItsCaseAndStateAllow)
{
    using State = OnDeviceRecoveryNotice::State;
    struct Case {
        const char* name;
        OnDeviceRecovery recovery;
        State state;
        std::optional<QString> checkLabel; // none: no check button
        bool checkEnabled;
        bool retentionShown;
        bool calendarOnlyShown;
    };
    const QString kept = QStringLiteral("Previous Claude brief retained.");
    // Checking outranks the other states: the label changes and the button is off whether or not
    // rechecking is blocked. In the last case retention text is set, yet the calendar-only action
    // takes its place.
    const Case cases[] = {
        {"unsupported: nothing to retry", OnDeviceRecovery::unsupported, {}, std::nullopt, false, false, false},
        {"a system update: nothing to retry", OnDeviceRecovery::systemUpdate, {}, std::nullopt, false, false, false},
        {"checking wins over enabled", OnDeviceRecovery::modelNotReady, {.checking = true}, QStringLiteral("Checking…"), false,
            false, false},
        {"checking wins over disabled", OnDeviceRecovery::disabled, {.checking = true, .recheckDisabled = true},
            QStringLiteral("Checking…"), false, false, false},
        {"blocked", OnDeviceRecovery::unavailable, {.recheckDisabled = true}, QStringLiteral("Check again"), false, false,
            false},
        {"retained brief", OnDeviceRecovery::modelNotReady, {.retention = kept}, QStringLiteral("Check again"), true, true,
            false},
        {"calendar-only hides the retention", OnDeviceRecovery::modelNotReady, {.retention = kept, .calendarOnly = true},
            QStringLiteral("Check again"), true, false, true},
    };
    for (const auto& c : cases) {
        OnDeviceRecoveryNotice notice(c.recovery);
        notice.setState(c.state);
        // The title searched for depends on the state, so a button still showing the other title
        // is not found and fails the comparison below.
        const auto* check = failureButton<BriefChromeButton>(notice, OnDeviceRecoveryNotice::checkTitle(c.state.checking));
        EXPECT_EQ(check ? std::optional(check->label()) : std::nullopt, c.checkLabel) << c.name;
        if (check) {
            EXPECT_EQ(check->isEnabled(), c.checkEnabled) << c.name;
        }
        const QLabel* retention = failureLabel(notice, kept);
        // An absent label and a hidden one both count as not shown.
        EXPECT_EQ(retention && !retention->isHidden(), c.retentionShown) << c.name;
        const auto* calendarOnly = failureButton(notice, QStringLiteral("Show calendar-only prep"));
        // Unlike the check button, this one must exist in every case and is merely hidden where it
        // does not apply.
        ASSERT_NE(calendarOnly, nullptr);
        EXPECT_EQ(!calendarOnly->isHidden(), c.calendarOnlyShown) << c.name;
    }
}

TEST(BriefFailureNotice, BothTheCloseMarkAndShowCalendarOnlyPrepDismissTheRecoveryNotice)
{
    OnDeviceRecoveryNotice notice(OnDeviceRecovery::modelNotReady);
    // Calendar-only is switched on so that the second button is one the reader could actually
    // press.
    notice.setState({.retention = QStringLiteral("Calendar-only preparation is available."), .calendarOnly = true});
    QSignalSpy dismissed(&notice, &OnDeviceRecoveryNotice::dismissRequested);
    failureButton(notice, QStringLiteral("Dismiss preparation notice"))->click();
    failureButton(notice, QStringLiteral("Show calendar-only prep"))->click();
    EXPECT_EQ(dismissed.count(), 2);
}

TEST(BriefFailureNotice, ThePauseItemReadsResumeUntilThePauseEndsAndNothingWhileAutomationIsOff)
{
    using Item = BriefFailureNotice::PauseItem;
    // A fixed moment makes the one-second steps around the end of the pause exact and independent
    // of the real clock.
    const Instant now = Instant::fromUnixSeconds(1'800'000'000);
    const Item resume{.label = QStringLiteral("Resume"), .symbol = QStringLiteral("play.fill"), .resumes = true};
    const Item pause{.label = QStringLiteral("Pause for 2 hours"),
        .symbol = QStringLiteral("pause.fill"),
        .help = QStringLiteral("Pause automatic preparation for two hours")};
    struct Case {
        const char* name;
        bool automatic;
        std::optional<Instant> pausedUntil;
        std::optional<Item> expected;
    };
    // The end itself no longer counts as paused: `now + 1` gives Resume, `now` already gives
    // Pause. The first case has a pause still running and yields nothing, so automation being off
    // is decided before the pause is looked at.
    const Case cases[] = {
        {"automation off", false, now + 1, std::nullopt},
        {"never paused", true, std::nullopt, pause},
        {"one second before the end", true, now + 1, resume},
        {"at the end", true, now, pause},
        {"one second after the end", true, now - 1, pause},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefFailureNotice::pauseItem(c.automatic, c.pausedUntil, now), c.expected) << c.name;
}

TEST(BriefFailureNotice, ThePauseItemOfTheMenuPausesForTwoHoursAndResumeEndsThePause)
{
    FailureRig rig;
    rig.configure([](BriefConfiguration& c) { c.automatic = false; });
    {
        QMenu menu;
        EXPECT_EQ(BriefFailureNotice::addAutomationPauseItem(menu, rig.feature(), rig.model().currentDate()), nullptr);
        // The null result alone would not show that the menu was left without a stray entry such
        // as a separator.
        EXPECT_TRUE(menu.actions().isEmpty());
    }
    rig.configure([](BriefConfiguration& c) { c.automatic = true; });
    const Instant now = rig.model().currentDate();

    // A pause that ran out a second ago offers a new one.
    rig.feature().setPausedUntil(now - 1);
    QMenu expired;
    QAction* pause = BriefFailureNotice::addAutomationPauseItem(expired, rig.feature(), rig.model().currentDate());
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->text(), QStringLiteral("Pause for 2 hours"));
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Pause automatic preparation for two hours"));
    pause->trigger();
    // Two hours are 2 × 3600 = 7200 seconds, counted from now and not from the expired end. The
    // exact match needs the rig's date to stay put since `now` was read.
    EXPECT_EQ(rig.feature().pausedUntil(), std::optional(now + 7200));

    // One second before its end it still reads Resume, which ends it.
    rig.feature().setPausedUntil(now + 1);
    // A separate menu for this state, so the item comes from the new pause and not from the one
    // added above.
    QMenu paused;
    QAction* resume = BriefFailureNotice::addAutomationPauseItem(paused, rig.feature(), rig.model().currentDate());
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(resume->text(), QStringLiteral("Resume"));
    resume->trigger();
    // Resuming removes the end time altogether instead of moving it into the past.
    EXPECT_EQ(rig.feature().pausedUntil(), std::nullopt);
}
