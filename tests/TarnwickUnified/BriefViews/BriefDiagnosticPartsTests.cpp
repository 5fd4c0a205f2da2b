#include "BriefViews/BriefDiagnosticParts.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefDiagnosticParts, SplitsCodesAndDiagnosticLinesFromTheReadableSummary)
{
    struct Case {
        const char* name;
        QString message;
        BriefDiagnosticParts expected;
    };
    const Case cases[] = {
        {"two tags with a space between",
            QStringLiteral("[CLAUDE_TIMEOUT] [EXIT_124]\tBudget review with Ana ran long."),
            {QStringLiteral("Budget review with Ana ran long."), {QStringLiteral("[CLAUDE_TIMEOUT]"), QStringLiteral("[EXIT_124]")},
                QStringLiteral("[CLAUDE_TIMEOUT]\n[EXIT_124]")}},
        {"an opening bracket without a close stays summary", QStringLiteral("[unclosed note about Ana"),
            {QStringLiteral("[unclosed note about Ana"), {}, QString()}},
        {"two diagnostic lines after a tag",
            QStringLiteral("[CODEX_FAILED] Could not read the notes.\nDiagnostics: phase=generation\nDiagnostics: exit=2"),
            {QStringLiteral("Could not read the notes."), {QStringLiteral("[CODEX_FAILED]")},
                QStringLiteral("[CODEX_FAILED]\nphase=generation\nexit=2")}},
        {"a plain sentence is all summary", QStringLiteral("Preparation cancelled"),
            {QStringLiteral("Preparation cancelled"), {}, QString()}},
        {"a tag later in the text is not a code", QStringLiteral("See [calendar] notes"),
            {QStringLiteral("See [calendar] notes"), {}, QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnosticParts(c.message), c.expected);
    }
}
