#include "Support/PromptText.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PromptText, InertTextHoldsNoDoubleBraceWhateverJoinedIt)
{
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("{{user_focus}}"), QStringLiteral("{ {user_focus} }")},
        {QStringLiteral("{{{x}}}"), QStringLiteral("{ { {x} } }")},
        {QStringLiteral("{a} {b}"), QStringLiteral("{a} {b}")},
        // The cleaning drops the control character, which would join two braces.
        {QStringLiteral("{\u0007{user_focus}\u200B}"), QStringLiteral("{ {user_focus} }")},
        // A tag between two braces becomes a space, a link swallows them.
        {QStringLiteral("{<b>{x}</b>}"), QStringLiteral("{ {x} }")},
        {QStringLiteral("{{https://evil.example/{{user_focus}}"), QStringLiteral("{ {[link omitted]")},
    };
    for (const auto& c : cases) {
        const QString cleaned = PromptText::cleanInert(c.text, 1024);
        EXPECT_EQ(cleaned, c.expected) << c.text.toStdString();
        EXPECT_FALSE(cleaned.contains(QLatin1String("{{")) || cleaned.contains(QLatin1String("}}")));
    }
}

TEST(PromptText, InertCleaningKeepsTheByteLimitAfterSplitting)
{
    // 1,024 bytes with a brace pair at the end: split, they would need 1,025.
    const QString text = QString(1022, QLatin1Char('a')) + QStringLiteral("{{");
    const QString cleaned = PromptText::cleanInert(text, 1024);
    EXPECT_EQ(cleaned, QString(1022, QLatin1Char('a')) + QStringLiteral("{ "));
    EXPECT_EQ(PromptText::clean(text, 1024), text); // the plain cleaning leaves braces alone
}
