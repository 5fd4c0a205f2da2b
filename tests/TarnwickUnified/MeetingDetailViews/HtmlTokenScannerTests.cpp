/*
 * Holds HtmlTokenScanner against a reference expression, then loads the whole description renderer
 * with inputs that punish a careless scan. The first test runs both finders over fixed shapes and
 * random texts and requires the same start and end positions in the same order. The second renders
 * large malformed texts and checks one property of each result. It sets no time limit of its own,
 * so a scan that became quadratic would show as a test that hardly finishes.
 */
#include "MeetingDetailViews/HtmlTokenScanner_p.h"
#include "MeetingDetailViews/MeetingDescription.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <random>

namespace tarnwick {
namespace {

using namespace Qt::StringLiterals;

std::vector<HtmlToken> scanned(const QString& text)
{
    std::vector<HtmlToken> tokens;
    HtmlTokenScanner scanner(text);
    while (const auto token = scanner.next())
        tokens.push_back(*token);
    return tokens;
}

// The tokens as the backtracking expression finds them; fine for short texts.
std::vector<HtmlToken> matched(const QString& text)
{
    // A quoted part is consumed whole, so a greater-than inside quotes does not end the tag. A
    // quote that never closes makes the match fail at that less-than, and the search goes on
    // behind it.
    static const QRegularExpression token(
        uR"re(<!--[\s\S]*?(?:-->|$)|</?[A-Za-z](?:[^'">]|"[^"]*"|'[^']*')*>)re"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    std::vector<HtmlToken> tokens;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // "$" also matches before a final line feed; the scanner runs an
        // unterminated comment to the very end, which renders the same
        // because trailing whitespace is trimmed.
        qsizetype end = match.capturedEnd();
        // For "<!-- open\n" the expression stops at 9, before the line feed; this moves the end to
        // 10, the end of the text.
        if (match.captured().startsWith(u"<!--"_s) && !match.captured().endsWith(u"-->"_s))
            end = text.size();
        tokens.push_back({match.capturedStart(), end});
    }
    return tokens;
}

TEST(HtmlTokenScanner, FindsWhatTheTokenExpressionFinds)
{
    const QString shapes[] = {
        u"<p>a</p>"_s, u"<a href=\"x>y\">t</a>"_s, u"<a title='it\"s'>t</a>"_s, u"<a \"unclosed>t"_s,
        u"<a 'x' \"y>z"_s, u"</ b><b/><1p>"_s, u"<!-- a --><!---->"_s, u"<!-- open"_s, u"<!-- open\n"_s,
        u"<<p>>"_s, u"<a \"b\"'c'>"_s, u"x < y > z"_s, u"<a\n>"_s, u"</>"_s, u"<!doctype html><p>"_s,
    };
    for (const QString& text : shapes)
        EXPECT_EQ(scanned(text), matched(text)) << text.toStdString();

    // Random texts over the characters that matter.
    std::mt19937 random(17);
    const QString alphabet = u"<>/!-'\"ab \n"_s;
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    // The seed is fixed, so a failure repeats with the same standard library. ASSERT stops at the
    // first differing text, which it prints, instead of reporting thousands.
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int i = 0; i < 24; ++i)
            text += alphabet[pick(random)];
        ASSERT_EQ(scanned(text), matched(text)) << text.toStdString();
    }
}

// The input is a function so that a large text is built only when its case runs. The check returns
// void, as the ASSERT macros in it require, and a failed ASSERT leaves that check alone: the other
// cases still run.
struct HostileCase {
    const char* name;
    std::function<QString()> input;
    std::function<void(const StyledText&)> check;
};

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

// Each input would take many seconds under a scan that is quadratic in it; the test
// only asks for the right answer, and finishes in about a second under sanitizers.
TEST(MeetingDescription, StaysLinearOnHostileInput)
{
    constexpr int n = 20'000;
    // Each "&amp;&#x41;" decodes to the two characters "&A", hence 2 * n. In the nesting case the
    // unmatched </u> tags close nothing, so the "x" after them is still bold and italic.
    const HostileCase cases[] = {
        {"unclosed tags with quoted attributes", [] { return u"<p>"_s + repeated(u"<a \"q\" "_s, n) + u"end"_s; },
         [](const StyledText& runs) { ASSERT_FALSE(runs.empty()); EXPECT_TRUE(runs.back().text.endsWith(u"end"_s)); }},
        {"unclosed tags with an unpaired quote", [] { return u"<p>"_s + repeated(u"<a '"_s, n); },
         [](const StyledText& runs) { ASSERT_FALSE(runs.empty()); EXPECT_TRUE(runs.front().text.startsWith(u"<a '"_s)); }},
        {"one huge unclosed tag", [] { return u"<p>x<a "_s + repeated(u"b=\"c\" "_s, n); },
         [](const StyledText& runs) { ASSERT_EQ(runs.size(), 1u); EXPECT_TRUE(runs[0].text.startsWith(u"x<a b="_s)); }},
        {"deep nesting with unmatched closing tags",
         [] { return repeated(u"<b><i>"_s, n) + u"deep"_s + repeated(u"</u>"_s, n) + u"x"_s; },
         [](const StyledText& runs) {
             ASSERT_EQ(runs.size(), 2u);
             EXPECT_EQ(runs[1].intent, InlinePresentationIntent::stronglyEmphasized | InlinePresentationIntent::emphasized);
         }},
        {"deep skipped elements closed by another name",
         [] { return u"<p>a</p>"_s + repeated(u"<script>"_s, n) + repeated(u"</style>"_s, n); },
         [](const StyledText& runs) { EXPECT_EQ(runs.size(), 1u); }},
        {"a long run of references", [] { return u"<p>"_s + repeated(u"&amp;&#x41;"_s, n); },
         [](const StyledText& runs) { ASSERT_EQ(runs.size(), 1u); EXPECT_EQ(runs[0].text.size(), 2 * n); }},
        {"many block tags after many line feeds", [] { return u"<p>a"_s + repeated(u"\n"_s, n) + repeated(u"<p>"_s, n) + u"b"_s; },
         [](const StyledText& runs) { EXPECT_EQ(runs.size(), 2u); }},
        {"repeated style properties without underline",
         [] { return u"<span style=\""_s + repeated(u"text-decoration:"_s, n) + u"\">w</span>"_s; },
         [](const StyledText& runs) { ASSERT_EQ(runs.size(), 1u); EXPECT_FALSE(runs[0].underline); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(MeetingDescription::render(c.input(), true));
    }
}

} // namespace
} // namespace tarnwick
