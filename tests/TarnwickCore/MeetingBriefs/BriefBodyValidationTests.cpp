/*
 * Checks which generated brief texts are accepted, in what form they come back, and how a refusal
 * is reported. Whole bodies go through validatedBody, agendas through validatedAgendaBody or
 * validatedResearchAgendaBody, and validatedResearchSources checks what an agenda cites; a refused
 * text yields badOutput. The link tests also ask BriefMarkdownLinks what the Markdown reader makes
 * of the same text, so that a refusal is tied to a link that really arises. Most tests are tables
 * of near misses around one rule, built from a few shared helpers.
 */
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefMarkdownLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace tarnwick;

namespace {

// Services a run may cite unless a table row names its own set. The names are in lower case, while
// labels and the names of services read may use capitals.
const QSet<QString> research{"slack", "granola"};

// A paragraph of `count` words, the first of them a source label.
QString sourcedWords(int count)
{
    QString text = "[calendar]";
    // Starts at 1 because the label is already the first word; sourcedWords(3) gives "[calendar] w
    // w".
    for (int i = 1; i < count; ++i)
        text += " w";
    return text;
}

// Three items, the first one padded to `bytes` bytes of UTF-8 in all.
QString agendaOfBytes(qsizetype bytes)
{
    const QString rest = "\n- B [calendar]\n- C [calendar]";
    const QString first = "- A [calendar] ";
    // The fixed parts take 15 and 30 bytes, so 16,384 bytes need 16,339 letters x. All of it is
    // ASCII, which is why size(), a count of UTF-16 units, can stand for bytes here. A total below
    // 45 would make the padding negative.
    return first + QString(bytes - first.size() - rest.size(), u'x') + rest;
}

// The expected text, or badOutput where none is expected.
void expectOutcome(const Result<QString, BriefError>& result, const std::optional<QString>& expected, const char* name)
{
    // A failed ASSERT returns from this helper alone, so the calling loop still goes on to its
    // next row. The check for success further down must come before the result is dereferenced.
    if (!expected) {
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), BriefError::badOutput) << name;
        return;
    }
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(*result, *expected) << name;
}

// Accepted as it stands, and its last paragraph already has a source. Text appended to it joins
// that paragraph, so a later test can add a link and know that the missing source is not what gets
// the body refused.
const char* validBody = "## Why this meeting\nQ3 planning [calendar]\n\n## Open commitments\n- Send the deck [suggestion]\n\n"
                        "## Attendees\nAda and Ben [calendar]";

} // namespace

TEST(BriefBodyValidation, BodyKeepsTheCanonicalSectionsAndSourcesEveryParagraph)
{
    // The opening section that a body must start with, holding one sourced paragraph. Rows append
    // to it, so what follows decides the outcome.
    const QString why = "## Why this meeting\nQ3 planning [calendar]";
    // Headings must match exactly and keep a fixed order, without repeats. Even a trailing space
    // or a carriage return breaks the match, since line ends are not normalised here as they are
    // for agendas. Paragraphs are split at empty lines: a line holding three spaces is therefore a
    // paragraph of its own and fails for want of a source, whereas a heading with nothing under it
    // asks for none.
    struct Case {
        const char* name;
        // The limits apply to the whole text, headings included. The heading line is 4 words, so
        // 396 more make the permitted 400. In bytes it takes 20 and the label with its space 11,
        // so 16,352 letters reach 16,383, the largest size accepted. The row with é has only 8,208
        // characters, but at two bytes for each é it comes to 16,385 bytes.
        QString body;
        std::optional<QString> expected; // absent: rejected
    } cases[] = {
        {"canonical sections, some left out", validBody, validBody},
        {"outer white space trimmed", " \n" + QString(validBody) + "\n\n", validBody},
        {"fence opened for Markdown unwrapped", "```markdown\n" + QString(validBody) + "\n```\n", validBody},
        {"plain fence kept, so no opening section", "```\n" + QString(validBody) + "\n```", std::nullopt},
        {"another opening section", "## Attendees\nAda [calendar]", std::nullopt},
        {"CRLF line ends", QString(why).replace("\n", "\r\n"), std::nullopt},
        {"sections out of order", why + "\n\n## Suggested agenda\n- A [suggestion]\n\n## Open commitments\n- B [calendar]",
            std::nullopt},
        {"a section twice", why + "\n\n## Attendees\nA [calendar]\n\n## Attendees\nB [calendar]", std::nullopt},
        {"an unknown section", why + "\n\n## Agenda\n- A [calendar]", std::nullopt},
        {"a space after the heading", why + "\n\n## Attendees \nA [calendar]", std::nullopt},
        {"three hashes are paragraph text", why + "\n\n### Risks\nScope [suggestion]",
            why + "\n\n### Risks\nScope [suggestion]"},
        {"three hashes need a source too", why + "\n\n### Risks\nScope", std::nullopt},
        {"a heading alone is no paragraph", why + "\n\n## Since last time\n\n## Attendees\nA [calendar]",
            why + "\n\n## Since last time\n\n## Attendees\nA [calendar]"},
        {"a paragraph without a source", why + "\n\nJust prose.", std::nullopt},
        {"a source in any line of the paragraph", why + "\n\nFirst line\nsecond [suggestion]",
            why + "\n\nFirst line\nsecond [suggestion]"},
        {"a nested bracket is no source", why + "\n\nText [cal[]endar]", std::nullopt},
        {"a source across a line break", why + "\n\nText [cal\nendar]", std::nullopt},
        {"a line of spaces needs a source", why + "\n\n   \n\n## Attendees\nA [calendar]", std::nullopt},
        {"400 words", "## Why this meeting\n" + sourcedWords(396), "## Why this meeting\n" + sourcedWords(396)},
        {"401 words", "## Why this meeting\n" + sourcedWords(397), std::nullopt},
        {"16,383 bytes", "## Why this meeting\n[calendar] " + QString(16352, u'x'),
            "## Why this meeting\n[calendar] " + QString(16352, u'x')},
        {"16,384 bytes", "## Why this meeting\n[calendar] " + QString(16353, u'x'), std::nullopt},
        {"bytes, not characters", "## Why this meeting\n[calendar] " + QString(8177, u'é'), std::nullopt},
    };
    for (const auto& c : cases)
        expectOutcome(BriefDocument::validatedBody(c.body), c.expected, c.name);
}

TEST(BriefBodyValidation, DiagnosticLineCountsBulletsWordsHeadingsAndSources)
{
    EXPECT_EQ(BriefDocument::agendaDiagnosticCounts(""), "agendaBullets=0, agendaWords=0, agendaHeadings=0, agendaSources=0");
    // The bullets are A, B, C, D and F; "-E" lacks the space after its marker. U+2028 ends a line
    // like a line feed does, so " #G" is the third heading, even indented and with no space after
    // the hash. Words are runs between white space, markers and hashes included: 3 + 3 + 2 + 4 + 2
    // + 2 + 1 + 3 + 1 = 21.
    EXPECT_EQ(BriefDocument::agendaDiagnosticCounts(
                  "## Suggested agenda\n- A [calendar]\n  * B\n1. C [Slack, x]\r\n2) D\n### Sub\n-E\n\t• F [x]\u2028 #G"),
        "agendaBullets=5, agendaWords=21, agendaHeadings=3, agendaSources=3");
}

TEST(BriefBodyValidation, RejectionSentenceNamesTheFirstBrokenLimit)
{
    const QString agenda = "- A [calendar]\n- B [calendar]\n- C [calendar]";
    // The word limit is named ahead of the item count: the 401-word row has a single item, yet its
    // sentence speaks of words. The third row has exactly 400 words, 3 in the first item and 397
    // in the second, so the count of items is what remains to report. The last sentence is the
    // fallback when size and item count are in order, which is why even a valid agenda gets it.
    struct Case {
        const char* name;
        QString body;
        QString sentence;
    } cases[] = {
        {"401 words", "- " + sourcedWords(400),
            "The final draft has 401 words; the limit is 400. Claude tried once to shorten it, but it still could not be saved."},
        {"16,384 bytes", agendaOfBytes(16384),
            "The final draft exceeds the supported response size after one repair attempt."},
        {"400 words, two items", "- A [calendar]\n- " + sourcedWords(396),
            "The final draft still does not contain 3–5 agenda items with source labels after one repair attempt."},
        {"a valid agenda", agenda,
            "The final draft contains a source label or link that could not be accepted after one repair attempt."},
        {"16,383 bytes", agendaOfBytes(16383),
            "The final draft contains a source label or link that could not be accepted after one repair attempt."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefDocument::agendaRejectionSummary(c.body), c.sentence) << c.name;
}

TEST(BriefBodyValidation, AgendaComesOutInOneCanonicalForm)
{
    // Each longer list extends the one before, so an accepted list comes back as its own text
    // under the heading. Three to five items pass; two and six mark both edges.
    const QString three = "- A [calendar]\n- B [calendar]\n- C [calendar]";
    const QString canonical = "## Suggested agenda\n" + three;
    const QString four = three + "\n- D [calendar]";
    const QString five = four + "\n- E [calendar]";
    // Differences in form are evened out: line ends, markers, a fence around the whole, wrapped
    // lines and the depth of nested bullets, so a tab or six spaces both become two spaces.
    // Differences in content are refused, such as a loose paragraph, a heading inside the list or
    // a task box. An indented line continues its item, but the unindented "plain" does not,
    // although BriefAgendaItem::parse would join it.
    struct Case {
        const char* name;
        // Each item needs a source in its own text, not merely in a detail, and some words besides
        // labels and links. The limits are measured before the heading is added: 2 + 392 + 3 + 3
        // words make 400, and the result with its heading has 403. Likewise 16,383 bytes pass
        // although the output is 20 bytes longer.
        QString agenda;
        std::optional<QString> expected; // absent: rejected
    } cases[] = {
        {"three items", three, canonical},
        {"four items", four, "## Suggested agenda\n" + four},
        {"five items", five, "## Suggested agenda\n" + five},
        {"two items", "- A [calendar]\n- B [calendar]", std::nullopt},
        {"six items", five + "\n- F [calendar]", std::nullopt},
        {"own heading and blank lines", "\n## Suggested agenda\n\n" + three + "\n \t\n", canonical},
        {"CRLF line ends", QString(three).replace("\n", "\r\n"), canonical},
        {"fence named markdown in capitals", "```Markdown\n" + three + "\n```", canonical},
        {"fence named md", "```md\n" + three + "\n```", canonical},
        {"bare fence", "```\n" + three + "\n```", canonical},
        {"fence without its closing line", "```markdown\n" + three, std::nullopt},
        {"fence named otherwise", "```text\n" + three + "\n```", std::nullopt},
        {"other markers", "1. A [calendar]\n2) B [calendar]\n* C [calendar]\n• D [calendar]", "## Suggested agenda\n" + four},
        {"an item over two lines", "- A starts\n   and ends [calendar]\n- B [calendar]\n- C [calendar]",
            "## Suggested agenda\n- A starts and ends [calendar]\n- B [calendar]\n- C [calendar]"},
        {"nested bullets", "- A [calendar]\n\t* one\n      2. two\n- B [calendar]\n- C [calendar]",
            "## Suggested agenda\n- A [calendar]\n  - one\n  - two\n- B [calendar]\n- C [calendar]"},
        {"a paragraph before the items", "Intro\n" + three, std::nullopt},
        {"a paragraph between the items", "- A [calendar]\nplain\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"a heading inside the list", "- A [calendar]\n  ### Notes\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"an open task box", "- [ ] A [calendar]\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"a ticked task box", "- [x] A [calendar]\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"a nested task box", "- A [calendar]\n  - [x] done\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"an item without a source", "- A\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"an item of only a label and a link", "- [Slack](https://slack.com/a) [calendar]\n- B [calendar]\n- C [calendar]",
            std::nullopt},
        {"a source only in a detail", "- A\n  - why [calendar]\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"400 words", "- A " + sourcedWords(392) + "\n- B [calendar]\n- C [calendar]",
            "## Suggested agenda\n- A " + sourcedWords(392) + "\n- B [calendar]\n- C [calendar]"},
        {"401 words", "- A " + sourcedWords(393) + "\n- B [calendar]\n- C [calendar]", std::nullopt},
        {"16,383 bytes", agendaOfBytes(16383), "## Suggested agenda\n" + agendaOfBytes(16383)},
        {"16,384 bytes", agendaOfBytes(16384), std::nullopt},
    };
    for (const auto& c : cases)
        expectOutcome(BriefDocument::validatedAgendaBody(c.agenda), c.expected, c.name);
}

TEST(BriefBodyValidation, ResearchAgendaIsCanonicalAndCitesOnlyReadSources)
{
    // Cites one service through a link, one through a bare label, and one suggestion. The numbered
    // markers let the last check see that the accepted text is rewritten and not just passed
    // through.
    const QString slack = "1. Launch date [Slack, 2 May](https://slack.com/a)\n2. Budget [Granola]\n3. Owners [suggestion]";
    const QString canonical =
        "## Suggested agenda\n- Launch date [Slack, 2 May](https://slack.com/a)\n- Budget [Granola]\n- Owners [suggestion]";
    // These rows join two sets of rules: the form and item count of an agenda, and the sources the
    // run may cite. "calendar" in the list of services read does not help, because that label
    // depends on the calendar flag. The row with two items cites nothing but suggestions, so its
    // count alone gets it refused.
    struct Case {
        const char* name;
        QString agenda;
        QStringList checked;
        bool calendar;
        bool accepted;
    } cases[] = {
        {"read through the hosted connectors", slack, {"claude_ai_Slack", "claude_ai_granola"}, false, true},
        {"Granola not read", slack, {"claude_ai_Slack"}, false, false},
        {"calendar with calendar context", "- A [calendar]\n- B [calendar]\n- C [suggestion]", {}, true, true},
        {"calendar is no research service", "- A [calendar]\n- B [calendar]\n- C [suggestion]", {"calendar"}, false, false},
        {"a document over http", "- A [Doc](http://docs.example.com/a) [suggestion]\n- B [suggestion]\n- C [suggestion]",
            {}, false, false},
        {"two items", "- A [suggestion]\n- B [suggestion]", {}, true, false},
    };
    for (const auto& c : cases) {
        const auto result = BriefDocument::validatedResearchAgendaBody(c.agenda, c.checked, false, c.calendar);
        EXPECT_EQ(result.hasValue(), c.accepted) << c.name;
        if (!result) {
            EXPECT_EQ(result.error(), BriefError::badOutput) << c.name;
        }
    }
    // Plain service names work as well as the prefixed ones in the table.
    EXPECT_EQ(*BriefDocument::validatedResearchAgendaBody(slack, {"slack", "granola"}, false, false), canonical);
}

TEST(BriefBodyValidation, ResearchSourcesNameOnlyWhatTheRunMayCite)
{
    // Two rules act together. No label may name a source the run did not have, and each item needs
    // a tag of its own, so a tag in a detail or a document link is not enough. A label can be
    // permitted without being a tag: "[local context, notes]" passes beside [calendar] but not by
    // itself. The number of items is not checked here, and a text with neither items nor labels
    // passes.
    struct Case {
        const char* name;
        QString agenda;
        // Names are compared after "claude_ai_" is removed wherever it occurs and letter case is
        // ignored: "claude_ai_grclaude_ai_anola" becomes "granola". The removal itself heeds case,
        // so "Claude_AI_granola" keeps its prefix and matches nothing. A service must be both in
        // this list and in the allowed set; "[suggestion, draft]" is treated as such a name,
        // unlike the plain "[suggestion]".
        QStringList checked;
        bool local;
        bool calendar;
        bool accepted;
        // Last and with a default, so that just the rows testing the allowed set need to give one.
        QSet<QString> allowed = research;
    } cases[] = {
        {"calendar with calendar context", "- Date [calendar]", {}, false, true, true},
        {"calendar without calendar context", "- Date [calendar]", {"calendar"}, false, false, false},
        {"calendar with a detail is no calendar label", "- Date [calendar, today]", {}, false, true, false},
        {"Slack read, hosted prefix", "- Thread [Slack, 12 May]", {"claude_ai_Slack"}, false, false, true},
        {"Slack read, capitals", "- Thread [Slack]", {"SLACK"}, false, false, true},
        {"Slack not read", "- Thread [Slack, 12 May]", {"granola"}, false, false, false},
        {"Slack read but not allowed", "- Thread [Slack]", {"slack"}, false, false, false, {"granola"}},
        {"prefix removed anywhere in the name", "- Notes [Granola]", {"claude_ai_grclaude_ai_anola"}, false, false, true},
        {"prefix is case-sensitive", "- Notes [Granola]", {"Claude_AI_granola"}, false, false, false},
        {"local context available", "- Saved [Local context]", {}, true, false, true},
        {"local context with a detail", "- Saved [local context, notes] [calendar]", {}, true, true, true},
        {"local context with a detail is no item tag", "- Saved [local context, notes]", {}, true, true, false},
        {"local context unavailable", "- Saved [Local context]", {}, false, true, false},
        {"suggestion", "- Open with risks [suggestion]", {}, false, false, true},
        {"suggestion with a detail", "- Open [suggestion, draft] [calendar]", {}, false, true, false},
        {"suggestion with a detail when allowed and read", "- Open [suggestion, draft] [calendar]", {"suggestion"},
            false, true, true, {"suggestion"}},
        {"a document link is no label", "- Read [Design doc](https://docs.example.com/d) [calendar]", {}, false, true, true},
        {"a document link over http", "- Read [Design doc](http://docs.example.com/d) [calendar]", {}, false, true, false},
        {"a script behind a space", "- Read [open]( javascript:alert(1)) [calendar]", {}, false, true, false},
        {"a script in angle brackets", "- Read [open](<javascript:alert(1)>) [calendar]", {}, false, true, false},
        {"a file autolink", "- Read <file:///etc/passwd> [calendar]", {}, false, true, false},
        {"a script autolink", "- Read <javascript:alert(1)> [calendar]", {}, false, true, false},
        {"a mail autolink", "- Write <ana@example.org> [calendar]", {}, false, true, false},
        {"an https autolink", "- Read <https://docs.example.com/d> [calendar]", {}, false, true, true},
        {"a reference to a script", "- Read [open][1] [calendar]\n\n[1]: javascript:alert(1)", {}, false, true, false},
        {"a reference on the next line", "- Read [open][1] [calendar]\n\n[1]:\n  <file:///etc/passwd>", {}, false, true, false},
        {"an https target with a title", "- Read [Design doc](https://docs.example.com/d \"Design\") [calendar]", {}, false,
            true, true},
        {"a bare http address", "- Read http://docs.example.com/d [calendar]", {}, false, true, false},
        {"a bare www address", "- Read www.example.com [calendar]", {}, false, true, false},
        {"an https address naming www", "- Read https://www.example.com/d [calendar]", {}, false, true, true},
        {"a known name as link text is a label", "- Read [Notion](https://notion.so/d) [calendar]", {"notion"}, false,
            true, false},
        {"an unknown bare label", "- Read [Design doc] [calendar]", {}, false, true, false},
        {"a link with a user name", "- Thread [Slack](https://me@slack.com/a)", {"slack"}, false, false, false},
        {"a link on port 443", "- Thread [Slack](https://slack.com:443/a)", {"slack"}, false, false, true},
        {"a link on another port", "- Thread [Slack](https://slack.com:8443/a)", {"slack"}, false, false, false},
        {"an item without a tag", "- Date [calendar]\n- Nothing cited", {}, false, true, false},
        {"a tag only in a detail", "- Date\n  - Room [calendar]", {}, false, true, false},
        {"only a document link", "- Read [Design doc](https://docs.example.com/d)", {}, false, true, false},
        {"labels and tags ignore letter case", "- Date [CALENDAR]", {}, false, true, true},
        {"suggestion in capitals", "- Open [SUGGESTION]", {}, false, false, true},
        {"no items, no labels", "Nothing here", {}, false, false, true},
    };
    for (const auto& c : cases) {
        const auto result = BriefDocument::validatedResearchSources(c.agenda, c.checked, c.local, c.calendar, c.allowed);
        EXPECT_EQ(result.hasValue(), c.accepted) << c.name;
        // On success the text comes back unchanged; rewriting it to the canonical form belongs to
        // the agenda validators.
        if (result)
            EXPECT_EQ(*result, c.agenda) << c.name;
        else
            EXPECT_EQ(result.error(), BriefError::badOutput) << c.name;
    }
}

// Forms in which the Markdown reader makes a link that is not a safe https
// one, or that write HTML; each passed the earlier text patterns. The
// reader's own parse says what each one makes.
TEST(BriefBodyValidation, RefusesEveryLinkTheMarkdownReaderMakesThatIsNotSafeHttps)
{
    using Kind = BriefMarkdownLinks::Kind;
    // Three items that pass with calendar context, so the text a row appends is what brings the
    // refusal.
    const QString items = "- Launch date [calendar]\n- Budget [calendar]\n- Owners [suggestion]";
    const QString contract = "## Context\nThe launch slipped. [calendar]";
    // Selects the validator for a row, as some forms, such as a block quote after the list, are
    // aimed at the source check and others at a whole body.
    enum class Check { researchAgenda, sources, body };
    const struct Case {
        const char* name;
        Check check;
        QString text;
        std::optional<BriefMarkdownLinks::Link> made; // absent: raw HTML, no link
    } cases[] = {
        {"a definition as a fourth item", Check::researchAgenda, items + "\n- [calendar]: file:///etc/passwd",
            BriefMarkdownLinks::Link{Kind::anchor, "file:///etc/passwd"}},
        {"raw HTML", Check::researchAgenda, items + " <a href=\"javascript:alert(1)\">open</a>", std::nullopt},
        {"a bare ftp address", Check::researchAgenda, items + " ftp://files.example.com/a",
            BriefMarkdownLinks::Link{Kind::anchor, "ftp://files.example.com/a"}},
        {"a bare e-mail address", Check::researchAgenda, items + " ana@example.com",
            BriefMarkdownLinks::Link{Kind::anchor, "mailto:ana@example.com"}},
        {"an image of a file", Check::researchAgenda, items + " ![x](file:///etc/passwd)",
            BriefMarkdownLinks::Link{Kind::image, "file:///etc/passwd"}},
        {"a definition indented inside the last item", Check::sources,
            items + "\n\n    [suggestion]: javascript:alert(1)",
            BriefMarkdownLinks::Link{Kind::anchor, "javascript:alert(1)"}},
        {"a definition in a block quote", Check::sources, items + "\n\n> [calendar]: javascript:alert(1)",
            BriefMarkdownLinks::Link{Kind::anchor, "javascript:alert(1)"}},
        {"a full reference", Check::sources, "- Read [calendar][calendar]\n\n> [calendar]: file:///etc/passwd",
            BriefMarkdownLinks::Link{Kind::anchor, "file:///etc/passwd"}},
        {"a script link in a body", Check::body, QString(validBody) + " [deck](javascript:alert(1))",
            BriefMarkdownLinks::Link{Kind::anchor, "javascript:alert(1)"}},
        {"HTML in a body", Check::body, QString(validBody) + " <b>now</b>", std::nullopt},
    };
    for (const auto& c : cases) {
        // Confirms the row's premise first: the reader must really produce the stated link, or
        // report raw HTML, before the refusals below mean anything.
        const auto read = BriefMarkdownLinks::read(c.text);
        ASSERT_TRUE(read) << c.name;
        if (c.made) {
            EXPECT_NE(std::find(read->links.begin(), read->links.end(), *c.made), read->links.end()) << c.name;
        } else {
            EXPECT_TRUE(read->rawHTML) << c.name;
        }
        EXPECT_FALSE(BriefMarkdownLinks::onlySafeHTTPS(c.text)) << c.name;
        // No service was read and there is no local context, but calendar context is on, so the
        // [calendar] and [suggestion] labels are themselves permitted.
        const auto result = c.check == Check::researchAgenda
            ? BriefDocument::validatedResearchAgendaBody(c.text, {}, false, true)
            : c.check == Check::sources ? BriefDocument::validatedResearchSources(c.text, {}, false, true, research)
                                        : BriefDocument::validatedBody(c.text);
        EXPECT_FALSE(result) << c.name;
    }

    // Safe https links pass in every form the reader reads them.
    const QString safe = items + " [doc](https://docs.example.com/a) <https://docs.example.com/b> "
                                 "https://docs.example.com/c";
    // Covers an inline link, an address in angle brackets and a bare address, so that the rule is
    // shown not to refuse links as such.
    EXPECT_TRUE(BriefDocument::validatedResearchSources(safe, {}, false, true, research)) << safe.toStdString();
    EXPECT_TRUE(BriefDocument::validatedBody(QString(validBody) + " [deck](https://docs.example.com/d)"));
}

// Answers whose whole makes only safe links, but whose pieces, as the agenda
// rows and the reading body render them (a tag or the bold lead cut out, a
// source's link taken away), make a script, file or ftp link.
TEST(BriefBodyValidation, RefusesAnAnswerWhosePiecesTheViewsRenderMakeAnUnsafeLink)
{
    // Two items and a line end; the row's line becomes the third, which satisfies the item count.
    const QString items = "- Launch date [calendar]\n- Budget [calendar]\n";
    // Read whole, "<java[calendar]script:alert(1)>" is no autolink, because a bracket cannot be
    // part of a scheme. Once the tag is cut, the two halves meet as "<javascript:alert(1)>". In
    // the code span row the backticks shield the address until the bold lead is taken out by
    // itself; its single backtick then opens no span and the autolink comes to life. Cutting a
    // whole source link joins the text around it in the same way.
    const struct Case {
        const char* name;
        QString line;
        QString unsafe; // the link one of its pieces makes
    } cases[] = {
        {"a tag splitting a script autolink", "- **Ask · Launch** — read <java[calendar]script:alert(1)> first",
            "javascript:alert(1)"},
        {"a tag splitting a file autolink", "- **Ask · Notes** — open <fi[calendar]le:///etc/passwd> first",
            "file:///etc/passwd"},
        {"a tag splitting a bare ftp address", "- **Ask · Deck** — get ftp:[calendar]//files.example.com/deck",
            "ftp://files.example.com/deck"},
        {"a code span cut by the lead", "- **`x <javascript:alert(1)>** — y` [calendar]", "javascript:alert(1)"},
        {"a Slack source link splitting an autolink",
            "- **Ask** — thread <javascript[Slack, 3 May](https://ok.example/t):alert(1)>", "javascript:alert(1)"},
    };
    for (const Case& c : cases) {
        const QString agenda = items + c.line;
        const auto whole = BriefMarkdownLinks::read(agenda);
        ASSERT_TRUE(whole) << c.name;
        // Holds for an empty list too, so rows whose whole makes no link at all also meet it.
        EXPECT_TRUE(std::all_of(whole->links.begin(), whole->links.end(),
            [](const BriefMarkdownLinks::Link& link) { return link.target && link.target->startsWith("https://"); }))
            << c.name << ": the whole makes no unsafe link";
        // One piece that yields the link is enough. The pieces are read separately, since joined
        // again they would give back the harmless reading of the whole.
        const QStringList pieces = BriefMarkdownLinks::shownPieces(agenda);
        EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const QString& piece) {
            const auto read = BriefMarkdownLinks::read(piece);
            return read && std::find(read->links.begin(), read->links.end(),
                               BriefMarkdownLinks::Link{BriefMarkdownLinks::Kind::anchor, c.unsafe}) != read->links.end();
        })) << c.name;
        EXPECT_FALSE(BriefMarkdownLinks::onlySafeHTTPS(agenda)) << c.name;
        // Slack is listed as read and calendar context is on, so the labels are in order and the
        // link in the piece is left as the ground for refusal.
        EXPECT_FALSE(BriefDocument::validatedResearchAgendaBody(agenda, {"slack"}, false, true)) << c.name;
        // The same agenda as a section of a body, placed after the required opening section and
        // with its sources present.
        EXPECT_FALSE(BriefDocument::validatedBody("## Why this meeting\nQ3 planning [calendar]\n\n## Suggested agenda\n" + agenda))
            << c.name;
    }
    // Tags, leads and source links that join nothing still pass.
    EXPECT_TRUE(BriefDocument::validatedResearchAgendaBody(
        items + "- **Ask** — thread [Slack, 3 May](https://ok.example/t) <https://docs.example.com/a> [calendar]",
        {"slack"}, false, true));
}

TEST(BriefBodyValidation, IndentationCountsTabsAsFour)
{
    // One tab counts 4 and the two spaces 2, which makes 6.
    EXPECT_EQ(BriefDocument::indentationWidth("\t  - item"), 6);
    // Counting stops at the first character that is not indentation, so a tab at the end adds
    // nothing.
    EXPECT_EQ(BriefDocument::indentationWidth("- item\t"), 0);
    // A no-break space is not indentation, although Unicode classes it as a space.
    EXPECT_EQ(BriefDocument::indentationWidth("\u00a0- item"), 0);
}
