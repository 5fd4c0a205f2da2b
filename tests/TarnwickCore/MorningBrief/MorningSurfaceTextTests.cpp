/*
 * Pins down the wording of the morning brief's surface, from the facts about the current run to
 * the header, footer, main column and buttons. One facts value feeds several separate functions: a
 * placeholder is described by the state block's title, body and controls, a saved brief by its
 * notice row. Tables walk through the visible states and then the awkward combinations of
 * readiness, pending retry and busy failure. The remaining tests cover message shortening, which
 * differs between block and row, and the small formatted texts.
 */
#include "MorningBrief/MorningSurfaceText.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Control = MorningSurfaceControl;

// Turns controls into button titles so that a case can list them as plain text, and the comparison
// covers their order as well as their presence. Progress gets a bracketed marker here instead of
// being passed to morningControlTitle.
QStringList titles(const std::vector<Control>& controls)
{
    QStringList shown;
    for (const Control control : controls)
        shown << (control == Control::progress ? QStringLiteral("[progress]") : morningControlTitle(control));
    return shown;
}

const QString failureMessage = QStringLiteral("The assistant did not answer.");
const QString progressMessage = QStringLiteral("Checking assistant connection…");

// The seven visible states, each with what the header, the main column and
// the footer say.
TEST(MorningSurfaceText, EachStateHasItsHeaderMainColumnAndFooterTexts)
{
    struct Case {
        const char* name;
        MorningSurfaceFacts facts;
        QString header;
        QString footer;
        bool notice;
        QString mainText; // the state block's title, or the notice
        QString mainBody; // the state block's body; empty for a brief
        QStringList controls;
    };
    // The details text is never compared; that it is set at all is what makes Details appear among
    // the expected controls.
    const auto failed = std::optional<QString>(QStringLiteral("stage: synthesis"));
    const Case cases[] = {
        {"not prepared", {.placeholder = true, .ready = true}, "Not prepared", "Your calendar is available", false,
            "Your morning brief is not ready yet.", "Prepare a source-backed brief with your selected assistant.", {"Prepare brief"}},
        {"preparing the first brief", {.placeholder = true, .busy = true, .message = progressMessage, .ready = true}, "Preparing…",
            "Your calendar is available", false, "Preparing your brief…", progressMessage, {"[progress]", "Cancel"}},
        {"first brief failed", {.placeholder = true, .message = failureMessage, .failureDetails = failed, .ready = true},
            "Not prepared", "Your calendar is available", false, "Couldn’t prepare your brief.", failureMessage, {"Retry", "Details"}},
        {"today's brief", {.ready = true}, "Updated 07:05", "Evidence as of 06:50", false, {}, {}, {}},
        {"refreshing", {.busy = true, .message = progressMessage, .ready = true}, "Updated 07:05", "Evidence as of 06:50", true,
            progressMessage, {}, {"Cancel"}},
        {"refresh failed", {.message = failureMessage, .failureDetails = failed, .ready = true}, "Updated 07:05",
            "Evidence as of 06:50", true, failureMessage, {}, {"Retry", "Details"}},
        {"out of date", {.today = false, .ready = true}, "Updated 07:05", "Evidence as of 06:50", true,
            "This saved brief is out of date. Refresh to prepare today’s brief.", {}, {"Retry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both times are passed for each state, yet a placeholder is expected to ignore them: its
        // header says Not prepared or Preparing…, and its footer speaks of the calendar.
        EXPECT_EQ(MorningSurfaceText::headerStatus(c.facts, QStringLiteral("07:05")), c.header);
        EXPECT_EQ(MorningSurfaceText::footerText(c.facts, QStringLiteral("06:50")), c.footer);
        EXPECT_EQ(MorningSurfaceText::showsNotice(c.facts), c.notice);
        // A placeholder is judged by its state block, a saved brief by its notice row. Today's
        // brief takes neither branch, so for it the header, the footer and the two notice flags
        // are the whole check.
        if (c.facts.placeholder) {
            EXPECT_EQ(MorningSurfaceText::stateTitle(c.facts), c.mainText);
            EXPECT_EQ(MorningSurfaceText::stateBody(c.facts), c.mainBody);
            EXPECT_EQ(titles(MorningSurfaceText::stateControls(c.facts)), c.controls);
        } else if (c.notice) {
            EXPECT_EQ(MorningSurfaceText::noticeText(c.facts), c.mainText);
            EXPECT_EQ(titles(MorningSurfaceText::noticeControls(c.facts)), c.controls);
        }
        // Only a failure is drawn in the failure colour, never the out-of-date line.
        EXPECT_EQ(MorningSurfaceText::noticeIsFailure(c.facts), c.facts.failed());
    }
}

TEST(MorningSurfaceText, TheControlsFollowReadinessRecoveryAndABusyFailure)
{
    const auto failed = std::optional<QString>(QStringLiteral("details"));
    struct Case {
        const char* name;
        MorningSurfaceFacts facts;
        QStringList stateControls;
        QStringList noticeControls;
    };
    // The rows leave placeholder unset and ask both functions about the same facts, which shows
    // side by side where the block and the row differ.
    const Case cases[] = {
        // Without a usable assistant the way forward is the settings.
        {"not ready, failed", {.failureDetails = failed, .ready = false}, {"Meeting prep settings", "Details"},
            {"Meeting prep settings", "Details"}},
        {"not ready, out of date", {.today = false, .ready = false}, {"Meeting prep settings"}, {"Meeting prep settings"}},
        // A pending retry can be called off next to the main control; in the
        // notice row only while nothing runs.
        {"recovery, idle", {.failureDetails = failed, .ready = true, .recoveryPending = true}, {"Retry", "Cancel retry", "Details"},
            {"Retry", "Cancel retry", "Details"}},
        {"recovery, busy", {.busy = true, .ready = true, .recoveryPending = true}, {"[progress]", "Cancel", "Cancel retry"},
            {"Cancel"}},
        // Busy with details still set: the block keeps Details, the row does not.
        {"busy with details", {.busy = true, .failureDetails = failed, .ready = true}, {"[progress]", "Cancel", "Details"},
            {"Cancel"}},
        // A refusal about the chosen calendars leads to where they are chosen.
        {"calendar choice, failed", {.failureDetails = failed, .ready = true, .calendarChoice = true},
            {"Retry", "Calendar settings", "Details"}, {"Retry", "Calendar settings", "Details"}},
        {"calendar choice, busy", {.busy = true, .failureDetails = failed, .ready = true, .calendarChoice = true},
            {"[progress]", "Cancel", "Details"}, {"Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(MorningSurfaceText::stateControls(c.facts)), c.stateControls);
        EXPECT_EQ(titles(MorningSurfaceText::noticeControls(c.facts)), c.noticeControls);
    }
    // Running outranks failing: with both busy and failure details set, the title, body and notice
    // text describe the run in progress, not the failure.
    const MorningSurfaceFacts busyFailed{.busy = true, .message = progressMessage, .failureDetails = failed};
    EXPECT_EQ(MorningSurfaceText::stateTitle(busyFailed), QStringLiteral("Preparing your brief…"));
    EXPECT_EQ(MorningSurfaceText::stateBody(busyFailed), progressMessage);
    EXPECT_EQ(MorningSurfaceText::noticeText(busyFailed), progressMessage);
}

TEST(MorningSurfaceText, AFailureMessageIsCutAfter420CharactersInTheStateBlockOnly)
{
    // At the limit of 420 characters the message stays whole. With 421 the last one is dropped and
    // the suffix added, so the result is 434 characters long: the limit bounds the kept part, not
    // the finished text.
    const QString exact(420, QLatin1Char('x'));
    const QString longer = exact + QLatin1Char('y');
    EXPECT_EQ(MorningSurfaceText::shortenedMessage(exact), exact);
    EXPECT_EQ(MorningSurfaceText::shortenedMessage(longer), exact + QStringLiteral("… See Details."));

    const MorningSurfaceFacts facts{.placeholder = true, .message = longer, .failureDetails = QStringLiteral("d")};
    EXPECT_EQ(MorningSurfaceText::stateBody(facts), exact + QStringLiteral("… See Details."));
    MorningSurfaceFacts brief = facts;
    brief.placeholder = false;
    EXPECT_EQ(MorningSurfaceText::noticeText(brief), longer) << "the notice row shows the message in full";
}

TEST(MorningSurfaceText, GreetingDateLineAndPriorityNumbers)
{
    EXPECT_EQ(MorningSurfaceText::greeting(QStringLiteral("Ada")), QStringLiteral("Good morning, Ada."));
    EXPECT_EQ(MorningSurfaceText::greeting(std::nullopt), QStringLiteral("Good morning."));

    // The factory serves to obtain a complete snapshot; the flag is then cleared so that it stands
    // for a saved brief, with the notice as its only date text.
    MorningContentSnapshot snapshot = MorningContentSnapshot::placeholder(Instant::fromUnixSeconds(0));
    snapshot.isPlaceholder = false;
    snapshot.notice = QStringLiteral("Monday 12 May");
    EXPECT_EQ(MorningSurfaceText::savedBriefLine(snapshot), QStringLiteral("Saved brief · Monday 12 May"));
    // The notice is still set here, so this shows that a target date takes precedence over it.
    snapshot.targetDate = QStringLiteral("2025-05-12");
    EXPECT_EQ(MorningSurfaceText::savedBriefLine(snapshot), QStringLiteral("Saved brief · 2025-05-12"));

    EXPECT_EQ(MorningSurfaceText::priorityNumber(1), QStringLiteral("01"));
    EXPECT_EQ(MorningSurfaceText::priorityNumber(3), QStringLiteral("03"));
    EXPECT_EQ(MorningSurfaceText::priorityNumber(12), QStringLiteral("12"));
}

} // namespace
} // namespace tarnwick
