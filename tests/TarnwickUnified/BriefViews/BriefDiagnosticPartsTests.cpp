/*
 * Runs tables of failure messages through the two functions that split them into a readable
 * summary, bracketed tags and a details text. The first table covers diagnosticParts, which takes
 * tags from the head of the message only; the second covers readableParts, which also lifts out a
 * code that follows a name, as in "Claude: [AUTH_REQUIRED · preflight]". In both, the details are
 * the tags, one to a line, followed by the diagnostics lines without their prefix.
 */
#include "BriefViews/BriefDiagnosticParts.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefDiagnosticParts, TheSummaryKeepsTheReadableTextAndTheDetailsOnlyTheCodesAndDiagnostics)
{
    // The result is compared as a whole, so a field left out of an expected value must come back
    // empty. The unclosed bracket, for example, must give neither tags nor details.
    struct Case {
        const char* name;
        QString message;
        BriefDiagnosticParts expected;
    };
    const Case cases[] = {
        {"two tags apart, then a sentence", QStringLiteral("[CLAUDE_TIMEOUT] [exit 124] Budget review took too long."),
            {.summary = QStringLiteral("Budget review took too long."),
                .tags = {QStringLiteral("[CLAUDE_TIMEOUT]"), QStringLiteral("[exit 124]")},
                .details = QStringLiteral("[CLAUDE_TIMEOUT]\n[exit 124]")}},
        {"a bracket never closed stays text", QStringLiteral("[Budget review notes could not be read"),
            {.summary = QStringLiteral("[Budget review notes could not be read")}},
        {"two diagnostics lines after a tag",
            QStringLiteral("[CODEX_FAILED] Ana's budget review failed.\nDiagnostics: exit=1\nDiagnostics: phase=generation"),
            {.summary = QStringLiteral("Ana's budget review failed."),
                .tags = {QStringLiteral("[CODEX_FAILED]")},
                .details = QStringLiteral("[CODEX_FAILED]\nexit=1\nphase=generation")}},
        {"no tags and no diagnostics", QStringLiteral("The assistant is not installed."),
            {.summary = QStringLiteral("The assistant is not installed.")}},
        {"brackets inside the sentence are not tags", QStringLiteral("Notes [draft] missing\nDiagnostics: code=4"),
            {.summary = QStringLiteral("Notes [draft] missing"), .details = QStringLiteral("code=4")}},
        {"only tabs and spaces are trimmed after a tag", QStringLiteral("[A]\t \nSecond line"),
            {.summary = QStringLiteral("\nSecond line"), .tags = {QStringLiteral("[A]")}, .details = QStringLiteral("[A]")}},
        {"an empty message", QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnosticParts(c.message), c.expected) << c.name;
}

TEST(BriefDiagnosticParts, AViewReadsAPassedOnFailureWithoutTheCodesItWraps)
{
    struct Case {
        const char* name;
        QString message;
        BriefDiagnosticParts expected;
    };
    // In the first case the outer tag goes from the head and the inner one from behind "Claude: ",
    // so the summary closes up to "Claude: Claude needs its ..." and the tags keep the order of
    // the message. "[draft]" shows the limit: a bracket within the sentence is left where it is.
    const Case cases[] = {
        {"a sign-in failure inside a connection failure",
            QStringLiteral("[PREFLIGHT_FAILED \u00b7 connections] Claude: [AUTH_REQUIRED \u00b7 preflight] Claude needs its "
                           "Claude.ai subscription login."),
            {.summary = QStringLiteral("Claude: Claude needs its Claude.ai subscription login."),
                .tags = {QStringLiteral("[PREFLIGHT_FAILED \u00b7 connections]"), QStringLiteral("[AUTH_REQUIRED \u00b7 preflight]")},
                .details = QStringLiteral("[PREFLIGHT_FAILED \u00b7 connections]\n[AUTH_REQUIRED \u00b7 preflight]")}},
        {"an exit with its diagnostics line",
            QStringLiteral("Codex: [CLI_EXIT \u00b7 process] CLI authentication unavailable; sign in from a terminal\nDiagnostics: exit=1"),
            {.summary = QStringLiteral("Codex: CLI authentication unavailable; sign in from a terminal"),
                .tags = {QStringLiteral("[CLI_EXIT \u00b7 process]")},
                .details = QStringLiteral("[CLI_EXIT \u00b7 process]\nexit=1")}},
        {"a bracketed word of a meeting stays", QStringLiteral("Claude: Notes [draft] missing"),
            {.summary = QStringLiteral("Claude: Notes [draft] missing")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableParts(c.message), c.expected) << c.name;
}
