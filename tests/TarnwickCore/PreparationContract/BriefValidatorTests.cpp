/*
 * Checks the validator that turns an assistant's answer into a brief, given the request, the
 * reviewed profile and the ledger of what the runtime stream showed. An answer that breaks the
 * contract is refused. One that keeps it but lacks observed evidence is accepted with its coverage
 * and action status lowered and limitations added. The tests start from one fully backed answer
 * and matching inputs, then edit a single aspect. Later tests add a compiled plan with saved
 * history, which must be bound to the same profile and workspace.
 */
#include "PreparationContract/BriefValidator.h"
#include "PreparationContract/PromptCompiler.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const Instant now = Instant::fromUnixSeconds(1741060800); // 2025-03-04T04:00:00Z
const QString plan = QStringLiteral("https://docs.example.com/plan");
const QString unobservedSentence =
    QStringLiteral("Some source links were supplied by the assistant and were not observed in the runtime stream.");
const QString afterMeetingSentence = QStringLiteral("A context record is dated after the selected meeting; review its relevance.");
const QString loweredSentence = QStringLiteral("Action status lacks observed evidence; confirm it in the source record.");
const QString eventOnlySentence = QStringLiteral("Only event input was observed. This is a draft, not a history-backed brief.");
const QString artifactSentence = QStringLiteral("Prior generated history is not independent evidence.");

// The only source policy is for drive, with docs.example.com as its host. Links under another
// source or host are therefore refused unless a test adds a policy.
ContextProfile reviewedProfile()
{
    ContextProfile profile;
    profile.provider = PrepAssistant::claude;
    profile.accountBinding = QStringLiteral("ana@example.com");
    profile.fingerprint = QStringLiteral("fp-1");
    profile.model = QStringLiteral("sonnet");
    profile.sources = {SourcePolicy{QStringLiteral("drive"), QStringLiteral("server"), {QStringLiteral("read")}, QStringLiteral("fp"), true, true, false,
                                    {QStringLiteral("docs.example.com")}}};
    return profile;
}

PrepRequest requestFor(const ContextProfile& profile)
{
    Event event;
    event.id = QStringLiteral("occ-1");
    event.title = QStringLiteral("Roadmap review");
    event.start = Instant::fromUnixSeconds(1741078800); // 2025-03-04T09:00:00Z
    event.end = event.start + 1800;
    auto request = PrepRequest::build(event, profile, now, QTimeZone("Europe/Berlin"));
    // The same moment as event.start, 09:00Z, written with its offset. The tests on late records
    // compare against this moment.
    request.meeting.start = QStringLiteral("2025-03-04T10:00:00+01:00");
    // Permitted is not the same as observed: these local sources may be cited, but the ledger
    // below does not list them, so citing them is not evidence by itself.
    request.allowed_source_ids += {QStringLiteral("local-context"), QStringLiteral("local-notes"), QStringLiteral("local-actions"),
                                   QStringLiteral("local-history")};
    request.participation = Participation::contributor;
    return request;
}

EvidenceLedger ledger()
{
    EvidenceLedger evidence;
    evidence.observedURLs = {plan};
    evidence.observedSourceIDs = {QStringLiteral("calendar"), QStringLiteral("drive")};
    return evidence;
}

// A context-backed answer whose every claim the ledger backs.
json::Value answer()
{
    // Tests edit this by position: sources[0] is "doc" and sources[1] is "event", and the single
    // action and context item rest on "doc". Parsing anew on each call keeps one test's edits out
    // of the next.
    return *json::parse(R"({"schema_version":"tarnwick.prep.brief.v1","coverage":"context_backed",
      "summary":{"text":"Roadmap review of the launch.","kind":"suggested","source_ids":["event"]},
      "context":[{"text":"Budget approved","kind":"recorded","source_ids":["doc"]}],
      "actions":[{"text":"Send deck","owner":"Ana","status":"open","recorded_at":"2025-03-01","source_ids":["doc"]}],
      "talking_points":[{"text":"Scope","kind":"suggested","source_ids":["event"]}],
      "questions":[{"text":"Who signs off?","kind":"unknown","source_ids":[]}],
      "limitations":[],
      "sources":[{"id":"doc","source_id":"drive","title":"Plan","url":"https://docs.example.com/plan","record_date":"2025-03-01"},
                 {"id":"event","source_id":"calendar","title":"Roadmap review","url":null,"record_date":null}]})");
}

// Members are initialised in the order declared, so profile must stay ahead of request, which is
// built from it. Changing the profile afterwards leaves the request as it was.
struct Inputs {
    ContextProfile profile = reviewedProfile();
    PrepRequest request = requestFor(profile);
    EvidenceLedger evidence = ledger();
};

// Passes the bytes on untouched, for tests of size and syntax. The overload below serialises a
// value first and then comes through here.
Result<ValidatedBrief, BriefValidationError> validate(const std::string& bytes, const Inputs& in = {})
{
    return BriefValidator::validate(bytes, in.request, in.profile, in.evidence, now, QStringLiteral("key-1"), QStringLiteral("session-1"));
}

Result<ValidatedBrief, BriefValidationError> validate(const json::Value& value, const Inputs& in = {})
{
    return validate(*json::serialize(value), in);
}

// Matches the malformed failure exactly: an overflow or a decode error also fails validation but
// gives false here.
bool isMalformed(const Result<ValidatedBrief, BriefValidationError>& result)
{
    return !result && result.error().error == std::variant<AgentPrepFailure, json::DecodeError>(AgentPrepFailure::malformed);
}

// Writes url and record_date even when they are null, because the contract refuses a source in
// which either key is missing.
json::Value source(const char* id, const char* sourceID, const json::Value& url, const json::Value& recordDate = nullptr)
{
    return {{"id", id}, {"source_id", sourceID}, {"title", "T"}, {"url", url}, {"record_date", recordDate}};
}

// Builds single-letter words with one space between them, so words(3) is "w w w".
std::string words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? "w" : " w";
    return text;
}

} // namespace

TEST(BriefValidator, AcceptsABackedAnswerAsWritten)
{
    const auto brief = validate(answer());
    ASSERT_TRUE(brief);
    EXPECT_EQ(brief->candidate, *json::fromValue<BriefCandidate>(answer()));
    EXPECT_EQ(brief->coverage, QStringLiteral("context_backed"));
    // Both are observed: "doc" because its link and its source drive are in the ledger, "event"
    // because calendar is.
    EXPECT_EQ(brief->observedCitationIDs, (std::set<QString>{QStringLiteral("doc"), QStringLiteral("event")}));
    EXPECT_TRUE(brief->limitations.isEmpty());
    EXPECT_EQ(brief->evidence, ledger());
    EXPECT_EQ(brief->participation, Participation::contributor);
    EXPECT_EQ(brief->provider, PrepAssistant::claude);
    EXPECT_EQ(brief->model, QStringLiteral("sonnet"));
    EXPECT_EQ(brief->sessionID, QStringLiteral("session-1"));
    EXPECT_EQ(brief->cacheKey, QStringLiteral("key-1"));
    EXPECT_EQ(brief->generatedAt, now);
    // 604800 seconds are seven days of 86400.
    EXPECT_EQ(brief->expiresAt, now + 604800);

    Inputs runtimeDefault;
    runtimeDefault.profile.model.clear();
    EXPECT_EQ(validate(answer(), runtimeDefault)->model, QStringLiteral("Runtime default"));
}

TEST(BriefValidator, SizeIsCheckedBeforeTheAnswerIsRead)
{
    std::string exact = *json::serialize(answer());
    // Pads with spaces up to the exact limit, since JSON allows trailing whitespace. This relies
    // on the answer being shorter than the limit, as resize would otherwise cut it.
    exact.resize(std::size_t(BriefValidator::maximumAnswerBytes), ' ');
    EXPECT_TRUE(validate(exact));

    // One byte over, and not JSON either. Getting overflow rather than a syntax error shows that
    // the size is checked first.
    const auto over = validate(std::string(std::size_t(BriefValidator::maximumAnswerBytes) + 1, 'x'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().error, (std::variant<AgentPrepFailure, json::DecodeError>(AgentPrepFailure::overflow)));
}

TEST(BriefValidator, ABareValueFailsWithTheReadersErrorAndADecodingErrorPassesOn)
{
    // The first three are valid JSON but bare values, and they are reported as syntax errors just
    // like the broken and the empty text. A top-level array is treated differently: it counts as
    // malformed.
    for (const char* bytes : {"42", "\"brief\"", "null", "{", ""}) {
        const auto result = validate(std::string(bytes));
        ASSERT_FALSE(result) << bytes;
        const auto* error = std::get_if<json::DecodeError>(&result.error().error);
        ASSERT_NE(error, nullptr) << bytes;
        EXPECT_EQ(error->kind, json::DecodeError::Kind::Syntax) << bytes;
    }

    auto numberText = answer();
    // A value of the wrong type passes the decoder's own error on, with the path to the field,
    // whereas a missing key is reported as malformed.
    numberText["context"][0]["text"] = 7;
    const auto result = validate(numberText);
    ASSERT_FALSE(result);
    const auto* error = std::get_if<json::DecodeError>(&result.error().error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->path, "context[0].text");
}

TEST(BriefValidator, RefusesEveryBreakOfTheContractAsMalformed)
{
    using Edit = std::function<void(json::Value&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool passes;
    };
    const std::string longest(2048, 'a');
    // Each letter takes two bytes in UTF-8, so 1024 letters make 2048 bytes and 1025 make 2050.
    // This shows that the text limit counts bytes and not letters.
    const auto twoByteLetters = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\u00e9";
        return text;
    };
    // Passing rows sit beside failing ones to pin a limit from both sides. The answer has two
    // sources, so nine more make the allowed eleven and ten more make twelve. Source ids are
    // limited in characters, unlike texts: 128 characters beyond the basic plane take 512 bytes in
    // UTF-8 and still pass. Limitations may be empty or hold markup, which other texts may not,
    // but they share the limit of 2048 bytes.
    const Case cases[] = {
        {"top-level array", [](json::Value& a) { a = json::Value::array({a}); }, false},
        {"extra key holding null", [](json::Value& a) { a["extra"] = nullptr; }, false},
        {"no limitations key", [](json::Value& a) { a.erase("limitations"); }, false},
        {"other schema", [](json::Value& a) { a["schema_version"] = "tarnwick.prep.brief.v2"; }, false},
        {"other coverage", [](json::Value& a) { a["coverage"] = "full"; }, false},
        {"six context items", [](json::Value& a) { a["context"] = json::Value::array(); for (int i = 0; i < 6; ++i) a["context"].push_back(a["talking_points"][0]); }, false},
        {"five context items", [](json::Value& a) { a["context"] = json::Value::array(); for (int i = 0; i < 5; ++i) a["context"].push_back(a["talking_points"][0]); }, true},
        {"eleven limitations", [](json::Value& a) { a["limitations"] = json::Value(std::vector<std::string>(11, "x")); }, false},
        {"twelve sources", [](json::Value& a) { for (int i = 0; i < 10; ++i) a["sources"].push_back(source(("s" + std::to_string(i)).c_str(), "calendar", nullptr)); }, false},
        {"eleven sources", [](json::Value& a) { for (int i = 0; i < 9; ++i) a["sources"].push_back(source(("s" + std::to_string(i)).c_str(), "calendar", nullptr)); }, true},
        {"repeated source id", [](json::Value& a) { a["sources"].push_back(source("doc", "calendar", nullptr)); }, false},
        {"owner missing", [](json::Value& a) { a["actions"][0].erase("owner"); }, false},
        {"owner null", [](json::Value& a) { a["actions"][0]["owner"] = nullptr; }, true},
        {"recorded_at missing", [](json::Value& a) { a["actions"][0].erase("recorded_at"); }, false},
        {"url missing", [](json::Value& a) { a["sources"][1].erase("url"); }, false},
        {"record_date missing", [](json::Value& a) { a["sources"][1].erase("record_date"); }, false},
        {"extra key in summary", [](json::Value& a) { a["summary"]["note"] = nullptr; }, false},
        {"text of 2048 bytes", [&](json::Value& a) { a["summary"]["text"] = longest; }, true},
        {"text of 2049 bytes", [&](json::Value& a) { a["summary"]["text"] = longest + "a"; }, false},
        {"text of 2048 bytes in two-byte letters", [&](json::Value& a) { a["summary"]["text"] = twoByteLetters(1024); }, true},
        {"text of 2050 bytes in two-byte letters", [&](json::Value& a) { a["summary"]["text"] = twoByteLetters(1025); }, false},
        {"empty text", [](json::Value& a) { a["questions"][0]["text"] = ""; }, false},
        {"markup", [](json::Value& a) { a["talking_points"][0]["text"] = "a <b>bold</b> point"; }, false},
        {"NUL", [](json::Value& a) { a["talking_points"][0]["text"] = std::string("a\0b", 3); }, false},
        {"image", [](json::Value& a) { a["context"][0]["text"] = "see ![](https://x.example/p.png)"; }, false},
        {"owner with markup", [](json::Value& a) { a["actions"][0]["owner"] = "<Ana>"; }, false},
        {"source title with markup", [](json::Value& a) { a["sources"][0]["title"] = "<Plan>"; }, false},
        {"other kind", [](json::Value& a) { a["summary"]["kind"] = "claimed"; }, false},
        {"recorded citing only the event", [](json::Value& a) { a["context"][0]["source_ids"] = {"event"}; }, true},
        {"recorded citing nothing", [](json::Value& a) { a["context"][0]["source_ids"] = json::Value::array(); }, false},
        {"unknown citation", [](json::Value& a) { a["questions"][0]["source_ids"] = {"nowhere"}; }, false},
        {"twelve citations", [](json::Value& a) { a["summary"]["source_ids"] = json::Value(std::vector<std::string>(12, "event")); }, false},
        {"eleven citations", [](json::Value& a) { a["summary"]["source_ids"] = json::Value(std::vector<std::string>(11, "event")); }, true},
        {"other status", [](json::Value& a) { a["actions"][0]["status"] = "blocked"; }, false},
        {"action citing nothing", [](json::Value& a) { a["actions"][0]["source_ids"] = json::Value::array(); }, false},
        {"recorded_at with offset", [](json::Value& a) { a["actions"][0]["recorded_at"] = "2025-03-01T10:00:00+01:00"; }, true},
        {"recorded_at with fraction", [](json::Value& a) { a["actions"][0]["recorded_at"] = "2025-03-01T10:00:00.5Z"; }, false},
        {"recorded_at not padded", [](json::Value& a) { a["actions"][0]["recorded_at"] = "2025-3-1"; }, false},
        {"recorded_at on no real day", [](json::Value& a) { a["actions"][0]["recorded_at"] = "2025-02-30"; }, false},
        {"record_date with time but no zone", [](json::Value& a) { a["sources"][0]["record_date"] = "2025-03-01T10:00:00"; }, false},
        {"source id of 128 characters", [](json::Value& a) { a["sources"].push_back(source(std::string(128, 'i').c_str(), "calendar", nullptr)); }, true},
        {"source id of 129 characters", [](json::Value& a) { a["sources"].push_back(source(std::string(129, 'i').c_str(), "calendar", nullptr)); }, false},
        {"source id of 128 characters beyond the basic plane", [](json::Value& a) { std::string id; for (int i = 0; i < 128; ++i) id += "\U0001F600"; a["sources"].push_back(source(id.c_str(), "calendar", nullptr)); }, true},
        {"source not permitted", [](json::Value& a) { a["sources"].push_back(source("x", "slack", nullptr)); }, false},
        {"event source of another kind", [](json::Value& a) { a["sources"][1]["source_id"] = "drive"; }, false},
        {"candidate limitation of 2048 bytes, empty, with markup", [&](json::Value& a) { a["limitations"] = {longest, "", "<b>"}; }, true},
        {"candidate limitation of 2049 bytes", [&](json::Value& a) { a["limitations"] = {longest + "a"}; }, false},
    };
    // Edits start from a fresh answer, and a refusal must be the malformed failure, so a decode
    // error would fail the row.
    for (const auto& c : cases) {
        auto edited = answer();
        c.edit(edited);
        const auto result = validate(edited);
        if (c.passes)
            EXPECT_TRUE(result) << c.name;
        else
            EXPECT_TRUE(isMalformed(result)) << c.name;
    }
}

// The limit applies to the sum over the texts: 899 words in the summary and one in a question make
// 900 and pass, while a second question word makes 901 and fails.
TEST(BriefValidator, CitedTextsComeToNineHundredWordsAtMost)
{
    struct Case {
        int summaryWords;
        int questionWords;
        bool passes;
    } cases[] = {{900, 0, true}, {901, 0, false}, {899, 1, true}, {899, 2, false}};
    for (const auto& c : cases) {
        auto edited = answer();
        // The trailing whitespace must not count as a word. With single letters, 901 words and
        // this tail take 1805 bytes, so the 2048-byte text limit cannot be what refuses them.
        edited["summary"]["text"] = words(c.summaryWords) + " \t\n ";
        // Emptied so that only the summary and the question add words. The source titles stay, and
        // as 900 words still pass, they are not counted.
        edited["context"] = edited["talking_points"] = edited["actions"] = json::Value::array();
        edited["questions"] = json::Value::array();
        if (c.questionWords > 0)
            edited["questions"].push_back({{"text", words(c.questionWords)}, {"kind", "suggested"}, {"source_ids", {"event"}}});
        EXPECT_EQ(bool(validate(edited)), c.passes) << c.summaryWords << "+" << c.questionWords;
    }
}

// A link needs a lower-case https scheme, no user name, no port other than 443, and a host equal
// to one in the policy of the source that cites it. Even a capital letter in the host is refused.
TEST(BriefValidator, LinksMustBeSafeAndApprovedForTheirSource)
{
    struct Case {
        const char* url;
        const char* sourceID;
        bool passes;
    } cases[] = {
        {"https://docs.example.com/plan", "drive", true},
        {"https://docs.example.com:443/plan", "drive", true},
        {"https://docs.example.com:8443/plan", "drive", false},
        {"http://docs.example.com/plan", "drive", false},
        {"HTTPS://docs.example.com/plan", "drive", false},
        {"https://ana@docs.example.com/plan", "drive", false},
        {"https://ana:pw@docs.example.com/plan", "drive", false},
        {"https://evil.example.com/plan", "drive", false},
        {"https://Docs.example.com/plan", "drive", false},
        {"https:///plan", "drive", false},
        {"not a link at all", "drive", false},
        {"https://docs.example.com/plan", "calendar", false}, // no policy for the calendar
    };
    // Only acceptance is checked here. Whether an accepted link was also observed is the matter of
    // the next test.
    for (const auto& c : cases) {
        auto edited = answer();
        edited["sources"][0]["url"] = c.url;
        edited["sources"][0]["source_id"] = c.sourceID;
        EXPECT_EQ(bool(validate(edited)), c.passes) << c.url << " " << c.sourceID;
    }

    // A copy of the drive policy under the calendar's ID makes the link that failed in the last
    // row above acceptable, so the refusal came from the lack of a policy.
    Inputs calendarPolicy;
    calendarPolicy.profile.sources.push_back(calendarPolicy.profile.sources[0]);
    calendarPolicy.profile.sources.back().sourceID = QStringLiteral("calendar");
    auto calendarLink = answer();
    calendarLink["sources"][0]["source_id"] = "calendar";
    EXPECT_TRUE(validate(calendarLink, calendarPolicy));
}

TEST(BriefValidator, UnobservedSourcesLowerWhatRestsOnThem)
{
    // The action cites "doc", so changing that source's link decides whether its status still has
    // evidence behind it.
    const auto withLink = [](const char* url, const char* status) {
        auto a = answer();
        a["sources"][0]["url"] = url;
        a["actions"][0]["status"] = status;
        return a;
    };

    // Observed as written: nothing lowered.
    const auto observed = validate(withLink("https://docs.example.com/plan", "open"));
    ASSERT_TRUE(observed);
    EXPECT_EQ(observed->candidate.actions[0].status, QStringLiteral("open"));

    // Same page, other text: not observed.
    const auto unseen = validate(withLink("https://docs.example.com/plan?x=1", "done"));
    ASSERT_TRUE(unseen);
    // The answer claimed context_backed and "done", and neither holds once "doc" is unobserved.
    // The brief is still accepted, with "partial", "unknown" and one sentence for each reason, in
    // sorted order.
    EXPECT_EQ(unseen->coverage, QStringLiteral("partial"));
    EXPECT_EQ(unseen->candidate.actions[0].status, QStringLiteral("unknown"));
    EXPECT_EQ(unseen->observedCitationIDs, std::set<QString>{QStringLiteral("event")});
    EXPECT_EQ(unseen->limitations, (QStringList{loweredSentence, unobservedSentence}));

    // Already unknown: no word about a lowered status.
    const auto alreadyUnknown = validate(withLink("https://docs.example.com/plan?x=1", "unknown"));
    EXPECT_EQ(alreadyUnknown->limitations, QStringList{unobservedSentence});

    // The link seen, but never its source in the stream.
    Inputs sourceUnseen;
    // Drive is left out while the plan link stays in the ledger, so a linked source needs both its
    // link and its source ID observed.
    sourceUnseen.evidence.observedSourceIDs = {QStringLiteral("calendar"), QStringLiteral("local-context")};
    EXPECT_EQ(validate(answer(), sourceUnseen)->observedCitationIDs, std::set<QString>{QStringLiteral("event")});

    // An unavailable source makes the brief partial however well the rest is backed.
    Inputs unavailable;
    // The answer does not cite this source, and its own citations are all observed. The ledger
    // entry alone lowers the coverage.
    unavailable.evidence.unavailable = {QStringLiteral("wiki")};
    const auto partial = validate(answer(), unavailable);
    EXPECT_EQ(partial->coverage, QStringLiteral("partial"));
    EXPECT_EQ(partial->limitations,
              QStringList{QStringLiteral("Some approved sources were unavailable or denied; they were not successfully searched.")});

    // Local context counts only when the stream saw it.
    auto local = answer();
    // The request permits local-context, but the default ledger has not seen it, so it is accepted
    // and reported as unobserved. Adding it to the ledger below makes it count.
    local["sources"].push_back(source("ctx", "local-context", nullptr));
    EXPECT_EQ(validate(local)->limitations, QStringList{unobservedSentence});
    Inputs localSeen;
    localSeen.evidence.observedSourceIDs.insert(QStringLiteral("local-context"));
    EXPECT_TRUE(validate(local, localSeen)->observedCitationIDs.contains(QStringLiteral("ctx")));
}

TEST(BriefValidator, OnlyCalendarEvidenceMakesAnEventOnlyDraft)
{
    Inputs calendarOnly;
    calendarOnly.evidence = EvidenceLedger{};
    calendarOnly.evidence.observedSourceIDs = {QStringLiteral("calendar")};
    auto a = answer();
    // The citations move to "event" before "doc" is erased, because a citation of an id that no
    // longer exists would make the answer malformed.
    a["context"][0]["source_ids"] = {"event"};
    a["actions"][0]["source_ids"] = {"event"};
    a["sources"].erase(0);
    const auto brief = validate(a, calendarOnly);
    ASSERT_TRUE(brief);
    EXPECT_EQ(brief->coverage, QStringLiteral("event_only"));
    EXPECT_EQ(brief->limitations, QStringList{eventOnlySentence});

    // With nothing observed at all the result is the same draft, so event_only does not depend on
    // the calendar having been seen.
    calendarOnly.evidence.observedSourceIDs.clear();
    EXPECT_EQ(validate(a, calendarOnly)->coverage, QStringLiteral("event_only"));
}

// A bare date is compared by day, so the meeting's own day is not late. A date with a time is
// compared as a moment: 09:00:00Z is the start and is not flagged, 09:00:01Z is, and so is
// 10:30+01:00, which is 09:30Z. Calendar records are not flagged, even on the next day.
TEST(BriefValidator, ARecordIsAfterTheMeetingOnlyWhenItsMomentIs)
{
    // The meeting starts 2025-03-04T10:00:00+01:00.
    struct Case {
        const char* recordDate;
        const char* sourceID;
        bool flagged;
    } cases[] = {
        {"2025-03-05", "drive", true},
        {"2025-03-04", "drive", false},
        {"2025-03-03", "drive", false},
        {"2025-03-04T08:00:00Z", "drive", false}, // an hour before the start
        {"2025-03-04T09:00:00Z", "drive", false}, // the start itself
        {"2025-03-04T09:00:01Z", "drive", true},
        {"2025-03-04T10:30:00+01:00", "drive", true},
        {"2025-03-05", "calendar", false},
    };
    for (const auto& c : cases) {
        auto a = answer();
        a["sources"][1]["record_date"] = c.recordDate;
        a["sources"][1]["source_id"] = c.sourceID;
        // A source with the id "event" must come from the calendar, so the drive rows need another
        // id. The summary still cites "event", which is expected to be accepted without an entry
        // in the list.
        a["sources"][1]["id"] = "second";
        // The calendar has no link policy, so its row has to go without a link.
        a["sources"][1]["url"] = std::string(c.sourceID) == "drive" ? json::Value(plan.toStdString()) : json::Value(nullptr);
        const auto brief = validate(a);
        ASSERT_TRUE(brief) << c.recordDate;
        EXPECT_EQ(brief->limitations.contains(afterMeetingSentence), c.flagged) << c.recordDate << " " << c.sourceID;
    }

    // Several late records say it once, in a sorted list.
    auto twice = answer();
    twice["sources"][0]["record_date"] = "2025-03-06";
    // This link is not in the ledger, which adds the unobserved sentence. The two late records,
    // from the 6th and the 7th, still give a single sentence about the date.
    twice["sources"].push_back(source("late", "drive", "https://docs.example.com/late", "2025-03-07"));
    EXPECT_EQ(validate(twice)->limitations, (QStringList{afterMeetingSentence, unobservedSentence}));
}

namespace {

LocalHistoryItem historyItem(HistoryKind kind, const QUuid& workspace, const QString& binding)
{
    LocalHistoryItem item;
    item.id = QUuid::createUuid();
    item.workspaceID = workspace;
    item.kind = kind;
    item.text = QStringLiteral("Saved");
    // Eligibility is tied to the binding of one profile. Together with the workspace it decides
    // whether a plan holding this item is accepted.
    item.eligibleProfiles = {binding};
    return item;
}

// Inputs whose plan, items and profile agree: the binding is computed from the profile, and plan
// and items share it and the workspace. The plan gets its own copy of the items, so edits to the
// plan leave the items here as built.
struct History {
    Inputs in;
    std::vector<LocalHistoryItem> items;

    explicit History(std::initializer_list<HistoryKind> kinds)
    {
        const QUuid workspace = QUuid::createUuid();
        const QString binding = PromptCompiler::profileBinding(in.profile);
        for (const auto kind : kinds)
            items.push_back(historyItem(kind, workspace, binding));
        CompiledPrepPlan compiled;
        compiled.scope.workspaceID = workspace;
        compiled.profileBinding = binding;
        compiled.context.items = items;
        in.request.adaptive_plan = compiled;
    }

    // Item ids are random on each run, so tests read the text to cite from here.
    std::string id(std::size_t index) const { return uuidText(items[index].id).toStdString(); }
};

// The action cites the saved item alone, so its status tells whether that item counted as
// evidence: it stays "open" if so and becomes "unknown" if not.
json::Value citing(const std::string& id, const char* sourceID)
{
    auto a = answer();
    a["sources"].push_back(source(id.c_str(), sourceID, nullptr));
    a["actions"][0]["source_ids"] = {id};
    return a;
}

} // namespace

// An outcome counts as observed under local-notes and a follow-up under local-actions. Under
// local-history the outcome is accepted but not observed. A prior artifact counts under neither id
// tried and adds a sentence of its own.
TEST(BriefValidator, SavedHistoryIsObservedOnlyUnderItsOwnKind)
{
    History history{HistoryKind::outcome, HistoryKind::followup, HistoryKind::artifact};
    struct Case {
        std::size_t item;
        const char* sourceID;
        bool observed;
        QStringList limitations;
    } cases[] = {
        {0, "local-notes", true, {}},
        {1, "local-actions", true, {}},
        {0, "local-history", false, {loweredSentence, unobservedSentence}},
        {2, "local-history", false, {loweredSentence, artifactSentence, unobservedSentence}},
        {2, "local-notes", false, {loweredSentence, artifactSentence, unobservedSentence}},
    };
    for (const auto& c : cases) {
        const auto brief = validate(citing(history.id(c.item), c.sourceID), history.in);
        ASSERT_TRUE(brief) << c.sourceID;
        EXPECT_EQ(brief->observedCitationIDs.contains(QString::fromStdString(history.id(c.item))), c.observed) << c.item << c.sourceID;
        EXPECT_EQ(brief->candidate.actions[0].status, c.observed ? QStringLiteral("open") : QStringLiteral("unknown"));
        EXPECT_EQ(brief->limitations, c.limitations) << c.item << c.sourceID;
    }

    // Permitting a further local source does no harm by itself, as the first check shows, but a
    // saved item cited under that source is refused.
    Inputs otherLocal = history.in;
    otherLocal.request.allowed_source_ids.append(QStringLiteral("local-files"));
    EXPECT_TRUE(validate(citing(history.id(0), "local-notes"), otherLocal));
    EXPECT_TRUE(isMalformed(validate(citing(history.id(0), "local-files"), otherLocal)));
    // The id must name an item of the plan exactly: an unknown id is refused, and so is a known
    // one in lower case.
    EXPECT_TRUE(isMalformed(validate(citing(uuidText(QUuid::createUuid()).toStdString(), "local-notes"), history.in)));
    EXPECT_TRUE(isMalformed(validate(citing(QString(uuidText(history.items[0].id)).toLower().toStdString(), "local-notes"), history.in)));
    // A saved item may not carry a link, not even one that is approved and observed.
    auto linked = citing(history.id(0), "local-notes");
    linked["sources"].back()["url"] = plan.toStdString();
    EXPECT_TRUE(isMalformed(validate(linked, history.in)));
    // Without a plan there is nothing to look the id up in, so the citation that passed above is
    // refused.
    Inputs noPlan = history.in;
    noPlan.request.adaptive_plan.reset();
    EXPECT_TRUE(isMalformed(validate(citing(history.id(0), "local-notes"), noPlan)));
}

TEST(BriefValidator, SavedHistoryMustBeBoundToThisProfileAndWorkspace)
{
    // Each edit breaks one part of the agreement that History sets up. The new fingerprint leaves
    // the plan with the binding of the old profile. The last three change the second item, so a
    // check that stopped at the first would miss them.
    const std::function<void(History&)> edits[] = {
        [](History& h) { h.in.request.adaptive_plan->profileBinding.reset(); },
        [](History& h) { h.in.profile.fingerprint = QStringLiteral("fp-2"); },
        [](History& h) { h.in.request.adaptive_plan->context.items[1].workspaceID = QUuid::createUuid(); },
        [](History& h) { h.in.request.adaptive_plan->context.items[1].eligibleProfiles.clear(); },
        [](History& h) { h.in.request.adaptive_plan->context.items[1].revoked = true; },
    };
    {
        // The unedited history must pass, or the refusals below would prove nothing.
        History bound{HistoryKind::outcome, HistoryKind::followup};
        EXPECT_TRUE(validate(answer(), bound.in));
    }
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        History history{HistoryKind::outcome, HistoryKind::followup};
        edits[i](history);
        // The answer cites no saved item, so the plan is checked whether or not its history is
        // used.
        EXPECT_TRUE(isMalformed(validate(answer(), history.in))) << i;
    }
}

// Artifacts in the plan do not lift the coverage however many there are, while one outcome beside
// them does, although the answer does not cite it.
TEST(BriefValidator, PriorDraftsAloneLeaveAnEventOnlyBrief)
{
    struct Case {
        std::initializer_list<HistoryKind> kinds;
        const char* coverage;
    } cases[] = {
        {{}, "event_only"},
        {{HistoryKind::artifact, HistoryKind::artifact}, "event_only"},
        {{HistoryKind::artifact, HistoryKind::outcome}, "context_backed"},
    };
    for (const auto& c : cases) {
        History history(c.kinds);
        // The plan link stays in the ledger, but with only the calendar among the observed sources
        // it does not count as context.
        history.in.evidence.observedSourceIDs = {QStringLiteral("calendar")};
        auto a = answer();
        a["sources"].erase(0);
        a["context"][0]["source_ids"] = a["actions"][0]["source_ids"] = {"event"};
        EXPECT_EQ(validate(a, history.in)->coverage, QString::fromLatin1(c.coverage)) << c.kinds.size();
    }
}
