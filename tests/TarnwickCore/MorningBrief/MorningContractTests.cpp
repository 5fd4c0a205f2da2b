/*
 * Checks the two gates a reply passes before it counts as a candidate: responseData, which takes
 * one JSON object out of the raw text, and validate, which walks that object against a schema.
 * Small schemas written beside their cases pin down the keywords one group at a time, and the
 * later tests run whole candidates against the shipped schema. Most results are folded by outcome
 * into one text, so an expectation is either empty or the exact sentence with the path of the
 * failure. The candidate is checked in two forms, as written with optional members left out and as
 * contract data with them spelled as null, and the schema has to accept both.
 */
#include "MorningBrief/MorningContract.h"

#include "MorningFixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>

using namespace tarnwick;

namespace {

// The same sentence is given for an oversized reply, candidate and schema.
const QString overBudget = QStringLiteral("Candidate exceeds the contract budget.");
// Given by the reply gate for anything that is not one object, whether it is broken JSON, a list,
// two objects or an object inside prose.
const QString notOneObject = QStringLiteral("Return one complete JSON object without surrounding prose.");
// Given when the schema parses but is not an object. A schema that does not parse is a reader
// error instead.
const QString unavailable = QStringLiteral("Candidate contract is unavailable.");

// Paths start at "$" for the whole candidate, then ".name" for a member and "[n]" for a list
// entry, counted from zero.
QString mismatchAt(const char* path)
{
    return QStringLiteral("Candidate does not match its contract at %1.").arg(QString::fromUtf8(path));
}

// What a validation gave, as one text: "" when it passed, the sentence of a
// contract failure, or "reader" for the JSON reader's own error.
QString outcome(const std::optional<MorningContract::ValidationError>& result)
{
    // No error means the candidate passed, and the empty text stands for that.
    if (!result)
        return {};
    // The error is one of several kinds. A contract failure carries its sentence; the others are
    // reduced to one word, so these tests do not depend on the reader's own wording.
    if (const auto* failure = std::get_if<MorningFailure>(&*result))
        return failure->sentence;
    return QStringLiteral("reader");
}

// For cases written as literals. The candidate comes first and the schema second, as in validate.
QString outcome(const char* candidate, const char* schema)
{
    return outcome(MorningContract::validate(QByteArray(candidate), QByteArray(schema)));
}

// A candidate as the assistant writes it: every record, optional members left
// out where the record allows, one item in each of three sections.
const char* const fixtureCandidate = R"({
  "schema_version": 1,
  "kind": "candidate",
  "run": {
    "run_id": "6F1C2B7A-3D4E-4F50-8A61-72B3C4D5E6F7",
    "profile_id": "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
    "generation_token": "9E8D7C6B-5A49-4837-A625-140312F0E1D2",
    "target_date": "2025-01-06",
    "timezone": "Europe/Berlin",
    "mode": "current_day",
    "started_at": "2025-01-06T07:30:00Z",
    "evidence_cutoff": "2025-01-06T07:30:00Z",
    "generated_at": "2025-01-06T07:31:10Z",
    "prompt_version_id": "11111111-2222-3333-4444-555555555555",
    "prompt_sha256": "2082a230d5b70ef765db680e081df01fc066570c9909bfa0cef35651a5ad9148",
    "extensions": {}
  },
  "sources": [
    {
      "source_id": "slack-1",
      "system": "slack",
      "account_scope": "work",
      "native_id": "C01/1736150000.1",
      "origin_id": "C01",
      "title": "#launch",
      "url": "https://example.slack.com/archives/C01/p1736150000",
      "first_observed_at": "2025-01-06T07:00:00Z",
      "fingerprint": "971c570d88890cef6ad48fd1cc64629cb015a657271659f115adb13589d0bbbc",
      "evidence_text": "Ana wrote that the launch review moved to Thursday 10:00.",
      "evidence_text_kind": "excerpt",
      "limitations": [],
      "extensions": {}
    },
    {
      "source_id": "notion-1",
      "system": "notion",
      "account_scope": "work",
      "native_id": "page-7",
      "origin_id": "page-7",
      "title": "Budget",
      "source_version_at": "2025-01-05T18:00:00+01:00",
      "first_observed_at": "2025-01-06T07:10:00Z",
      "last_verified_at": "2025-01-06T07:10:00Z",
      "fingerprint": "2082a230d5b70ef765db680e081df01fc066570c9909bfa0cef35651a5ad9148",
      "evidence_text": "The budget sheet shows Q1 spend at 82% of plan.",
      "evidence_text_kind": "excerpt",
      "locator": "table 1",
      "limitations": ["Only the first table was read."],
      "extensions": {"note": [1, true, null, {"x": "a/b"}]}
    }
  ],
  "claims": [
    {
      "claim_id": "launch-review",
      "revision_id": "launch-review-r1",
      "revision": 1,
      "lifecycle": "active",
      "kind": "schedule",
      "statement": "The launch review is on Thursday at 10:00.",
      "source_ids": ["slack-1"],
      "contradicting_source_ids": [],
      "known_as_of": "2025-01-06T07:00:00Z",
      "evidence_status": "supported",
      "work_state": "open",
      "date": {"kind": "meeting", "precision": "exact_day", "exact_value": "2025-01-09"},
      "extensions": {}
    },
    {
      "claim_id": "budget",
      "revision_id": "budget-r1",
      "revision": 1,
      "lifecycle": "active",
      "kind": "status",
      "statement": "Q1 spend is at 82% of plan.",
      "source_ids": ["notion-1"],
      "contradicting_source_ids": [],
      "known_as_of": "2025-01-06T07:10:00Z",
      "evidence_status": "supported",
      "work_state": "not_applicable",
      "date": {"kind": "none", "precision": "approximate", "label": "this quarter"},
      "extensions": {}
    }
  ],
  "context": {"active_claim_revision_ids": ["launch-review-r1", "budget-r1"], "extensions": {}},
  "items": [
    {
      "item_id": "big-1",
      "section": "big_picture",
      "intent": "awareness",
      "title": "Launch week",
      "full_text": "The launch review is Thursday and spend is on plan.",
      "claim_revision_ids": ["launch-review-r1", "budget-r1"],
      "full_claim_revision_ids": ["launch-review-r1", "budget-r1"],
      "required_condition_revision_ids": [],
      "include_in_compact": true,
      "compact_text": "Launch review Thursday; spend on plan.",
      "compact_claim_revision_ids": ["launch-review-r1", "budget-r1"],
      "extensions": {}
    },
    {
      "item_id": "priority-1",
      "section": "priorities",
      "intent": "act",
      "title": "Prepare the review",
      "full_text": "Prepare the launch review deck.",
      "claim_revision_ids": ["launch-review-r1"],
      "full_claim_revision_ids": ["launch-review-r1"],
      "required_condition_revision_ids": [],
      "include_in_compact": false,
      "compact_claim_revision_ids": [],
      "uncertainty": "The room is not yet booked.",
      "extensions": {}
    },
    {
      "item_id": "meeting-1",
      "section": "meetings",
      "intent": "prepare",
      "title": "Budget sync",
      "full_text": "Bring the Q1 spend figure.",
      "claim_revision_ids": ["budget-r1"],
      "full_claim_revision_ids": ["budget-r1"],
      "required_condition_revision_ids": [],
      "include_in_compact": false,
      "compact_claim_revision_ids": [],
      "meeting_occurrence_id": "occurrence-42",
      "extensions": {}
    }
  ],
  "coverage": [
    {
      "system": "slack",
      "account_scope": "work",
      "scope": "channels",
      "status": "complete",
      "checked_at": "2025-01-06T07:20:00Z",
      "checkpoint_before": "100",
      "checkpoint_after": "120",
      "limitations": [],
      "extensions": {}
    },
    {
      "system": "notion",
      "account_scope": "work",
      "scope": "pages",
      "status": "partial",
      "limitations": ["Search only."],
      "extensions": {}
    }
  ],
  "extensions": {}
})";

// Parses anew on each call, so a case may change its copy freely. The result is read without a
// check, so the literal above has to stay valid JSON.
json::Value contractFixture()
{
    return *json::parse(fixtureCandidate);
}

QByteArray bytesOf(const json::Value& value)
{
    return QByteArray::fromStdString(value.dump());
}

// A reference into the document that schemaDocument keeps. A test below checks that a second call
// gives the same object, which is what makes returning a reference sound.
const QByteArray& shippedSchema()
{
    return *MorningContract::schemaDocument();
}

// Goes through bytes rather than handing over the parsed value, so the budgets and the reader are
// part of what is tested.
QString againstShipped(const json::Value& candidate)
{
    return outcome(MorningContract::validate(bytesOf(candidate), shippedSchema()));
}

// Every optional member of every record spelled out, as null where absent:
// the form in which the candidate is checked a second time.
json::Value asContractData(json::Value candidate)
{
    // Adds a key only where it is missing, so values the fixture or a case has set stay as they
    // are.
    const auto fill = [](json::Value& object, std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (!object.contains(key))
                object[key] = nullptr;
        }
    };
    fill(candidate["run"], {"comparison_cutoff"});
    // An empty list simply runs no round, so a candidate without coverage or sources passes
    // through unchanged in that part.
    for (auto& source : candidate["sources"])
        fill(source, {"url", "source_version_at", "last_verified_at", "locator"});
    for (auto& claim : candidate["claims"]) {
        fill(claim, {"superseded_by", "lifecycle_reason"});
        // The date is a record inside the claim with four optional members of its own, so it is
        // filled separately.
        fill(claim["date"], {"exact_value", "label", "lower_bound", "upper_bound"});
    }
    for (auto& item : candidate["items"])
        fill(item, {"compact_text", "uncertainty", "meeting_occurrence_id"});
    for (auto& entry : candidate["coverage"])
        fill(entry, {"checked_at", "checkpoint_before", "checkpoint_after"});
    return candidate;
}

// Sets the process's zone for one test and puts the old one back.
class ScopedZone {
public:
    // The zone is a property of the whole process, so it must not outlive the test that needs it.
    explicit ScopedZone(const char* zone)
    {
        // The text is copied before the variable is set, because the pointer from getenv may no
        // longer be valid after setenv.
        if (const char* old = std::getenv("TZ"))
            m_previous = old;
        setenv("TZ", zone, 1);
        // The C library reads the variable again only when told to, so the change takes hold here.
        tzset();
    }
    // Puts back the earlier state on leaving the scope, also when an assertion returns early from
    // the test.
    ~ScopedZone()
    {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, possibly after another test had set its own.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    // Empty when the variable was not set at all. That differs from a variable set to an empty
    // text, and the destructor removes it in the one case and writes it back in the other.
    std::optional<std::string> m_previous;
};

} // namespace

// ---- The reply ----------------------------------------------------------------

TEST(MorningContract, AReplyOfExactlyTheBudgetPassesAndOneByteMoreFails)
{
    // The filler is ASCII, so one character is one byte in UTF-8 and the wanted size is reached
    // exactly.
    const auto objectOf = [](qsizetype bytes) {
        // {"a":"…"} is 8 bytes around its text.
        return QStringLiteral("{\"a\":\"%1\"}").arg(QString(bytes - 8, u'x'));
    };
    // The budget is 98,304 bytes, so the filler here is 98,296 characters long.
    const QString exact = objectOf(MorningContract::replyBudget);
    ASSERT_EQ(exact.toUtf8().size(), 98'304);
    const auto passed = MorningContract::responseData(exact);
    ASSERT_TRUE(passed);
    // At the budget the reply comes back byte for byte.
    EXPECT_EQ(*passed, exact.toUtf8());

    // One more filler character gives 98,305 bytes, the smallest size that is refused.
    EXPECT_EQ(MorningContract::responseData(objectOf(MorningContract::replyBudget + 1)).error().sentence, overBudget);
    // The budget counts the reply as received, white space around it included.
    EXPECT_EQ(MorningContract::responseData(exact + u'\n').error().sentence, overBudget);
    // Bytes, not characters: 32,765 three-byte characters come one byte short.
    const QString wide = QStringLiteral("{\"a\":\"%1\"}").arg(QString((MorningContract::replyBudget - 8) / 3, QChar(0x20AC)));
    // 98,296 bytes are left for text; divided by three that is 32,765 with one over, so the text
    // takes 98,295 bytes and the whole 98,303.
    ASSERT_EQ(wide.toUtf8().size(), 98'303);
    // The added space is one byte and brings the reply to exactly 98,304.
    EXPECT_TRUE(MorningContract::responseData(wide + u' '));
    // A no-break space is one character but two bytes in UTF-8, so the reply grows from 98,303 to
    // 98,305 and is over the budget.
    EXPECT_EQ(MorningContract::responseData(wide + QChar(0x00A0)).error().sentence, overBudget);
}

// White space around the reply is cut off first. What remains is either the object itself or a
// fence whose first line is exactly the opening with or without "json" and whose last line is
// exactly the closing.
TEST(MorningContract, AReplyIsOneObjectAloneOrInsideOneFence)
{
    // Where a reply is accepted the expected bytes are compared exactly, so reformatting the JSON
    // would fail. In the CR LF row both characters count as line ends: the lines are the fence, an
    // empty one, the object, an empty one and the fence, and joining the inner three gives
    // "\n{}\n".
    struct Case {
        const char* reply;
        const char* bytes; // nullptr: refused as prose
    } cases[] = {
        {"{}", "{}"},
        {"  \n{\"b\": 1,\n \"a\":2}\n\t ", "{\"b\": 1,\n \"a\":2}"}, // trimmed, never rewritten
        {"```json\n{}\n```", "{}"},
        {"```\n{}\n```", "{}"},
        {"\n\n```json\n{\"a\": [1]}\n```\n", "{\"a\": [1]}"},
        {"```json\n{\n\"a\": 1\n}\n```", "{\n\"a\": 1\n}"},
        {"```json\r\n{}\r\n```", "\n{}\n"},                 // CR LF leaves empty lines, harmless
        {"```json\u2028{}\u2029```", "{}"},
        {"```json\n```", nullptr},                          // two lines only
        {"```json", nullptr},
        {"```JSON\n{}\n```", nullptr},                      // not a fence, so prose
        {"```json5\n{}\n```", nullptr},
        {"``` json\n{}\n```", nullptr},
        {"```json\n{}\n ```", nullptr},                     // spaced closing line
        {"```json\n{}\n``` x", nullptr},
        {"```json\n{}", nullptr},                           // no closing line
        {"```json\n{}\n```\nThat is all.", nullptr},        // text after the fence
        {"Here it is:\n```json\n{}\n```", nullptr},         // a fence inside prose is not looked for
        {"Here it is: {}", nullptr},
        {"{} {}", nullptr},
        {"[{}]", nullptr},
        {"```json\n[]\n```", nullptr},
        {"\"text\"", nullptr},
        {"{\"a\": }", nullptr},
        {"", nullptr},
        {" \n\t\u00A0\u2029", nullptr},
    };
    for (const auto& c : cases) {
        // The table is UTF-8 and some rows hold characters beyond ASCII, such as the line and
        // paragraph separators, so it is decoded explicitly.
        const auto result = MorningContract::responseData(QString::fromUtf8(c.reply));
        if (c.bytes) {
            ASSERT_TRUE(result) << c.reply;
            EXPECT_EQ(*result, QByteArray(c.bytes)) << c.reply;
        } else {
            // Stops the test before error() is read from a result that holds a value.
            ASSERT_FALSE(result) << c.reply;
            EXPECT_EQ(result.error().sentence, notOneObject) << c.reply;
        }
    }
}

// ---- The check ----------------------------------------------------------------

TEST(MorningContract, BudgetsReaderErrorsAndANonObjectSchemaComeBeforeTheWalk)
{
    // {"a":"…"} is 8 bytes around its text.
    const auto objectOf = [](qsizetype bytes) { return "{\"a\":\"" + QByteArray(bytes - 8, 'x') + "\"}"; };
    // One byte over the reply budget, and otherwise a valid object, so size alone is the cause of
    // the failure.
    const QByteArray largeCandidate = objectOf(MorningContract::replyBudget + 1);
    ASSERT_EQ(largeCandidate.size(), 98'305);
    EXPECT_EQ(outcome(MorningContract::validate(largeCandidate, "{}")), overBudget);
    // The schema has a budget of its own, and passing it gives the same sentence as for the
    // candidate.
    EXPECT_EQ(outcome(MorningContract::validate("{}", objectOf(MorningContract::schemaBudget + 1))), overBudget);
    // Both at exactly their budgets pass. The schema's single member is no keyword the check
    // knows, so it sets no rule and any object satisfies it.
    EXPECT_EQ(outcome(MorningContract::validate(objectOf(MorningContract::replyBudget), objectOf(MorningContract::schemaBudget))),
              QString());
    // The candidate is measured before anything is read.
    EXPECT_EQ(outcome(MorningContract::validate(largeCandidate, "not json")), overBudget);

    // The rows separate three outcomes. Text that does not parse on either side is the reader's
    // error, a schema that parses to a list is unavailable, and a list as candidate is fine as
    // long as the schema does not ask for an object.
    struct Case {
        const char* candidate;
        const char* schema;
        QString expected;
    } cases[] = {
        {"{", "{}", QStringLiteral("reader")},
        {"{}", "{\"type\":", QStringLiteral("reader")},
        {"3", "{}", QStringLiteral("reader")},           // the reader takes an object or an array
        {"[1]", "{}", QString()},
        {"{}", "[]", unavailable},
        {"{}", "[{\"type\": \"array\"}]", unavailable},
        {"{\"a\": 1} x", "{}", QStringLiteral("reader")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.candidate, c.schema), c.expected) << c.candidate << " against " << c.schema;
}

TEST(MorningContract, AFailureNamesThePathOfTheValueThatBrokeTheRule)
{
    // The first row lacks "run", and a missing member is reported at the object that should hold
    // it, here the root. In the third row the titles 1 and 2 pass because only their presence is
    // required, and the third entry, index 2, fails.
    const char* const nested = R"({"required": ["run"], "properties": {
        "run": {"properties": {"run_id": {"type": "string"}}},
        "items": {"items": {"required": ["title"]}}}})";
    struct Case {
        const char* candidate;
        const char* schema;
        QString expected;
    } cases[] = {
        {R"({"items": []})", nested, mismatchAt("$")},
        {R"({"run": {"run_id": 7}})", nested, mismatchAt("$.run.run_id")},
        {R"({"run": {}, "items": [{"title": 1}, {"title": 2}, {}]})", nested, mismatchAt("$.items[2]")},
        {R"({"run": {"run_id": "A"}, "items": [{"title": "t"}]})", nested, QString()},
        // Keys are written as they are, without quoting.
        {R"({"a b.c": {"x": 1}})", R"({"properties": {"a b.c": {"properties": {"x": {"type": "string"}}}}})",
         mismatchAt("$.a b.c.x")},
        {R"([[0, [1, "two"]]])", R"({"items": {"items": {"items": {"type": "number"}}}})", mismatchAt("$[0][1][1]")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.candidate, c.schema), c.expected) << c.candidate;

    // Calls the walk directly with a path to start from. The failure extends that path, so
    // "$.items[4]" and the member "x" give "$.items[4].x".
    const json::Value value = json::Value::parse(R"({"x": "y"})");
    const json::Value schema = json::Value::parse(R"({"properties": {"x": {"type": "null"}}})");
    EXPECT_EQ(MorningContract::check(value, schema, QStringLiteral("$.items[4]"), 0, schema),
              MorningFailure{mismatchAt("$.items[4].x")});
}

TEST(MorningContract, CombinatorsReferencesAndConditionsFailWhereTheyStand)
{
    // Either branch may pass. When neither does, the failure is given at the value holding the
    // anyOf, since two failed branches offer no single inner path.
    const char* const anyOf = R"({"properties": {"a": {"anyOf": [
        {"properties": {"b": {"type": "string"}}},
        {"properties": {"b": {"type": "null"}}}]}}})";
    // A reference must be a text that starts with "#/$defs/", and what follows is used as a key
    // exactly as written. So "a/b" is found under that name, while the JSON Pointer escape "a~1b"
    // is not decoded and finds nothing. A reference that cannot be followed fails the value; one
    // that is not a text is skipped.
    const char* const refs = R"({"$defs": {"text": {"type": "string"}, "a/b": {"const": 1}, "list": {"type": "array"}},
        "properties": {
          "t": {"$ref": "#/$defs/text", "minLength": 2},
          "slash": {"$ref": "#/$defs/a/b"},
          "missing": {"$ref": "#/$defs/nothing"},
          "outside": {"$ref": "#/definitions/text"},
          "escaped": {"$ref": "#/$defs/a~1b"},
          "ignored": {"$ref": 5}}})";
    // The condition only selects: when it fails, "then" is skipped and no failure comes of it. The
    // allOf beside it holds in either case, and unlike anyOf it passes on the inner path, so 1.5
    // and 8 both fail at "$.n".
    const char* const conditional = R"({"if": {"properties": {"kind": {"const": "meeting"}}},
        "then": {"required": ["occurrence"]},
        "allOf": [{"properties": {"n": {"type": "integer"}}}, {"properties": {"n": {"minimum": 10}}}]})";
    struct Case {
        const char* candidate;
        const char* schema;
        QString expected;
    } cases[] = {
        {R"({"a": {"b": null}})", anyOf, QString()},                  // the second branch passes
        {R"({"a": {"b": "x"}})", anyOf, QString()},
        {R"({"a": {"b": 3}})", anyOf, mismatchAt("$.a")},             // at the anyOf, not at $.a.b
        {R"({"a": 1})", R"({"properties": {"a": {"anyOf": []}}})", mismatchAt("$.a")},
        {R"({"t": "xy"})", refs, QString()},
        {R"({"t": 5})", refs, mismatchAt("$.t")},
        {R"({"t": "x"})", refs, mismatchAt("$.t")},                   // the keywords beside $ref still apply
        {R"({"slash": 1})", refs, QString()},                         // the rest of the reference is taken literally
        {R"({"slash": 2})", refs, mismatchAt("$.slash")},
        {R"({"missing": 1})", refs, mismatchAt("$.missing")},
        {R"({"outside": "x"})", refs, mismatchAt("$.outside")},
        {R"({"escaped": 1})", refs, mismatchAt("$.escaped")},
        {R"({"ignored": 1})", refs, QString()},
        {R"({"a": 1})", R"({"properties": {"a": {"$ref": "#/$defs/x"}}})", mismatchAt("$.a")}, // no $defs at all
        {R"({"kind": "meeting", "occurrence": "o", "n": 12})", conditional, QString()},
        {R"({"kind": "meeting", "n": 12})", conditional, mismatchAt("$")},
        {R"({"kind": "task", "n": 12})", conditional, QString()},    // a failed condition skips its consequence
        {R"({"kind": "task", "n": 1.5})", conditional, mismatchAt("$.n")},
        {R"({"kind": "task", "n": 8})", conditional, mismatchAt("$.n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.candidate, c.schema), c.expected) << c.candidate << " against " << c.schema;
}

// JSON libraries often let true stand for 1. The type check and the equality keep them apart,
// while the numeric bounds at the end of this test do not.
TEST(MorningContract, TruthValuesAreNeitherIntegersNorNumbersNorEqualToThem)
{
    // An integer is judged by value, not by spelling: 2.0 and 1e300 are integers and 2.5 is not. A
    // type name the check does not know, such as "text", matches nothing.
    struct Case {
        const char* value;
        const char* type;
        bool matches;
    } types[] = {
        {"true", "integer", false}, {"true", "number", false},  {"false", "boolean", true}, {"2.0", "integer", true},
        {"2", "integer", true},     {"2.5", "integer", false},  {"2.5", "number", true},   {"-0", "integer", true},
        {"1e300", "integer", true}, {"\"2\"", "number", false}, {"null", "null", true},    {"{}", "object", true},
        {"[]", "array", true},      {"\"\"", "string", true},   {"\"x\"", "text", false},  {"{}", "array", false},
    };
    for (const auto& c : types) {
        // Put together as text, so that spellings such as "2.0" and "-0" reach the reader as they
        // stand in the table.
        const std::string candidate = std::string("{\"v\": ") + c.value + "}";
        const std::string schema = std::string(R"({"properties": {"v": {"type": ")") + c.type + "\"}}}";
        EXPECT_EQ(outcome(candidate.c_str(), schema.c_str()).isEmpty(), c.matches) << c.value << " as " << c.type;
    }

    // Two rows guard the conversion of large numbers. 18446744073709551615 and
    // 18446744073709551614 become the same double, so comparing as floating point would call them
    // equal. Likewise -1 turned into an unsigned 64-bit number would equal the larger of them.
    struct Equality {
        const char* a;
        const char* b;
        bool equal;
    } equalities[] = {
        {"1", "1.0", true},
        {"0", "-0.0", true},
        {"true", "1", false},
        {"false", "0", false},
        {"true", "true", true},
        {"null", "null", true},
        {"\"é\"", "\"e\\u0301\"", false}, // texts by their exact characters
        {"\"a/b\"", "\"a\\/b\"", true},
        {R"({"a": 1, "b": [2]})", R"({"b": [2.0], "a": 1})", true},
        {R"({"a": 1})", R"({"a": 1, "b": null})", false},
        {"[1, 2]", "[2, 1]", false},
        {"18446744073709551615", "18446744073709551614", false},
        {"9223372036854775807", "9223372036854775807", true},
        {"-1", "18446744073709551615", false},
    };
    for (const auto& c : equalities) {
        // Takes bare values such as 1 or "x", which the reader behind validate refuses at the top
        // level.
        const auto a = json::Value::parse(c.a);
        const auto b = json::Value::parse(c.b);
        EXPECT_EQ(MorningContract::sameValue(a, b), c.equal) << c.a << " and " << c.b;
        // Asked in both directions, because the two sides may be held as different number kinds
        // and the answer must not depend on which comes first.
        EXPECT_EQ(MorningContract::sameValue(b, a), c.equal) << c.b << " and " << c.a;
    }

    // The same equality under `enum`, `const` and `uniqueItems`.
    EXPECT_EQ(outcome(R"({"v": 1.0})", R"({"properties": {"v": {"const": 1}}})"), QString());
    // The list holds the number 1 and the text "true", and the truth value equals neither.
    EXPECT_EQ(outcome(R"({"v": true})", R"({"properties": {"v": {"enum": [1, "true"]}}})"), mismatchAt("$.v"));
    EXPECT_EQ(outcome(R"({"v": 1})", R"({"properties": {"v": {"enum": [true]}}})"), mismatchAt("$.v"));
    // A const of null is a rule like any other and must not be taken for an absent one. This row
    // shows that null meets it, the next that 0 does not.
    EXPECT_EQ(outcome(R"({"v": null})", R"({"properties": {"v": {"const": null}}})"), QString());
    EXPECT_EQ(outcome(R"({"v": 0})", R"({"properties": {"v": {"const": null}}})"), mismatchAt("$.v"));
    // An empty enum allows no value at all; it is not skipped as if it set no rule.
    EXPECT_EQ(outcome(R"({"v": "x"})", R"({"properties": {"v": {"enum": []}}})"), mismatchAt("$.v"));
    // A number, a truth value and a text are three different entries, though all three could be
    // read as one.
    EXPECT_EQ(outcome(R"({"v": [1, true, "1"]})", R"({"properties": {"v": {"uniqueItems": true}}})"), QString());
    // 1 and 1.0 are equal, so the first and third entries repeat each other even though they are
    // spelled differently.
    EXPECT_EQ(outcome(R"({"v": [1, 2, 1.0]})", R"({"properties": {"v": {"uniqueItems": true}}})"), mismatchAt("$.v"));
    // Member order does not count in the comparison, so these two objects are the same entry
    // twice. The failure is given at the list, not at the repeated entry.
    EXPECT_EQ(outcome(R"({"v": [{"a": 1, "b": 2}, {"b": 2, "a": 1}]})", R"({"properties": {"v": {"uniqueItems": true}}})"),
              mismatchAt("$.v"));
    // Bounds read a truth value as 1 or 0.
    EXPECT_EQ(outcome(R"({"v": true})", R"({"properties": {"v": {"minimum": 1, "maximum": 1}}})"), QString());
    // Read as 1, the value lies above 0.5.
    EXPECT_EQ(outcome(R"({"v": true})", R"({"properties": {"v": {"maximum": 0.5}}})"), mismatchAt("$.v"));
}

TEST(MorningContract, CountsAndBoundsOfObjectsArraysTextsAndNumbers)
{
    // 👨‍👩‍👧: one user-perceived character of five scalar values.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // A keyword whose own value has the wrong shape sets no rule, and the walk goes on:
    // maxProperties of 1.5 is ignored while 2.0 counts as 2. The same goes for a whole property
    // map with one bad entry, so the type asked of "a" beside a broken "b" is not applied. Text
    // length counts scalar values: the family below is 18 bytes and 8 UTF-16 units, and its length
    // is 5.
    struct Case {
        // Owned text here, because the rows with the family are joined from pieces and a plain
        // pointer to the result would dangle.
        std::string candidate;
        const char* schema;
        QString expected;
    } cases[] = {
        {R"({"a": 1, "b": 2})", R"({"properties": {"a": {}}, "additionalProperties": false})", mismatchAt("$")},
        {R"({"a": 1})", R"({"properties": {"a": {}}, "additionalProperties": false})", QString()},
        {R"({"a": 1, "b": 2})", R"({"properties": {"a": {}}, "additionalProperties": {}})", QString()},
        // A property map with a non-object value is no map: every member is additional.
        {R"({"a": 1})", R"({"properties": {"a": {}, "b": true}, "additionalProperties": false})", mismatchAt("$")},
        {R"({"a": "x"})", R"({"properties": {"a": {"type": "number"}, "b": 1}})", QString()},
        {R"({"a": 1, "b": 2})", R"({"maxProperties": 1})", mismatchAt("$")},
        {R"({"a": 1, "b": 2})", R"({"maxProperties": 2.0})", QString()},
        {R"({"a": 1, "b": 2})", R"({"maxProperties": 1.5})", QString()},   // not an integer: ignored
        {R"({"a": 1})", R"({"required": "b"})", QString()},                // not a list: ignored
        {R"({"a": 1})", R"({"required": ["b", 3]})", QString()},           // not all names: ignored
        {R"({"v": [1, 2]})", R"({"properties": {"v": {"minItems": 3}}})", mismatchAt("$.v")},
        {R"({"v": [1, 2]})", R"({"properties": {"v": {"maxItems": 1}}})", mismatchAt("$.v")},
        {R"({"v": [1, 2]})", R"({"properties": {"v": {"minItems": 2, "maxItems": 2}}})", QString()},
        {R"({"v": [1, "x"]})", R"({"properties": {"v": {"items": [{"type": "number"}]}}})", QString()}, // an items list is ignored
        {R"({"v": [1, "x"]})", R"({"properties": {"v": {"type": ["number"]}}})", QString()},           // a type list is ignored
        {"{\"v\": \"" + family + "\"}", R"({"properties": {"v": {"maxLength": 1}}})", mismatchAt("$.v")},
        {"{\"v\": \"" + family + "\"}", R"({"properties": {"v": {"minLength": 5, "maxLength": 5}}})", QString()},
        {R"({"v": "\ud83d\ude00"})", R"({"properties": {"v": {"maxLength": 1}}})", QString()},       // one scalar, two UTF-16 units
        {R"({"v": ""})", R"({"properties": {"v": {"minLength": 1}}})", mismatchAt("$.v")},
        {R"({"v": 3})", R"({"properties": {"v": {"minimum": 3, "maximum": 3.0}}})", QString()},
        {R"({"v": 2.999})", R"({"properties": {"v": {"minimum": 3}}})", mismatchAt("$.v")},
        {R"({"v": 3.001})", R"({"properties": {"v": {"maximum": 3}}})", mismatchAt("$.v")},
        {R"({"v": "3"})", R"({"properties": {"v": {"maximum": 1, "minLength": 2}}})", mismatchAt("$.v")},
        {R"({"v": 5})", R"({"properties": {"v": {"minLength": 2, "pattern": "x", "format": "date"}}})", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.candidate.c_str(), c.schema), c.expected) << c.candidate << " against " << c.schema;
}

// A pattern may match anywhere in the text, so "[0-9]+" is found in "run-42", and the anchored
// form of it is not.
TEST(MorningContract, PatternsAreSearchedUnanchoredAndAnInvalidOneNeverMatches)
{
    // A pattern that does not compile fails the text it guards instead of being skipped, so a
    // broken schema cannot let values through. In the last row the accented letter counts as one
    // of five letters.
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"run-42", "[0-9]+", true},
        {"run-42", "^[0-9]+$", false},
        {"abc", "^abc$", true},
        {"ABC", "(?i)^abc$", true},
        {"abc", "(", false},
        {"abc", "[", false},
        {"naïve", "\\p{L}{5}", true},
    };
    for (const auto& c : cases) {
        const std::string candidate = std::string("{\"v\": \"") + c.text + "\"}";
        // Built as a value and written out by the library, so the backslash in a pattern is
        // escaped correctly. The candidate is joined by hand, which works because none of these
        // texts contains a quote or a backslash.
        const json::Value schema = {{"properties", {{"v", {{"pattern", c.pattern}}}}}};
        EXPECT_EQ(outcome(MorningContract::validate(QByteArray::fromStdString(candidate), bytesOf(schema))).isEmpty(), c.matches)
            << c.pattern << " over " << c.text;
    }
}

// The nested repetition can split the run of letters in a huge number of ways, and the "!" at the
// end rules out every one of them. The check has to come back with a failure at the value, not
// keep searching or report some other kind of error.
TEST(MorningContract, ABacktrackingPatternOverALongTextRunsOutOfTimeAsNoMatch)
{
    // 98,284 letters and the "!" make 98,285 characters; with the 8 bytes of the object around
    // them that is 98,293, just inside the budget. A longer text would be refused for its size and
    // never reach the pattern.
    const std::string text = std::string(MorningContract::replyBudget - 20, 'a') + "!";
    const json::Value candidate = {{"v", text}};
    const json::Value schema = {{"properties", {{"v", {{"pattern", "^(a+)+$"}}}}}};
    EXPECT_EQ(outcome(MorningContract::validate(bytesOf(candidate), bytesOf(schema))), mismatchAt("$.v"));
}

// An unknown format name fails the text, so a misspelt one in a schema shows up at once. Names are
// compared with their case: "DATE" is not "date".
TEST(MorningContract, FormatsAreTheFourKnownOnesAndAnyOtherNameFailsEveryText)
{
    // Dates are checked against the calendar, so 29 February 2024 passes and the 30th does not,
    // and the digits have to be padded. A uuid is taken in either case but only in the plain
    // hyphenated form: the row without its first hyphen still has 36 characters and is refused. A
    // uri needs a scheme, which rules out "example.com".
    struct Case {
        const char* format;
        const char* text;
        bool matches;
    } cases[] = {
        {"date-time", "2025-01-06T07:30:00Z", true},
        {"date-time", "2025-01-06T08:30:00+01:00", true},
        {"date-time", "2025-01-06T07:30:00.125Z", true}, // the fractional form is tried next
        {"date-time", "2025-01-06T07:30Z", false},
        {"date-time", "2025-01-06 07:30:00Z", false},
        {"date-time", "2025-01-06T07:30:00", false},
        {"date", "2024-02-29", true},
        {"date", "2024-02-30", false},
        {"date", "2024-04-31", false},
        {"date", "2024-2-3", false},
        {"date", "2024-02-03T00:00:00Z", false},
        {"date", "24-02-03", false},
        {"uuid", "6F1C2B7A-3D4E-4F50-8A61-72B3C4D5E6F7", true},
        {"uuid", "6f1c2b7a-3d4e-4f50-8a61-72b3c4d5e6f7", true},
        {"uuid", "00000000-0000-0000-0000-000000000000", true},
        {"uuid", "{6F1C2B7A-3D4E-4F50-8A61-72B3C4D5E6F}", false},
        {"uuid", "6F1C2B7A3D4E-4F50-8A61-72B3C4D5E6F7A", false},
        {"uuid", "6F1C2B7A-3D4E-4F50-8A61-72B3C4D5E6G7", false},
        {"uri", "https://example.com/a?b=c", true},
        {"uri", "mailto:ana@example.com", true},
        {"uri", "/relative/path", false},
        {"uri", "example.com", false},
        {"uri", "https://exa mple.com", false},
        {"email", "ana@example.com", false},
        {"DATE", "2024-02-29", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const json::Value candidate = {{"v", c.text}};
        const json::Value schema = {{"properties", {{"v", {{"format", c.format}}}}}};
        EXPECT_EQ(outcome(MorningContract::validate(bytesOf(candidate), bytesOf(schema))).isEmpty(), c.matches)
            << c.format << ": " << c.text;
    }
}

// A check that turned the text into local midnight and back would depend on where it runs. The
// process zone is set to one where that midnight can be missing.
TEST(MorningContract, AnExactDayIsACalendarDayWhateverTheProcessZone)
{
    // Santiago's clocks went from 24:00 on 7 September 2024 to 01:00, so the
    // 8th had no local midnight; it is still a day.
    const ScopedZone santiago("America/Santiago");
    const json::Value schema = {{"properties", {{"v", {{"format", "date"}}}}}};
    // The first day is the one without a midnight, the second is the day before it, and the third
    // follows the night on which the clocks went back.
    for (const char* day : {"2024-09-08", "2024-09-07", "2024-04-07"}) {
        const json::Value candidate = {{"v", day}};
        EXPECT_EQ(outcome(MorningContract::validate(bytesOf(candidate), bytesOf(schema))), QString()) << day;
    }
}

// The limit guards the recursion. It is counted in levels of the walk, so it ends both deep values
// and schemas that refer to themselves.
TEST(MorningContract, TheWalkStopsWhereDepthThirtyTwoIsReached)
{
    // A schema and a value nested 40 members deep along "a".
    json::Value schema = {{"type", "string"}};
    json::Value value = "leaf";
    // Wraps from the inside out. The right-hand side is built from the old value before the
    // assignment replaces it, so each round adds one level around the leaf.
    for (int level = 0; level < 40; ++level) {
        schema = {{"properties", {{"a", schema}}}};
        value = {{"a", value}};
    }
    std::string path = "$";
    // The failure stands at the level where the limit is reached: "$" followed by 32 times ".a".
    // The leaf, at level 40, is never looked at, although it would satisfy its rule.
    for (int level = 0; level < MorningContract::depthLimit; ++level)
        path += ".a";
    EXPECT_EQ(outcome(MorningContract::validate(bytesOf(value), bytesOf(schema))), mismatchAt(path.c_str()));

    // 31 levels below the root are walked in full.
    json::Value shallowSchema = {{"type", "string"}};
    json::Value shallowValue = "leaf";
    // The leaf now lies at level 31, one short of the limit, and its type is checked as usual.
    for (int level = 0; level < 31; ++level) {
        shallowSchema = {{"properties", {{"a", shallowSchema}}}};
        shallowValue = {{"a", shallowValue}};
    }
    EXPECT_EQ(outcome(MorningContract::validate(bytesOf(shallowValue), bytesOf(shallowSchema))), QString());

    // A reference to itself counts its levels too, so it ends.
    EXPECT_EQ(outcome(R"({"a": 1})", R"({"$defs": {"loop": {"$ref": "#/$defs/loop"}}, "$ref": "#/$defs/loop"})"), mismatchAt("$"));
}

// ---- The shipped schema -------------------------------------------------------

TEST(MorningContract, TheShippedSchemaIsReadOnceAndFitsItsBudget)
{
    const auto& document = MorningContract::schemaDocument();
    ASSERT_TRUE(document) << document.error().sentence.toStdString();
    EXPECT_LE(document->size(), MorningContract::schemaBudget);
    // Compares addresses: the second call has to return the same object, so the document is not
    // read again and references into it stay good.
    EXPECT_EQ(&MorningContract::schemaDocument(), &document);
    // The length is passed along, so the view covers the whole document and does not depend on a
    // closing zero byte.
    const auto parsed = json::parse(std::string_view(document->constData(), std::size_t(document->size())));
    ASSERT_TRUE(parsed);
    // A schema that is not an object would make every validation answer that the contract is
    // unavailable.
    EXPECT_TRUE(parsed->is_object());
}

namespace {

// A misspelt keyword would be ignored without a word, so every key of every
// subschema is one the check reads, or an annotation.
void expectOnlyKnownKeywords(const json::Value& schema, const std::string& where)
{
    // Has to be kept in step with the keywords the check reads. "title" and "description" are the
    // annotations; they set no rule and are harmless to skip.
    static const std::set<std::string> known{"$ref", "$defs", "anyOf", "allOf", "if", "then", "enum", "const", "type", "properties",
                                             "required", "additionalProperties", "maxProperties", "minItems", "maxItems",
                                             "uniqueItems", "items", "minLength", "maxLength", "pattern", "format", "minimum",
                                             "maximum", "title", "description"};
    // Leaves only this call when it fails, so the neighbouring subschemas are still examined.
    ASSERT_TRUE(schema.is_object()) << where;
    for (const auto& [key, value] : schema.items()) {
        EXPECT_TRUE(known.contains(key)) << key << " at " << where;
        // The keys below these two are names chosen by the schema, such as a member called
        // "section", and not keywords. They are skipped as keys, and the walk goes on into their
        // values.
        if (key == "properties" || key == "$defs") {
            for (const auto& [name, inner] : value.items())
                expectOnlyKnownKeywords(inner, where + "/" + key + "/" + name);
        } else if (key == "anyOf" || key == "allOf") {
            // A list of schemas; the path does not carry the index, so a failure names the list
            // and not the entry.
            for (const auto& inner : value)
                expectOnlyKnownKeywords(inner, where + "/" + key);
        } else if (key == "if" || key == "then" || key == "items") {
            // These hold a single schema. Keywords with plain data, such as "enum" or "required",
            // are not entered, as their contents are not schemas.
            expectOnlyKnownKeywords(value, where + "/" + key);
        }
    }
}

} // namespace

TEST(MorningContract, TheShippedSchemaSpellsOnlyKeywordsTheCheckReads)
{
    // The path starts at "#", the root in the notation of references, so a reported place reads
    // like "#/$defs/" and a name.
    expectOnlyKnownKeywords(*json::parse(std::string_view(shippedSchema().constData(), std::size_t(shippedSchema().size()))), "#");
}

TEST(MorningContract, TheShippedSchemaAcceptsACandidateAsWrittenAndAsContractData)
{
    // The fixture leaves optional members out where its records lack them, and the next line
    // repeats the check with those members as null. A schema that allowed only one of the two
    // forms would fail one of these lines.
    EXPECT_EQ(againstShipped(contractFixture()), QString());
    EXPECT_EQ(againstShipped(asContractData(contractFixture())), QString());

    // Contract data is written with escaped slashes; the reader takes them back.
    const QByteArray escaped = QByteArray::fromStdString(*json::serialize(asContractData(contractFixture()),
                                                                          {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped}));
    // Makes sure the text really holds escaped slashes; otherwise the check after it would prove
    // nothing about them. The links in the fixture supply them.
    ASSERT_TRUE(escaped.contains("\\/"));
    EXPECT_EQ(outcome(MorningContract::validate(escaped, shippedSchema())), QString());

    // Through the reply gate first, fenced as an assistant writes it, then
    // decoded, and checked again as the decoded candidate's contract data.
    const auto reply = MorningContract::responseData(QStringLiteral("```json\n%1\n```").arg(QString::fromUtf8(fixtureCandidate)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(outcome(MorningContract::validate(*reply, shippedSchema())), QString());
    // From here the path is the one a reply takes: gate, first check, decoding, writing out as
    // contract data, second check. Each step uses the result of the one before it, so the
    // assertions between them stop at the first that fails.
    const auto decoded = MorningCandidate::decode(*reply);
    ASSERT_TRUE(decoded);
    const auto data = decoded->contractData();
    ASSERT_TRUE(data);
    EXPECT_EQ(outcome(MorningContract::validate(*data, shippedSchema())), QString());
}

// Each case breaks the valid fixture in one place and names where the failure has to appear. A
// missing or surplus member is reported at the record that holds it, a wrong value at the value
// itself.
TEST(MorningContract, TheShippedSchemaRefusesMissingMembersWrongKindsAndUnknownValues)
{
    // A plain function pointer is enough, as none of the lambdas captures anything. The fixture
    // has nine members at its root, so "summary" is the tenth. Several rows break a rule between
    // two members: a meeting needs its occurrence, a compact item its text, a retraction its
    // reason, and an active claim may not name a successor.
    struct Case {
        const char* name;
        void (*change)(json::Value&);
        const char* path;
    } cases[] = {
        {"no coverage", [](json::Value& c) { c.erase("coverage"); }, "$"},
        {"a tenth member", [](json::Value& c) { c["summary"] = "x"; }, "$"},
        {"schema version 2", [](json::Value& c) { c["schema_version"] = 2; }, "$.schema_version"},
        {"another kind", [](json::Value& c) { c["kind"] = "brief"; }, "$.kind"},
        {"a numeric run id", [](json::Value& c) { c["run"]["run_id"] = 7; }, "$.run.run_id"},
        {"a run without extensions", [](json::Value& c) { c["run"].erase("extensions"); }, "$.run"},
        {"null run extensions", [](json::Value& c) { c["run"]["extensions"] = nullptr; }, "$.run.extensions"},
        {"an unknown section", [](json::Value& c) { c["items"][1]["section"] = "weather"; }, "$.items[1].section"},
        {"an unknown intent", [](json::Value& c) { c["items"][0]["intent"] = "Act"; }, "$.items[0].intent"},
        {"a meeting without occurrence", [](json::Value& c) { c["items"][2].erase("meeting_occurrence_id"); }, "$.items[2]"},
        {"compact without text", [](json::Value& c) { c["items"][0]["compact_text"] = nullptr; }, "$.items[0].compact_text"},
        {"a compact flag as text", [](json::Value& c) { c["items"][1]["include_in_compact"] = "false"; }, "$.items[1].include_in_compact"},
        {"an unknown lifecycle", [](json::Value& c) { c["claims"][0]["lifecycle"] = "draft"; }, "$.claims[0].lifecycle"},
        {"revision zero", [](json::Value& c) { c["claims"][0]["revision"] = 0; }, "$.claims[0].revision"},
        {"a fractional revision", [](json::Value& c) { c["claims"][0]["revision"] = 1.5; }, "$.claims[0].revision"},
        {"a claim without sources", [](json::Value& c) { c["claims"][0]["source_ids"] = json::Value::array(); }, "$.claims[0].source_ids"},
        {"an unknown evidence status", [](json::Value& c) { c["claims"][1]["evidence_status"] = "likely"; }, "$.claims[1].evidence_status"},
        {"an unknown work state", [](json::Value& c) { c["claims"][1]["work_state"] = "done"; }, "$.claims[1].work_state"},
        {"an unknown precision", [](json::Value& c) { c["claims"][1]["date"]["precision"] = "week"; }, "$.claims[1].date.precision"},
        {"31 April", [](json::Value& c) { c["claims"][0]["date"]["exact_value"] = "2025-04-31"; }, "$.claims[0].date.exact_value"},
        {"an approximate exact value", [](json::Value& c) { c["claims"][1]["date"]["exact_value"] = "2025-01-09"; }, "$.claims[1].date.exact_value"},
        {"an active replacement", [](json::Value& c) { c["claims"][0]["superseded_by"] = "x"; }, "$.claims[0].superseded_by"},
        {"a retraction without reason", [](json::Value& c) { c["claims"][0]["lifecycle"] = "retracted"; }, "$.claims[0]"},
        {"an upper-case fingerprint", [](json::Value& c) { c["sources"][0]["fingerprint"] = "971C570D88890CEF6AD48FD1CC64629CB015A657271659F115ADB13589D0BBBC"; }, "$.sources[0].fingerprint"},
        {"a numeric timestamp", [](json::Value& c) { c["sources"][1]["first_observed_at"] = 5; }, "$.sources[1].first_observed_at"},
        {"a source without evidence", [](json::Value& c) { c["sources"][1]["evidence_text"] = ""; }, "$.sources[1].evidence_text"},
        {"a numeric link", [](json::Value& c) { c["sources"][0]["url"] = 1; }, "$.sources[0].url"},
        {"a member a source does not have", [](json::Value& c) { c["sources"][0]["author"] = "Ana"; }, "$.sources[0]"},
        {"a repeated active revision", [](json::Value& c) { c["context"]["active_claim_revision_ids"].push_back("budget-r1"); }, "$.context.active_claim_revision_ids"},
        {"an unknown coverage status", [](json::Value& c) { c["coverage"][0]["status"] = "done"; }, "$.coverage[0].status"},
        {"a coverage time without zone", [](json::Value& c) { c["coverage"][0]["checked_at"] = "2025-01-06T07:20:00"; }, "$.coverage[0].checked_at"},
        {"extensions as a list", [](json::Value& c) { c["extensions"] = json::Value::array(); }, "$.extensions"},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case. Only one thing is wrong in it, so the path cannot come
        // from the change of an earlier case.
        json::Value candidate = contractFixture();
        c.change(candidate);
        EXPECT_EQ(againstShipped(candidate), mismatchAt(c.path)) << c.name;
    }
}

// The counterpart to the refusals above: forms that look doubtful and have to pass. It keeps the
// schema from being tightened beyond what the records allow.
TEST(MorningContract, TheShippedSchemaAcceptsTheOptionalFormsTheRecordsAllow)
{
    struct Case {
        const char* name;
        void (*change)(json::Value&);
    } cases[] = {
        {"a retraction with its reason", [](json::Value& c) {
             // The reason has to come with the new lifecycle, as the retraction on its own is
             // refused in the test before.
             c["claims"][0]["lifecycle"] = "retracted";
             c["claims"][0]["lifecycle_reason"] = "Cancelled by Ana.";
         }},
        {"a supersession", [](json::Value& c) {
             c["claims"][0]["lifecycle"] = "superseded";
             // A successor is allowed here because the claim is no longer active; on an active
             // claim the same member is refused.
             c["claims"][0]["superseded_by"] = "launch-review-r2";
         }},
        {"an exact instant of any form", [](json::Value& c) {
             // Replaces the whole date. For this precision the exact value may be any text,
             // whereas an exact day is held to the calendar.
             c["claims"][0]["date"] = {{"kind", "due"}, {"precision", "exact_instant"}, {"exact_value", "Thursday 10:00"}};
         }},
        {"an occurrence outside meetings", [](json::Value& c) { c["items"][1]["meeting_occurrence_id"] = "occurrence-7"; }},
        {"a comparison cut-off of any text", [](json::Value& c) { c["run"]["comparison_cutoff"] = "yesterday"; }},
        {"a fractional-free offset", [](json::Value& c) { c["run"]["generated_at"] = "2025-01-06T08:31:10+01:00"; }},
        {"extensions of any values", [](json::Value& c) { c["items"][0]["extensions"] = {{"a", {{"b", json::Value::array({1.5, false})}}}}; }},
        {"empty lists", [](json::Value& c) {
             // Coverage may be empty but not absent, and a claim's list of sources, by contrast,
             // may not be empty.
             c["coverage"] = json::Value::array();
             c["sources"][1]["limitations"] = json::Value::array();
         }},
    };
    for (const auto& c : cases) {
        json::Value candidate = contractFixture();
        c.change(candidate);
        EXPECT_EQ(againstShipped(candidate), QString()) << c.name;
        // The same change with the remaining optional members spelled as null, so the conditions
        // between members are also tried against null and not just against absence.
        EXPECT_EQ(againstShipped(asContractData(candidate)), QString()) << c.name << " as contract data";
    }
}

TEST(MorningContract, TheShippedSchemaAcceptsTheSharedFixtureAsWrittenAndAsContractData)
{
    // The fixture shared with the other morning tests, here as a typed record instead of text. It
    // ties the schema to what the program itself writes.
    auto retracted = tarnwick::testing::morningCandidate();
    retracted.claims[1].lifecycle = QStringLiteral("retracted");
    retracted.claims[1].lifecycle_reason = QStringLiteral("Closed early.");
    // The day and its precision change together: without an exact value the precision becomes
    // "unknown", so the date stays consistent in itself.
    retracted.claims[1].date.exact_value = std::nullopt;
    retracted.claims[1].date.precision = QStringLiteral("unknown");
    for (const auto& candidate : {tarnwick::testing::morningCandidate(), retracted}) {
        // The first of two ways to write a candidate. Both outputs have to satisfy the schema, for
        // the plain and for the retracted candidate.
        const auto written = MorningCandidate::encode(candidate);
        ASSERT_TRUE(written);
        EXPECT_EQ(outcome(MorningContract::validate(QByteArray::fromStdString(*written), shippedSchema())), QString());
        const auto data = candidate.contractData();
        ASSERT_TRUE(data);
        // Shows that contract data spells an absent link as null. Without this the last check
        // could pass on a form that merely left the member out.
        ASSERT_TRUE(data->contains("\"url\":null"));
        EXPECT_EQ(outcome(MorningContract::validate(*data, shippedSchema())), QString());
    }
}
