/*
 * Checks how MeetingDescription turns an invitation's text, plain or HTML, into styled runs. The
 * layout tests join the runs and compare only the text; the style and link tests look up one run
 * by its words and compare its attributes. The second argument of render decides whether links may
 * be attached at all. Two helpers of the renderer, the decoding of references and the recognition
 * of a text that is one link alone, are tested directly. The last test covers direction controls,
 * which must not affect text outside their own run.
 */
#include "MeetingDetailViews/MeetingDescription.h"

#include <gtest/gtest.h>

#include <QString>

namespace tarnwick {
namespace {

using namespace Qt::StringLiterals;

using Intent = InlinePresentationIntent;

// Drops the run boundaries and attributes, so a layout case does not depend on how the text was
// split into runs.
QString joined(const StyledText& runs)
{
    QString text;
    for (const StyledRun& run : runs)
        text += run.text;
    return text;
}

// The run holding this text; fails the test when none does.
StyledRun runWith(const StyledText& runs, const QString& text)
{
    // The first run that contains the text wins, so a case must search for words that do not occur
    // in an earlier run.
    for (const StyledRun& run : runs)
        if (run.text.contains(text))
            return run;
    // ADD_FAILURE does not leave the function, so a run with default attributes is returned and
    // the caller's remaining checks still go on.
    ADD_FAILURE() << "no run holds " << text.toStdString();
    return {};
}

// Also used by the direction test at the end, which compares joined text in the same way.
struct LayoutCase {
    const char* name;
    QString input;
    QString expected;
};

TEST(MeetingDescription, LaysOutRealInvitationShapes)
{
    // The first input holds td tags and is still treated as plain text: tags, tab and line ends
    // come out untouched. In the nested list the inner bullet does not advance the outer number,
    // so "c" is 2. In the skipped-element case </script> closes both the script and the style
    // inside it, so "y" shows and the later </style> matches nothing. &#1114112; is 0x110000, one
    // above the last code point, and &#xD800; is half of a surrogate pair; both become U+FFFD.
    // &#X2014; has a capital X and stays as written.
    const LayoutCase cases[] = {
        {"plain text with links keeps its own whitespace, only references decoded",
         u"Join: https://meet.google.com/abc-defg-hij\r\n  Agenda &amp; notes\t<td>cell</td>\n"_s,
         u"Join: https://meet.google.com/abc-defg-hij\r\n  Agenda & notes\t<td>cell</td>\n"_s},
        {"plain text no-break spaces stay", u"a&nbsp;&nbsp;b"_s, u"a\u00A0\u00A0b"_s},
        {"paragraphs are a blank line apart", u"<p>One</p><p>Two</p>"_s, u"One\n\nTwo"_s},
        {"divisions are one line apart", u"<div>a</div><div>b</div>"_s, u"a\nb"_s},
        {"a source line feed between paragraphs is text", u"<p>One</p>\n<p>Two</p>"_s, u"One\n\n\nTwo"_s},
        {"ordered list numbers from one", u"<ol><li>x</li><li>y</li></ol>"_s, u"1. x\n2. y"_s},
        {"unordered list and lone item get bullets", u"<ul><li>a</li></ul><li>b</li>"_s, u"\u2022 a\n\u2022 b"_s},
        {"nested list keeps the outer count", u"<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>"_s,
         u"1. a\n\u2022 b\n2. c"_s},
        {"script and style blocks are dropped",
         u"<p>Hi</p><script>alert('<p>x</p>')</script><style>p { color: red }</style><p>Bye</p>"_s, u"Hi\n\nBye"_s},
        {"head, iframe and template content are dropped",
         u"<html><head><title>T</title></head><body>Body<iframe src=x>f</iframe><template>t</template></body></html>"_s,
         u"Body"_s},
        {"closing a skipped element closes those opened inside it",
         u"<b>a</b><script><style>x</script>y</style>z<p>w</p>"_s, u"ayz\n\nw"_s},
        {"numeric and named references, invalid numbers as U+FFFD; the rest stays as written",
         u"<p>&#8212;|&#x2014;|&#X2014;|&#xD800;|&#1114112;|&#99999999999;|&AMP;|&zz;|&hellip;|&lt;b&gt;</p>"_s,
         u"\u2014|\u2014|&#X2014;|\uFFFD|\uFFFD|\uFFFD|&AMP;|&zz;|\u2026|<b>"_s},
        {"html no-break spaces fold into one space", u"<p>a&nbsp;&nbsp;b</p>"_s, u"a b"_s},
        {"whitespace folds, line ends become line feeds", u"<p>  a  \t b\r\nc\rd</p>"_s, u"a b\nc\nd"_s},
        {"pre keeps spaces and carriage returns", u"<pre>a  b\r\nc</pre>"_s, u"a  b\r\nc"_s},
        {"leading br stays, trailing breaks and spaces go", u"<br>text<br><br>  \n "_s, u"\ntext"_s},
        {"an image tag shows nothing and loads nothing", u"<p>Look<img src=\"file:///etc/passwd\">here</p>"_s,
         u"Lookhere"_s},
        {"comments are dropped, an unterminated one to the end", u"<p>a<!-- <b>x</b> -->b</p><!-- secret"_s,
         u"ab"_s},
        {"a lone less-than stays text", u"<p>1 < 2</p>"_s, u"1 < 2"_s},
        {"a quoted greater-than does not end the tag", u"<p title=\"a>b\" data-x='>'>x</p>"_s, u"x"_s},
        {"an Outlook prefixed tag is its own element", u"<p>a<o:p></o:p></p><p>b</p>"_s, u"a\n\nb"_s},
    };
    // EXPECT lets all the cases run, and the printed name tells which shape broke.
    for (const auto& c : cases)
        EXPECT_EQ(joined(MeetingDescription::render(c.input, true)), c.expected) << c.name;
}

// The expected run sets only its text, so the comparison also requires every other field to be at
// its default. An address in plain text therefore gets no link, although links are allowed here.
TEST(MeetingDescription, PlainTextIsOneRunWithoutAttributes)
{
    const auto runs = MeetingDescription::render(u"See https://example.com/a?b=1&amp;c=2"_s, true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (StyledRun{.text = u"See https://example.com/a?b=1&c=2"_s}));
}

// The text field names the run to look up, not the whole output. That lets two cases share one
// input and check its outer and inner run separately.
struct StyleCase {
    const char* name;
    QString input;
    QString text;
    InlinePresentationIntents intent;
    bool underline;
};

TEST(MeetingDescription, MapsFormattingToRunAttributes)
{
    // Nested elements add their flags, so "inner" is both strong and emphasized. Property names
    // match in either case; 700 counts as strong and 300 does not. The underline case with "x:
    // underline" shows that a value counts only within its own declaration. Closing </b> also
    // closes the <i> left open inside it, so "after" is plain, while a </i> with nothing to close
    // leaves the bold in force.
    const StyleCase cases[] = {
        {"bold outer", u"<b>outer <i>inner</i></b>"_s, u"outer"_s, Intent::stronglyEmphasized, false},
        {"nested bold italic", u"<b>outer <i>inner</i></b>"_s, u"inner"_s,
         Intent::stronglyEmphasized | Intent::emphasized, false},
        {"upper-case style weight", u"<span style=\"FONT-WEIGHT: 700\">w</span>"_s, u"w"_s,
         Intent::stronglyEmphasized, false},
        {"light weight is plain", u"<span style='font-weight:300'>w</span>"_s, u"w"_s, {}, false},
        {"style italic", u"<span style=font-style:italic>w</span>"_s, u"w"_s, Intent::emphasized, false},
        {"style underline", u"<span style=\"text-decoration: underline\">w</span>"_s, u"w"_s, {}, true},
        {"underline in another declaration is not ours",
         u"<span style=\"text-decoration: none; x: underline\">w</span>"_s, u"w"_s, {}, false},
        {"u element", u"<p><u>w</u></p>"_s, u"w"_s, {}, true},
        {"strike", u"<p><del>w</del></p>"_s, u"w"_s, Intent::strikethrough, false},
        {"code", u"<p><code>w</code></p>"_s, u"w"_s, Intent::code, false},
        {"heading is strong", u"<h2>w</h2>"_s, u"w"_s, Intent::stronglyEmphasized, false},
        {"closing the outer element closes the inner", u"<b><i>x</b>after"_s, u"after"_s, {}, false},
        {"an unmatched closing tag changes nothing", u"<b>x</i>still</b>"_s, u"still"_s,
         Intent::stronglyEmphasized, false},
        {"list prefix carries the enclosing style", u"<b><ul><li>x</li></ul></b>"_s, u"\u2022"_s,
         Intent::stronglyEmphasized, false},
    };
    for (const auto& c : cases) {
        // Intent and underline are separate fields of a run, so each is compared on its own and
        // both can be reported for one case.
        const StyledRun run = runWith(MeetingDescription::render(c.input, true), c.text);
        EXPECT_EQ(run.intent, c.intent) << c.name;
        EXPECT_EQ(run.underline, c.underline) << c.name;
    }
}

TEST(MeetingDescription, PreformattedTextHasCodeIntent)
{
    const auto runs = MeetingDescription::render(u"<pre>a  b</pre>"_s, true);
    ASSERT_EQ(runs.size(), 1u);
    // The whole run is compared: both spaces survive, the code intent is set, and no link or
    // underline comes with it.
    EXPECT_EQ(runs[0], (StyledRun{.text = u"a  b"_s, .intent = Intent::code}));
}

// The href includes its own quotes, or none, because it is pasted directly after "href=" and the
// quoting is part of what is tested.
struct LinkCase {
    const char* name;
    QString href;
    std::optional<QUrl> expected;
};

TEST(MeetingDescription, OnlySafeHttpsHrefsBecomeLinks)
{
    // A link must be https, without user or password and without another port such as 8443.
    // References are decoded before the address is used, so "&amp;b=2" arrives as "&b=2". The
    // value is not trimmed: a leading space alone is enough to lose the link.
    const LinkCase cases[] = {
        {"encoded ampersand decodes", u"\"https://example.com/x?a=1&amp;b=2\""_s,
         QUrl(u"https://example.com/x?a=1&b=2"_s)},
        {"single-quoted", u"'https://example.com/'"_s, QUrl(u"https://example.com/"_s)},
        {"unquoted", u"https://example.com/p"_s, QUrl(u"https://example.com/p"_s)},
        {"plain web", u"\"http://example.com/\""_s, std::nullopt},
        {"mailto", u"\"mailto:a@example.com\""_s, std::nullopt},
        {"relative", u"\"/path\""_s, std::nullopt},
        {"user and password", u"\"https://u:p@example.com/\""_s, std::nullopt},
        {"other port", u"\"https://example.com:8443/\""_s, std::nullopt},
        {"script scheme", u"\"javascript:alert(1)\""_s, std::nullopt},
        {"local file", u"\"file:///etc/passwd\""_s, std::nullopt},
        {"leading space is not trimmed", u"\" https://example.com/\""_s, std::nullopt},
    };
    for (const auto& c : cases) {
        // One element holds "go" and the words after it hold "rest", so the same text shows both
        // that the link is set and that it ends with its element. The last render disallows links,
        // and then even a valid address gives none.
        const QString html = u"<p><a href="_s + c.href + u">go</a> rest</p>"_s;
        EXPECT_EQ(runWith(MeetingDescription::render(html, true), u"go"_s).link, c.expected) << c.name;
        EXPECT_EQ(runWith(MeetingDescription::render(html, true), u"rest"_s).link, std::nullopt) << c.name;
        EXPECT_EQ(runWith(MeetingDescription::render(html, false), u"go"_s).link, std::nullopt) << c.name;
    }
}

TEST(MeetingDescription, InnermostLinkWinsAndUnsafeInnerLinkInherits)
{
    // Each inner </a> closes just the innermost anchor, so the outer one is still open around
    // "unsafe" and can lend it its address.
    const auto runs = MeetingDescription::render(
        u"<a href=\"https://a.example/\">outer <a href=\"https://b.example/\">inner</a> "
        "<a href=\"http://c.example/\">unsafe</a></a>"_s,
        true);
    EXPECT_EQ(runWith(runs, u"outer"_s).link, QUrl(u"https://a.example/"_s));
    EXPECT_EQ(runWith(runs, u"inner"_s).link, QUrl(u"https://b.example/"_s));
    // An element without a safe link of its own carries the enclosing one.
    EXPECT_EQ(runWith(runs, u"unsafe"_s).link, QUrl(u"https://a.example/"_s));
}

struct StandaloneCase {
    const char* name;
    QString input;
    std::optional<QUrl> expected;
};

TEST(MeetingDescription, StandaloneLinkIsOneSafeLinkAlone)
{
    // Blanks and line ends around the address are allowed here, unlike in an href, but a word
    // before it is not. The address itself must meet the same conditions on scheme, user, password
    // and port.
    const StandaloneCase cases[] = {
        {"surrounded by blanks", u" \n https://zoom.us/j/123 \r\n"_s, QUrl(u"https://zoom.us/j/123"_s)},
        {"words before", u"Join https://zoom.us/j/123"_s, std::nullopt},
        {"user and password", u"https://u:p@zoom.us/j/123"_s, std::nullopt},
        {"other port", u"https://zoom.us:444/j/123"_s, std::nullopt},
        {"plain web", u"http://zoom.us/j/123"_s, std::nullopt},
        {"empty", u""_s, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingDescription::standaloneLink(c.input), c.expected) << c.name;
}

TEST(MeetingDescription, DecodesReferencesAndInvalidNumbersAsTheReplacementCharacter)
{
    // U+1F600 needs two UTF-16 units, so it shows that large code points are split correctly.
    // 4294967296 is one more than 32 bits can hold and must not wrap round to a small number.
    // Names are matched by case and need their semicolon, so "&Copy;" and "&amp" stay. Decoding is
    // a single pass: "&amp;amp;" becomes "&amp;", not "&".
    const std::pair<QString, QString> cases[] = {
        {u"&#65;&#x41;&#x1F600;"_s, u"AA\U0001F600"_s},
        {u"a&#0;b&#x0;"_s, u"a\uFFFDb\uFFFD"_s},
        {u"&#xDFFF;&#xD800;&#x110000;&#4294967296;"_s, u"\uFFFD\uFFFD\uFFFD\uFFFD"_s},
        {u"&copy;&reg;&Copy;&amp"_s, u"\u00A9\u00AE&Copy;&amp"_s},
        {u"&amp;amp;"_s, u"&amp;"_s},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(MeetingDescription::decodeEntities(input), expected) << input.toStdString();
}

// An override or embedding left open turns the direction of everything after
// it; only the pairs a run opens and closes itself within a line survive.
TEST(MeetingDescription, NoRunTurnsTheDirectionOfTextBeyondIt)
{
    // U+202A, U+202B and U+202E open an embedding or override and U+202C closes it; U+2066 to
    // U+2068 open an isolate and U+2069 closes it. In the isolate case U+2069 closes the isolate
    // over the open U+202E, so the pair stays and the override goes. In the next case the U+202C
    // lies inside an isolate and cannot reach the U+202A outside it, so both are dropped. The last
    // literal carries its length, so the NUL does not cut it short.
    const LayoutCase cases[] = {
        {"referenced override", u"Invoice &#x202E;gnp.exe"_s, u"Invoice gnp.exe"_s},
        {"raw override", u"Invoice \u202Egnp.exe"_s, u"Invoice gnp.exe"_s},
        {"override alone in its element", u"<p><b>\u202E</b>gnp.exe</p>"_s, u"gnp.exe"_s},
        {"override closed in another run", u"<p><b>\u202Ea</b>b\u202C</p>"_s, u"ab"_s},
        {"override closed on the next line", u"\u202Ea\nb\u202C"_s, u"a\nb"_s},
        {"embedding closed in its run", u"x \u202Bab\u202C y"_s, u"x \u202Bab\u202C y"_s},
        {"isolate closed in its run", u"x \u2067\u05D0\u05D1\u2069 y"_s, u"x \u2067\u05D0\u05D1\u2069 y"_s},
        {"isolate closes an override left open inside it", u"\u2068\u202Ea\u2069b"_s, u"\u2068a\u2069b"_s},
        {"a pop cannot close across an isolate", u"\u202A\u2066a\u202C\u2069"_s, u"\u2066a\u2069"_s},
        {"stray closing controls", u"a\u202C\u2069b"_s, u"ab"_s},
        {"raw NUL", u"a\u0000b"_s, u"a\uFFFDb"_s},
    };
    for (const LayoutCase& c : cases) {
        const StyledText runs = MeetingDescription::render(c.input, true);
        EXPECT_EQ(joined(runs), c.expected) << c.name;
        // Removing a control can leave a run with nothing in it, as in "override alone in its
        // element"; such a run must not be emitted.
        for (const StyledRun& run : runs)
            EXPECT_FALSE(run.text.isEmpty()) << c.name;
    }
}

} // namespace
} // namespace tarnwick
