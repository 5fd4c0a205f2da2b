/*
 * Pins the text form of a brief: a header of keys between two "---" lines, a blank line, then the
 * Markdown body. written() and writtenFile hold the same document as a value and as text, and
 * fileWith() makes variants of the text by swapping one piece. The tests send values through
 * markdown() and back through parse(), or feed edited text to parse() and check what is read or
 * which error comes back. The last two tests leave the file form aside and cover sections(),
 * fromEvent() and the JSON form.
 */
#include "MeetingBriefs/BriefDocument.h"

#include "MeetingBriefs/BriefRules.h"
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// 2025-03-04T09:30:00Z
const Instant morning = Instant::fromUnixSeconds(1741080600);
// Given here in lower case, while writtenFile holds it in upper case without braces. The writer
// has to produce that form, and reading it back has to give an equal id.
const QUuid snapshotID = QUuid::fromString(QStringLiteral("6f1c2a4e-0b7d-4e8f-9a3c-1d2e3f405162"));

// The value behind writtenFile, so a change to one needs the same change in the other. The times
// are offsets from 09:30: the end is 1800 seconds later, 10:00, and the generation time 3600
// seconds earlier, 08:30. Fields not set here show up in the file as null, [] or false.
BriefDocument written()
{
    return BriefDocument{
        .schema = 1,
        .eventUID = "evt-1",
        .title = "Q3/Q4 \"plan\"",
        .start = morning,
        .end = morning + 1800,
        .attendees = {Attendee{.id = "ann@example.com", .name = "Ann", .email = "ann@example.com", .organizer = true}},
        .location = "Room 4",
        .meetingType = BriefMeetingType::team_sync,
        .provider = BriefWriter::claude,
        .model = "opus",
        .status = "complete",
        .generatedAt = morning - 3600,
        .duration = 12.5,
        .promptID = "p1",
        .checkedSources = QStringList{"slack"},
        .localContextSnapshotID = snapshotID,
        .contentKey = "v2:abc",
        .body = "## Why this meeting\nBecause. [calendar]",
    };
}

// The raw string starts right at "---", because the header must open on the first line, and ends
// with the line feed that closes the body. Texts are in JSON quotes with "/" escaped as "\/", and
// the keys inside an attendee are sorted. Comparisons are exact, so a changed space or key order
// fails.
const char* const writtenFile = R"(---
schema: 1
event_uid: "evt-1"
title: "Q3\/Q4 \"plan\""
start: "2025-03-04T09:30:00Z"
end: "2025-03-04T10:00:00Z"
attendees: [{"email":"ann@example.com","id":"ann@example.com","name":"Ann","organizer":true}]
location: "Room 4"
meeting_type: "team_sync"
provider: "claude"
model: "opus"
status: "complete"
checked_sources: ["slack"]
missing_sources: []
generated_at: "2025-03-04T08:30:00Z"
duration_s: 12.5
prompt_id: "p1"
custom_prompt: false
content_key: "v2:abc"
local_context_snapshot: "6F1C2A4E-0B7D-4E8F-9A3C-1D2E3F405162"
participation_context: null
relationship_context: null
preparation_context: null
---

## Why this meeting
Because. [calendar]
)";

QString fileText() { return QString::fromUtf8(writtenFile); }

// The written file with one piece of text replaced.
QString fileWith(const char* from, const QString& to)
{
    // The check guards against a pattern that no longer matches writtenFile: the replace would
    // then do nothing and the caller would test the unchanged file. The replace changes each
    // match, so a pattern should occur once.
    QString text = fileText();
    EXPECT_TRUE(text.contains(QString::fromUtf8(from))) << from;
    return text.replace(QString::fromUtf8(from), to);
}

QString fileWith(const char* from, const char* to) { return fileWith(from, QString::fromUtf8(to)); }

// On failure this reports the start of the text and returns a default document, so the caller goes
// on to a failed comparison instead of reading a value that is not there.
BriefDocument parsed(const QString& text)
{
    auto document = BriefDocument::parse(text);
    EXPECT_TRUE(document.hasValue()) << text.left(400).toStdString();
    return document ? *document : BriefDocument{};
}

// The error is a variant that can also hold a json::DecodeError. The alternative is tested first
// because std::get throws when another one is held.
bool isBadOutput(const BriefDocument::ReadError& error)
{
    return std::holds_alternative<BriefError>(error) && std::get<BriefError>(error) == BriefError::badOutput;
}

} // namespace

// Compares the whole text, so the order of keys, the quoting and the final line feed are all fixed
// here, and then reads that same text back.
TEST(BriefDocumentFile, WritesTheTwentyTwoLinesInOrder)
{
    const auto text = written().markdown();
    ASSERT_TRUE(text.hasValue());
    EXPECT_EQ(*text, fileText());
    EXPECT_EQ(parsed(*text), written());
}

TEST(BriefDocumentFile, RoundTrips)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough since the lambdas capture nothing. Each one edits a
        // fresh copy of written(), so no case sees the changes of another.
        void (*change)(BriefDocument&);
    } cases[] = {
        {"schema 1", [](BriefDocument&) {}},
        {"schema 2", [](BriefDocument& d) { d.schema = 2; d.body = "## Context\nWeekly. [calendar]\n\n## Close with\nNext steps."; }},
        {"calendar-only", [](BriefDocument& d) {
             // The body is passed with line feeds around it. Reading drops outer blank lines, so
             // the round trip holds only because fromEvent() has already trimmed them. Start and
             // end are equal, which is allowed.
             d = BriefDocument::fromEvent(Event{.id = "e2", .title = "Sync", .start = morning, .end = morning},
                 BriefMeetingType::unknown, BriefWriter::none, "\n## Context\nFrom the calendar. [calendar]\n", morning, 0, {}, "local");
             // A body that opens with "## Context" is refused under schema 1, so the schema has to
             // be raised before this document can be read back.
             d.schema = 2;
         }},
        {"title with CR, LF and separators", [](BriefDocument& d) { d.title = "a\rb\nc\u2028d\u2029e\u0085f\u000bg"; }},
        {"no optional values", [](BriefDocument& d) {
             // These three are optional and must come back as absent, not as empty texts or lists.
             d.model.reset();
             d.checkedSources.reset();
             d.localContextSnapshotID.reset();
         }},
        {"every context and a model of no text", [](BriefDocument& d) {
             // A model of no text must stay distinct from no model, and the empty list of checked
             // sources below must likewise stay distinct from an absent one.
             d.model = "";
             d.participationContextID = d.relationshipContextID = d.preparationContextID = snapshotID;
             d.customPrompt = true;
             d.checkedSources = QStringList{};
         }},
        {"missing sources and a partial status", [](BriefDocument& d) { d.missingSources = {"granola", "a/b"}; d.status = "partial"; }},
        {"group attendees", [](BriefDocument& d) {
             // A group carries its members nested inside its own entry, and the quotes and colon
             // in its name must not end the text or split the header line early.
             d.attendees.push_back(Attendee{.id = "g", .name = "Team: \"all\"", .isGroup = true,
                 .members = QList<Attendee>{Attendee{.id = "m", .name = "Mo", .attendance = Attendance::declined}}});
         }},
        {"colons and hashes in texts", [](BriefDocument& d) { d.location = "Room: 4 # east"; d.promptID = "'quoted'"; }},
    };
    for (const auto& c : cases) {
        BriefDocument document = written();
        c.change(document);
        const auto text = document.markdown();
        ASSERT_TRUE(text.hasValue()) << c.name;
        // Counts 22 header lines, the two "---" lines, the blank line and the line feed that ends
        // the body, plus those within the body. For the unchanged document that is 22 + 4 + 1 =
        // 27. A line feed written raw from the title would raise the count.
        EXPECT_EQ(text->count(u'\n'), 22 + 4 + document.body.count(u'\n')) << c.name;
        EXPECT_EQ(parsed(*text), document) << c.name;
    }
}

TEST(BriefDocumentFile, ReadingLosesOnlyFractionsRegistryAndOuterBlankLines)
{
    BriefDocument document = written();
    // The file keeps whole seconds and cuts the rest: 0.75 goes down to 0 and is not rounded up to
    // the next second.
    document.generatedAt = morning + 0.75;
    // The registry has no key in the file, so it is gone after reading. The JSON form does keep
    // it.
    document.sourceRegistry = json::Value::object({{"namespace", "x"}});
    // The second of the leading lines holds a space, so lines of white space count as blank too.
    document.body = "\n \n" + document.body + "\n\n";
    BriefDocument expected = document;
    expected.generatedAt = morning;
    expected.sourceRegistry.reset();
    expected.body = written().body;
    EXPECT_EQ(parsed(*document.markdown()), expected);
}

TEST(BriefDocumentFile, EachRefusalBesideItsPassingNeighbour)
{
    // A readable schema 2 file needs both edits, since the opening heading has to suit the schema
    // number.
    const QString schema2 = fileWith("schema: 1", "schema: 2").replace("## Why this meeting", "## Context");
    // Pads the body with one-byte letters just before the final line feed until the file has
    // exactly the wanted number of UTF-8 bytes, so that two results differ in size alone.
    auto sized = [](qsizetype bytes) {
        QString text = fileText();
        text.insert(text.size() - 1, QString(bytes - text.toUtf8().size(), u'a'));
        return text;
    };
    // Each refused text is paired with a close one that reads, which ties the refusal to a single
    // point. For the offsets, 10:00 at +00:31 is 09:29 UTC, before the 09:30 start, while +00:30
    // gives 09:30 exactly and passes. For the size, 65,535 letters of two bytes make 131,070
    // bytes, and the header takes the file over the limit, although it has only about half as many
    // characters.
    struct Case {
        const char* name;
        QString refused;
        QString neighbour;
        bool badOutput = true; // else the codec's own error
    } cases[] = {
        {"CRLF line ends", fileText().replace("\n", "\r\n"), fileText()},
        {"an empty header line", fileWith("\nlocation:", "\n\nlocation:"), fileWith("\nlocation:", "\nunknown: x\nlocation:")},
        {"a header line without a colon", fileWith("\nlocation:", "\nlocation\nlocation:"), fileWith("\nlocation:", "\nlocation2:\nlocation:")},
        {"a duplicate key", fileWith("\nlocation:", "\nlocation: \"x\"\nlocation:"), fileWith("\nlocation:", "\n location: \"x\"\nlocation:")},
        {"more than 131,072 bytes", sized(131073), sized(131072)},
        {"131,072 bytes of UTF-8, not of UTF-16", fileWith("Because.", QString(65535, QChar(0xE9))), fileText()},
        {"an end before the start", fileWith("2025-03-04T10:00:00Z", "2025-03-04T09:29:59Z"), fileWith("2025-03-04T10:00:00Z", "2025-03-04T09:30:00Z")},
        {"an end with an offset before the start", fileWith("2025-03-04T10:00:00Z", "2025-03-04T10:00:00+00:31"),
            fileWith("2025-03-04T10:00:00Z", "2025-03-04T10:00:00+00:30")},
        {"fractional seconds", fileWith("08:30:00Z", "08:30:00.5Z"), fileWith("08:30:00Z", "08:30:00+00:00")},
        {"schema 3", QString(schema2).replace("schema: 2", "schema: 3"), schema2},
        {"a schema-2 body under schema 1", fileWith("## Why this meeting", "## Context"), schema2},
        {"a missing required key", fileWith("prompt_id: \"p1\"\n", ""), fileWith("model: \"opus\"\n", "")},
        {"an unknown provider", fileWith("\"claude\"", "\"gemini\""), fileWith("\"claude\"", "codex")},
        {"an unknown status", fileWith("\"complete\"", "\"done\""), fileWith("\"complete\"", "'calendar_only'")},
        {"no closing line", fileWith("\n---\n\n", "\n--\n\n"), fileWith("\n---\n\n", "\n---\n")},
        {"a schema that is no integer", fileWith("schema: 1", "schema: \"1\""), fileWith("schema: 1", "schema: 1.0"), false},
        {"a duration that is no number", fileWith("12.5", "\"12.5\""), fileWith("12.5", "1e3"), false},
    };
    for (const auto& c : cases) {
        const auto refused = BriefDocument::parse(c.refused);
        ASSERT_FALSE(refused.hasValue()) << c.name;
        EXPECT_EQ(isBadOutput(refused.error()), c.badOutput) << c.name;
        // A result of false from isBadOutput() could also mean some other BriefError, so the kind
        // of error is checked as well.
        if (!c.badOutput) {
            EXPECT_TRUE(std::holds_alternative<json::DecodeError>(refused.error())) << c.name;
        }
        EXPECT_TRUE(BriefDocument::parse(c.neighbour).hasValue()) << c.name;
    }
}

TEST(BriefDocumentFile, ReadsTheHandWrittenForms)
{
    // Replaces the one-line list with items as a person might type them: flow maps in single or
    // double quotes, keys in another order, a tab as indent and a trailing comment. The last name
    // opens a quote that is never closed and is followed by 5,000 backslashes. It must be read as
    // plain text.
    const QString legacy = fileWith("attendees: [{\"email\":\"ann@example.com\",\"id\":\"ann@example.com\",\"name\":\"Ann\",\"organizer\":true}]",
        "attendees:\n"
        "  - {name: 'Ann O''Lee', email: ann.lee, status: accepted}\n"
        "  - {name: \"Bo \\\"B\\\"\", status: maybe}\n"
        "\t- {status: declined, name: Cy # note}\n"
        "  - {name: \"" + QString(5000, u'\\') + "x}");
    // Works on a copy because replace() edits in place and the last check needs the legacy text
    // unchanged. Here null means absent, list items need no quotes, and the content key is taken
    // out so that reading has to supply it.
    const BriefDocument document = parsed(QString(legacy)
                                              .replace("model: \"opus\"", "model: null")
                                              .replace("checked_sources: [\"slack\"]", "checked_sources: null")
                                              .replace("missing_sources: []", "missing_sources: [a, 'b c']")
                                              .replace("content_key: \"v2:abc\"\n", ""));
    // An attendee without an id gets the email as id, or else "attendee-" and the position counted
    // from zero: Bo is second and becomes attendee-1. The status "maybe" leaves the attendance
    // unset, and the unclosed quote stays as part of the last name.
    const QList<Attendee> attendees{
        Attendee{.id = "ann.lee", .name = "Ann O'Lee", .email = "ann.lee", .attendance = Attendance::accepted},
        Attendee{.id = "attendee-1", .name = "Bo \"B\""},
        Attendee{.id = "attendee-2", .name = "Cy", .attendance = Attendance::declined},
        Attendee{.id = "attendee-3", .name = "\"" + QString(5000, u'\\') + "x"},
    };
    EXPECT_EQ(document.attendees, attendees);
    EXPECT_EQ(document.model, std::nullopt);
    EXPECT_EQ(document.checkedSources, std::nullopt);
    EXPECT_EQ(document.missingSources, (QStringList{"a", "b c"}));
    // The same event rebuilt from the values read. The key that was taken out must equal the one
    // computed from it, so the attendees have to match down to the ids made up for them.
    Event event{.id = "evt-1", .title = document.title, .start = morning, .end = morning + 1800, .location = "Room 4"};
    event.attendees = attendees;
    EXPECT_EQ(document.contentKey, BriefRules::contentKey(event));

    struct Case {
        const char* name;
        QString missingSources;
        QStringList expected;
    } lists[] = {
        {"item lines", "missing_sources:\n  - slack\n  - 'granola notes'\n", {"slack", "granola notes"}},
        {"no line", "", {}},
        {"bare text", "missing_sources: slack,, granola #x\n", {"slack", "granola"}},
    };
    // A missing line reads as an empty list, as [] does. Bare text is split at commas, with empty
    // pieces dropped and the comment cut off, so "slack,, granola #x" gives two items.
    for (const auto& c : lists)
        EXPECT_EQ(parsed(fileWith("missing_sources: []\n", c.missingSources)).missingSources, c.expected) << c.name;

    // An attendee without a name makes the whole document unreadable. The entry is not skipped.
    EXPECT_FALSE(BriefDocument::parse(QString(legacy).replace("{status: declined, name: Cy # note}", "{status: declined}")).hasValue());
}

// What stands before a heading counts as a section only if it has a line feed of its own.
// "Preamble" alone is passed over, while "Preamble\nmore" becomes a first section with the wrong
// title. A lone heading yields no section, so there is no first heading to accept.
TEST(BriefDocumentFile, TheFirstHeadingFollowsTheSchemaAndWriter)
{
    struct Case {
        const char* name;
        const char* provider;
        const char* body;
        bool reads;
    } cases[] = {
        {"claude may open with the agenda", "claude", "## Suggested agenda\n- Plan [calendar]", true},
        {"codex may not", "codex", "## Suggested agenda\n- Plan [calendar]", false},
        {"a one-line preamble forms no section", "codex", "Preamble\n## Why this meeting\nBecause.", true},
        {"a two-line preamble is the first section", "codex", "Preamble\nmore\n## Why this meeting\nBecause.", false},
        {"an empty body", "claude", "", false},
        {"a heading without content", "claude", "## Why this meeting", false},
    };
    for (const auto& c : cases) {
        const QString text = fileWith("provider: \"claude\"", QStringLiteral("provider: \"%1\"").arg(c.provider))
                                 .replace("## Why this meeting\nBecause. [calendar]", QString::fromUtf8(c.body));
        EXPECT_EQ(BriefDocument::parse(text).hasValue(), c.reads) << c.name;
    }
}

TEST(BriefDocumentFile, LineSeparatorsAreWrittenEscaped)
{
    BriefDocument document = written();
    document.title = "a\u2028b\u2029c\u0085d";
    const QString text = *document.markdown();
    EXPECT_TRUE(text.contains(R"(title: "a\u2028b\u2029c\u0085d")"));
    EXPECT_EQ(parsed(text).title, document.title);
}

TEST(BriefDocumentFile, AnOversizedFrontMatterDropsMembersThenLastAttendees)
{
    QList<Attendee> people;
    // An entry takes about 85 bytes, so 2,000 of them come to some 168,000 and exceed the limit
    // even once the group has lost its copy of the list.
    for (int i = 0; i < 2000; ++i) {
        const QString email = QStringLiteral("person%1@example.com").arg(i);
        people.push_back(Attendee{.id = email, .name = QStringLiteral("Person %1").arg(i), .email = email});
    }
    const Attendee group{.id = "list", .name = "Everyone", .isGroup = true, .members = people};

    // A meeting of 2,000 guests and a group of them all: the group loses its
    // members, and the guests at the end go until the file fits.
    BriefDocument large = written();
    large.attendees = people;
    large.attendees.insert(large.attendees.begin(), group);
    const QString text = *large.markdown();
    EXPECT_LE(text.toUtf8().size(), BriefDocument::maximumFileBytes);
    const BriefDocument read = parsed(text);
    // The lower bound catches a writer that drops far more than it needs to. The upper bound
    // proves that guests were dropped, and it also keeps the std::equal() below within people.
    ASSERT_GT(read.attendees.size(), 1000u);
    ASSERT_LT(read.attendees.size(), large.attendees.size());
    // The members become absent, not an empty list, and the group itself keeps its place at the
    // front.
    Attendee memberless = group;
    memberless.members.reset();
    EXPECT_EQ(read.attendees.front(), memberless);
    EXPECT_TRUE(std::equal(read.attendees.begin() + 1, read.attendees.end(), people.begin()));
    // The next guest would not have fitted.
    const auto next = json::encode(people[read.attendees.size() - 1], {.keyOrder = json::KeyOrder::Sorted});
    // The list read holds the group and then the guests, so its size less one is the index of the
    // first guest dropped: with 1,501 entries, guests 0 to 1,499 stayed and 1,500 is next. Its
    // length is taken with sorted keys, as in the file, and the 1 is for the comma.
    EXPECT_GT(text.toUtf8().size() + qsizetype(next->size()) + 1, BriefDocument::maximumFileBytes);

    // Dropping the members alone can be enough.
    BriefDocument grouped = written();
    // With its members the group alone is over the limit. Without them both entries fit, so the
    // guest must still be there.
    grouped.attendees = {group, people[0]};
    const BriefDocument groupedRead = parsed(*grouped.markdown());
    EXPECT_EQ(groupedRead.attendees, (QList<Attendee>{memberless, people[0]}));

    // A body beyond the limit cannot fit at all.
    BriefDocument huge = written();
    // The added letters fill the limit by themselves and the header comes on top. The body is not
    // cut to fit, so writing fails instead.
    huge.body += QString(BriefDocument::maximumFileBytes, u'a');
    const auto refused = huge.markdown();
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(std::get<BriefError>(refused.error()), BriefError::badOutput);
}

// JSON has no form for infinity, so the encoder's own error comes back and no file text is made.
TEST(BriefDocumentFile, ANonFiniteDurationIsNotWritten)
{
    BriefDocument document = written();
    document.duration = std::numeric_limits<double>::infinity();
    const auto text = document.markdown();
    ASSERT_FALSE(text.hasValue());
    EXPECT_TRUE(std::holds_alternative<json::EncodeError>(text.error()));
}

TEST(BriefDocument, SectionsSplitAtSecondLevelHeadings)
{
    BriefDocument document;
    // A part counts as a section when a line feed follows its title: "Empty" has one and gives
    // empty content, while "Intro" and "No line feed" have none and vanish. Content is trimmed,
    // and a "###" line stays within its section.
    document.body = "Intro\n## Why this meeting\n  Because.  \n\n## Empty\n\n## No line feed\n## Attendees\n- Ann\n### Deeper\nstill Attendees";
    const QList<BriefDocument::Section> expected{
        {"Why this meeting", "Because."},
        {"Empty", ""},
        {"Attendees", "- Ann\n### Deeper\nstill Attendees"},
    };
    EXPECT_EQ(document.sections(), expected);
    // The title runs up to the line feed, so the carriage return before it is kept.
    document.body = "## Why this meeting\r\nCRLF stays in the title";
    EXPECT_EQ(document.sections().front().title, "Why this meeting\r");
}

TEST(BriefDocument, FromAnEventAndInJson)
{
    Event event{.id = "e1", .title = "Sync", .start = morning, .end = morning + 600, .location = "Here"};
    // The status follows from the writer and the missing sources. No missing source gives
    // "complete", one gives "partial", and the writer none gives "calendar_only" even though a
    // source is missing.
    const auto complete = BriefDocument::fromEvent(event, BriefMeetingType::team_sync, BriefWriter::codex,
        "\n  ## Why this meeting\nx\n ", morning + 5, 3.5, {}, "p");
    EXPECT_EQ(complete.status, "complete");
    EXPECT_EQ(complete.body, "## Why this meeting\nx");
    EXPECT_EQ(complete.contentKey, BriefRules::contentKey(event));
    EXPECT_EQ(complete.successfulGenerationDate(), morning + 5);
    EXPECT_EQ(complete.id(), "e1");
    EXPECT_TRUE(complete.attendees.empty());
    const auto partial = BriefDocument::fromEvent(event, BriefMeetingType::team_sync, BriefWriter::claude, "b", morning, 1, {"slack"}, "p");
    EXPECT_EQ(partial.status, "partial");
    const auto local = BriefDocument::fromEvent(event, BriefMeetingType::team_sync, BriefWriter::none, "b", morning, 1, {"slack"}, "p");
    EXPECT_EQ(local.status, "calendar_only");
    // A brief made from the calendar alone has no successful generation date, although it was
    // given a generation time.
    EXPECT_EQ(local.successfulGenerationDate(), std::nullopt);

    BriefDocument full = written();
    full.sourceRegistry = json::Value::object({{"namespace", "N"}, {"records", json::Value::array()}});
    const auto encoded = json::encode(full);
    ASSERT_TRUE(encoded.hasValue());
    // An absent optional value is left out of the JSON, where the file form writes null. The next
    // lines compare positions in the text to fix the order of the keys.
    EXPECT_TRUE(encoded->find(R"("preparationContextID")") == std::string::npos);
    EXPECT_LT(encoded->find(R"("localContextSnapshotID")"), encoded->find(R"("sourceRegistry")"));
    EXPECT_LT(encoded->find(R"("sourceRegistry")"), encoded->find(R"("customPrompt")"));
    EXPECT_EQ(json::decode<BriefDocument>(*encoded).value(), full);
    const auto bare = json::decode<BriefDocument>(*json::encode(local));
    EXPECT_EQ(bare.value(), local);
    // Unlike the file, where a missing content key is computed while reading, the JSON form
    // requires it and names the failure MissingKey.
    auto missing = json::toValue(local);
    missing.erase("contentKey");
    EXPECT_EQ(json::fromValue<BriefDocument>(missing).error().kind, json::DecodeError::Kind::MissingKey);
}
