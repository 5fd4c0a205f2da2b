/*
 * Exercises how evidence is gathered from tool results and later tied to one account. An envelope
 * parser turns meeting markup into records with an optional account, and the ledger walks JSON
 * payloads, or such envelopes when its last argument is true, to collect excerpts and observed
 * links. Binding then keeps only what belongs to the given account and marks searched sources
 * without matching evidence as unavailable. Limits on depth, width, length and count are tested at
 * or near their edges, and ambiguous input yields nothing rather than a guess.
 */
#include "PreparationContract/EvidenceLedger.h"
#include "PreparationContract/MeetingEvidenceEnvelope.h"
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON.
json::Value parsed(const char* text) { return *json::parse(text); }

const QString noteLink = QStringLiteral("https://notes.example.com/m/1");

// Attributes are joined straight to the element name, so callers must begin them with a space.
// Passing both strings to one arg call fills the markers in a single pass, so a percent marker
// inside the attributes is not taken for a placeholder.
QString meetings(const QString& inner, const QString& attributes = {})
{
    return QStringLiteral("<meetings_data%1>%2</meetings_data>").arg(attributes, inner);
}

// Opens every level before closing any, so the depth equals the argument; two levels give
// <n><n></n></n>.
QString nested(int levels)
{
    QString open, close;
    for (int i = 0; i < levels; ++i) {
        open += QStringLiteral("<n>");
        close += QStringLiteral("</n>");
    }
    return open + close;
}

} // namespace

TEST(MeetingEvidenceEnvelope, ReadsMeetingsAndTheAccount)
{
    const auto envelope = MeetingEvidenceEnvelope::parse(
        QStringLiteral("<connected_user_email> Ana@Example.com </connected_user_email>")
        + meetings(QStringLiteral("<meeting url=\"https://n.example.com/1\" title=\"Kickoff\" updated_at=\"2025-03-04T09:30:00Z\">"
                                  "loose<summary>Sum <b>bold</b></summary><transcript>Words</transcript></meeting>"
                                  "<meeting title=\"no noteLink\"><summary>x</summary></meeting>"
                                  "<meeting url=\"https://n.example.com/2\" updated_at=\"yesterday\"><summary>Two</summary></meeting>"),
                   QStringLiteral(" connected_user_email=\"ana@example.COM\"")));
    // The element and the attribute name the same account once spaces are trimmed and case is
    // folded, so they do not conflict.
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->account, "ana@example.com");
    // Three meetings go in and two records come out: the one without a url is skipped, but the one
    // dated "yesterday" stays and merely loses its date.
    ASSERT_EQ(envelope->records.size(), 2u);
    // The loose text outside summary and transcript is dropped. Nested markup goes but its words
    // stay, with line breaks where the tags stood.
    EXPECT_EQ(envelope->records[0].text, "Sum \nbold\n\n\nWords");
    EXPECT_EQ(envelope->records[0].title, "Kickoff");
    EXPECT_EQ(envelope->records[0].updatedAt, Iso8601::dateTimeWithFractions(QStringLiteral("2025-03-04T09:30:00.000Z")));
    EXPECT_EQ(envelope->records[1].updatedAt, std::nullopt);
}

TEST(MeetingEvidenceEnvelope, RefusesWhatItCannotTrust)
{
    // A meeting that parses by itself, so a refused case that contains it fails because of what
    // was added around it.
    const QString one = QStringLiteral("<meeting url=\"https://n.example.com/1\"><summary>s</summary></meeting>");
    struct Case {
        const char* name;
        QString text;
        bool valid;
    } cases[] = {
        {"no meetings list", QStringLiteral("<other/>"), false},
        {"doctype", QStringLiteral("<!DOCTYPE x>") + meetings(one), false},
        {"doctype in lower case", QStringLiteral("<!doctype x>") + meetings(one), false},
        {"doctype in mixed case", QStringLiteral("<!DocType x [<!ELEMENT x ANY>]>") + meetings(one), false},
        {"entity", QStringLiteral("<!Entity e SYSTEM \"file:///etc/passwd\">") + meetings(one), false},
        {"undeclared entity", meetings(QStringLiteral("<meeting url=\"https://n.example.com/1\"><summary>&xxe;</summary></meeting>")), false},
        {"two accounts", QStringLiteral("<connected_user_email>a@x.com</connected_user_email>") + meetings(one, QStringLiteral(" connected_user_email=\"b@x.com\"")), false},
        {"empty account", QStringLiteral("<connected_user_email></connected_user_email>") + meetings(one), false},
        {"malformed", meetings(QStringLiteral("<meeting>")), false},
        {"sixteen levels", meetings(nested(14)), true},
        {"seventeen levels", meetings(nested(15)), false},
    };
    // Refusal covers the whole envelope, not just the faulty part: conflicting or empty accounts
    // discard good meetings too, while a missing account is allowed. For depth, 14 nested elements
    // inside meetings_data pass and 15 do not; the case names count one level more than the text
    // itself shows.
    for (const auto& c : cases)
        EXPECT_EQ(MeetingEvidenceEnvelope::parse(c.text).has_value(), c.valid) << c.name;

    QString many;
    // The single arg call replaces both markers, so meeting 3 gets a url ending in 3 and the
    // summary "s3".
    for (int i = 0; i < 17; ++i)
        many += QStringLiteral("<meeting url=\"https://n.example.com/%1\"><summary>s%1</summary></meeting>").arg(i);
    many += QStringLiteral("<meeting url=\"https://n.example.com/long\"><summary>%1</summary></meeting>").arg(QString(8001, QLatin1Char('x')));
    // Eighteen meetings are given and 16 records returned; going over the limit shortens the list
    // without failing the parse.
    EXPECT_EQ(MeetingEvidenceEnvelope::parse(meetings(many))->records.size(), 16u);
}

TEST(EvidenceLedger, NewLedgerForm)
{
    const EvidenceLedger ledger;
    // The calendar counts as observed from the start, before any tool has answered.
    EXPECT_EQ(ledger.observedSourceIDs, std::set{QStringLiteral("calendar")});
    const auto value = json::toValue(ledger);
    EXPECT_FALSE(value.contains("recordExcerpts"));
    EXPECT_FALSE(value.contains("sourceAccounts"));
    EXPECT_EQ(*json::fromValue<EvidenceLedger>(value), ledger);
}

TEST(EvidenceLedger, WalksToolResults)
{
    struct Case {
        const char* name;
        const char* payload;
        std::size_t excerpts;
        std::size_t urls;
    } cases[] = {
        {"one noteLink and text", R"({"url":"https://a.example.com/1","text":"hello","title":"  A   title "})", 1, 1},
        {"url and web_url agree", R"({"url":"https://a.example.com/1","web_url":"https://a.example.com/1","content":"x"})", 1, 1},
        {"two links", R"({"url":"https://a.example.com/1","uri":"https://a.example.com/2","text":"x"})", 0, 0},
        {"two texts", R"({"url":"https://a.example.com/1","text":"x","content":"y"})", 0, 0},
        {"plain http", R"({"url":"http://a.example.com/1","text":"x","child":{"url":"https://a.example.com/2","text":"y"}})", 1, 1},
        {"error result", R"({"isError":true,"content":[{"url":"https://a.example.com/1","text":"x"}]})", 0, 0},
        {"error as text", R"({"is_error":"yes","url":"https://a.example.com/1","text":"x"})", 0, 0},
        {"isError false", R"({"isError":false,"url":"https://a.example.com/1","text":"x"})", 1, 1},
        {"JSON in a string", R"({"content":[{"type":"text","text":"{\"url\":\"https://a.example.com/1\",\"text\":\"x\"}"}]})", 1, 1},
    };
    // An object needs one agreed https link and one text to count. Repeating the same link is
    // fine, but two different links, or two text fields, leave neither an excerpt nor a link. An
    // error flag stops the walk for everything beneath it, even when it is the string "yes",
    // whereas a plain http link rules out only its own object and the child is still walked.
    for (const auto& c : cases) {
        EvidenceLedger ledger;
        const auto value = parsed(c.payload);
        ledger.observeRecordPayload(&value, QStringLiteral("slack"), 0, false);
        // The excerpt list stays unset until something is recorded, so unset is read as zero.
        EXPECT_EQ(ledger.recordExcerpts ? ledger.recordExcerpts->size() : 0u, c.excerpts) << c.name;
        EXPECT_EQ(ledger.observedURLs.size(), c.urls) << c.name;
    }
    EvidenceLedger titled;
    const auto value = parsed(cases[0].payload);
    titled.observeRecordPayload(&value, QStringLiteral("slack"), 0, false);
    // Outer spaces are trimmed and inner runs shrink to one space.
    EXPECT_EQ(titled.recordExcerpts->at(0).title, "A title");
}

TEST(EvidenceLedger, WalkBounds)
{
    // Depth: an excerpt eleven levels down is observed, twelve is not.
    const auto wrapped = [](int levels) {
        json::Value value = {{"url", "https://a.example.com/1"}, {"text", "x"}};
        for (int i = 0; i < levels; ++i)
            value = json::Value::array({value});
        return value;
    };
    for (const auto& [levels, seen] : {std::pair{11, true}, std::pair{12, false}}) {
        EvidenceLedger ledger;
        const auto value = wrapped(levels);
        ledger.observeRecordPayload(&value, QStringLiteral("s"), 0, false);
        EXPECT_EQ(ledger.recordExcerpts.has_value(), seen) << levels;
    }
    // Of 101 keys the one sorting last is not walked.
    json::Value wide = json::Value::object();
    // Padding to three digits makes text order match number order, so k100 sorts last. Without it
    // k99 would come last and the check below would look for the wrong link.
    for (int i = 0; i < 101; ++i)
        wide[QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')).toStdString()] = {{"url", "https://a.example.com/" + std::to_string(i)}, {"text", "x"}};
    EvidenceLedger ledger;
    ledger.observeRecordPayload(&wide, QStringLiteral("s"), 0, false);
    EXPECT_EQ(ledger.observedURLs.size(), 100u);
    EXPECT_FALSE(ledger.observedURLs.count(QStringLiteral("https://a.example.com/100")));
    // A string of 131073 bytes is not examined.
    const json::Value huge = std::string(R"({"url":"https://a.example.com/1","text":")") + std::string(131073, 'x') + "\"}";
    EvidenceLedger skipped;
    skipped.observeRecordPayload(&huge, QStringLiteral("s"), 0, false);
    EXPECT_FALSE(skipped.recordExcerpts);
}

TEST(EvidenceLedger, ExcerptsAndOriginalText)
{
    EvidenceLedger ledger;
    ledger.observedSourceIDs.insert(QStringLiteral("s"));
    // Sixteen different links fill the list; after that neither a repeat of link 0 nor the new
    // link 99 makes it grow.
    for (int i = 0; i < 16; ++i)
        ledger.observeExcerpt(QStringLiteral("s"), QStringLiteral("https://a.example.com/%1").arg(i), QStringLiteral("t"), {}, {}, 800, {});
    // Recording an excerpt directly does not mark its link as observed, and originalExcerpt gives
    // nothing for an unobserved link, so the links are added by hand.
    for (int i = 0; i < 16; ++i)
        ledger.observedURLs.insert(QStringLiteral("https://a.example.com/%1").arg(i));
    ledger.observeExcerpt(QStringLiteral("s"), QStringLiteral("https://a.example.com/0"), QStringLiteral("t"), {}, {}, 800, {});
    EXPECT_EQ(ledger.recordExcerpts->size(), 16u);
    ledger.observeExcerpt(QStringLiteral("s"), QStringLiteral("https://a.example.com/99"), QStringLiteral("t"), {}, {}, 800, {});
    EXPECT_EQ(ledger.recordExcerpts->size(), 16u);
    EXPECT_EQ(ledger.originalExcerpt(QStringLiteral("s"), QStringLiteral("https://a.example.com/1")), "t");
    // A second, different text for a known link leaves no single original, so the lookup must
    // return nothing. This has to be noticed even with 16 excerpts held, or "t" would still be
    // given as the original.
    ledger.observeExcerpt(QStringLiteral("s"), QStringLiteral("https://a.example.com/1"), QStringLiteral("other"), {}, {}, 800, {});
    EXPECT_EQ(ledger.originalExcerpt(QStringLiteral("s"), QStringLiteral("https://a.example.com/1")), std::nullopt);
    EXPECT_EQ(ledger.originalExcerpt(QStringLiteral("s"), std::nullopt), std::nullopt);

    EvidenceLedger small;
    small.observedSourceIDs.insert(QStringLiteral("s"));
    small.observeExcerpt(QStringLiteral("s"), noteLink, QStringLiteral("same"), QStringLiteral("A"), {}, 800, {});
    // The title and date differ, so this is kept as a second excerpt; as the texts agree, the
    // original can still be found once the link is observed.
    small.observeExcerpt(QStringLiteral("s"), noteLink, QStringLiteral("same"), QStringLiteral("B"), Instant{5}, 800, {});
    EXPECT_EQ(small.originalExcerpt(QStringLiteral("s"), noteLink), std::nullopt) << "link not observed";
    small.observedURLs.insert(noteLink);
    EXPECT_EQ(small.originalExcerpt(QStringLiteral("s"), noteLink), "same");
    // A source name of 129 characters, a link with user information and a blank text are each
    // ignored, which leaves the count at the two excerpts above.
    small.observeExcerpt(QString(129, QLatin1Char('s')), noteLink, QStringLiteral("x"), {}, {}, 800, {});
    small.observeExcerpt(QStringLiteral("s"), QStringLiteral("https://user@a.example.com/"), QStringLiteral("x"), {}, {}, 800, {});
    small.observeExcerpt(QStringLiteral("s"), noteLink, QStringLiteral("  \n"), {}, {}, 800, {});
    EXPECT_EQ(small.recordExcerpts->size(), 2u);
}

TEST(EvidenceLedger, EnvelopesAndBinding)
{
    // The 8999 characters are cut to 8000, the longest text expected to come through whole. The
    // envelope travels as one JSON string.
    const json::Value result = meetings(QStringLiteral("<meeting url=\"https://n.example.com/1\"><summary>%1</summary></meeting>")
                                            .arg(QString(9000 - 1, QLatin1Char('x')).left(8000)),
                                        QStringLiteral(" connected_user_email=\"ana@example.com\""))
                                   .toStdString();
    EvidenceLedger ledger;
    ledger.observeRecordPayload(&result, QStringLiteral("granola"), 0, true);
    ASSERT_TRUE(ledger.recordExcerpts);
    EXPECT_EQ(ledger.recordExcerpts->at(0).text.size(), 8000);
    EXPECT_EQ(ledger.recordExcerpts->at(0).connectedAccount, "ana@example.com");
    EvidenceLedger notEnvelope;
    // The same payload gives no excerpt without the envelope flag, so markup is not recognised
    // from its content alone.
    notEnvelope.observeRecordPayload(&result, QStringLiteral("granola"), 0, false);
    EXPECT_FALSE(notEnvelope.recordExcerpts);

    ledger.searched = {QStringLiteral("granola"), QStringLiteral("slack")};
    // The account is matched after trimming and case folding, so granola keeps its excerpt. Slack
    // was searched but has no evidence for this account and becomes unavailable.
    const auto bound = ledger.bound(QStringLiteral("  ANA@example.com "));
    EXPECT_EQ(bound.recordExcerpts->size(), 1u);
    EXPECT_EQ(bound.unavailable, std::set{QStringLiteral("slack")});
    const auto other = ledger.bound(QStringLiteral("bob@example.com"));
    // For bob the list is present but empty, and both searched sources become unavailable.
    EXPECT_TRUE(other.recordExcerpts->empty());
    EXPECT_EQ(other.unavailable.size(), 2u);

    (*ledger.sourceAccounts)[QStringLiteral("granola")].insert(QStringLiteral("bob@example.com"));
    // With two accounts seen for granola its excerpts can no longer be tied to one of them, so
    // even ana, whose excerpt was kept before, now gets none.
    EXPECT_TRUE(ledger.bound(QStringLiteral("ana@example.com")).recordExcerpts->empty());
    // Unlike the new ledger tested earlier, this one has excerpts and source accounts filled, so
    // their encoding is covered as well.
    EXPECT_EQ(*json::fromValue<EvidenceLedger>(json::toValue(ledger)), ledger);
}
