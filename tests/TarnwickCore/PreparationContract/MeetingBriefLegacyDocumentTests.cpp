/*
 * Checks how a saved brief is turned into the reader's document of sections, items and sources.
 * The fixtures build an event, a brief for it and, where needed, the stored source registry as
 * JSON; readBrief passes them to the adapter with defaults that should succeed. Tests then change
 * one input at a time. The main question is which links and bracketed labels leave the body and
 * become sources: through an accepted registry, through the fallback when there is none, or not at
 * all.
 */
#include "PreparationContract/MeetingBriefLegacyDocument.h"

#include "MeetingBriefs/MeetingContextPolicy.h"
#include "PreparationContract/BriefSourceRegistry.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using ReaderDocument = MeetingBriefReaderDocument;
using ReaderParticipation = MeetingBriefReaderDocument::Participation;

const Instant writtenAt = Instant::fromUnixSeconds(1741089600); // 2025-03-04 12:00 UTC
// Ten minutes after writing, which falls within the registry's lifetime and leaves an unchanged
// brief ready instead of stale.
const Instant readAt = writtenAt + 600;
const QUuid trustedNamespace(QStringLiteral("6F1C2A0E-0000-4000-8000-000000000001"));
const QUuid snapshotID(QStringLiteral("6F1C2A0E-0000-4000-8000-000000000002"));
const QUuid slackRecordID(QStringLiteral("6F1C2A0E-0000-4000-8000-00000000000A"));
const QUuid granolaRecordID(QStringLiteral("6F1C2A0E-0000-4000-8000-00000000000B"));
const QString slackLink = QStringLiteral("https://acme.slack.com/archives/C1/p1");
const QString granolaLink = QStringLiteral("https://notes.granola.ai/d/2");

Event savedMeeting()
{
    // Two hours after writing, so it runs from 14:00 to 14:30 UTC, in line with the metadata text
    // readBrief passes. The registry form repeats the same id, start and end, and must be changed
    // along with them.
    return Event{.id = "occ-1", .title = "Launch review", .start = writtenAt + 7200, .end = writtenAt + 9000};
}

BriefDocument savedBrief(const QString& body, int schema = 2)
{
    auto brief = BriefDocument::fromEvent(savedMeeting(), BriefMeetingType::team_sync, BriefWriter::claude, body,
        writtenAt, 40, {}, "claude.reader.v2");
    // The schema picks the reading rules, and the snapshot id must equal the registry's for its
    // records to be used. Both are set after fromEvent, which is not given either.
    brief.schema = schema;
    brief.localContextSnapshotID = snapshotID;
    return brief;
}

struct RegistryRecord {
    QUuid id;
    QString service;
    QString url;
    // An unset title or update time leaves its key out of the stored record. The reader then has
    // to build a title from the service name.
    std::optional<QString> title;
    std::optional<Instant> updatedAt;
};

// The registry as a brief stores it, trusted for `body` unless changed.
struct RegistryForm {
    QUuid namespaceID = trustedNamespace;
    QUuid snapshot = snapshotID;
    QString occurrenceID = "occ-1";
    Instant start = writtenAt + 7200;
    Instant end = writtenAt + 9000;
    Instant observedAt = writtenAt;
    // The text the registry vouches for; an identifier computed from it is stored as bodyID. Left
    // unset, the key is missing and the registry is not accepted, so a default RegistryForm is
    // present but unusable.
    std::optional<QString> bodyFor;
    std::optional<Instant> expiresAt = writtenAt + BriefSourceRegistry::lifetime;
    std::vector<RegistryRecord> records;

    // Writes the keys by hand instead of encoding a BriefSourceRegistry, so that a case can leave
    // out expiresAt or bodyID or store values that do not match the brief.
    json::Value value() const
    {
        json::Value object = json::Value::object();
        object["namespace"] = json::toValue(namespaceID);
        object["snapshotID"] = json::toValue(snapshot);
        object["occurrenceID"] = json::toValue(occurrenceID);
        object["start"] = json::toValue(start);
        object["end"] = json::toValue(end);
        object["observedAt"] = json::toValue(observedAt);
        if (bodyFor)
            object["bodyID"] = json::toValue(MeetingContextPolicy::identifier(*bodyFor));
        if (expiresAt)
            object["expiresAt"] = json::toValue(*expiresAt);
        object["records"] = json::Value::array();
        for (const auto& record : records) {
            json::Value item = json::Value::object();
            item["id"] = json::toValue(record.id);
            item["service"] = json::toValue(record.service);
            item["url"] = json::toValue(record.url);
            item["excerpt"] = json::toValue(QStringLiteral("Excerpt of ") + record.service);
            if (record.title)
                item["title"] = json::toValue(*record.title);
            if (record.updatedAt)
                item["updatedAt"] = json::toValue(*record.updatedAt);
            object["records"].push_back(item);
        }
        return object;
    }
};

// The defaults are the matching event, the matching namespace and a time within the lifetime, so a
// test names just the input it varies.
Result<ReaderDocument, MeetingBriefLegacyAdapter::AdapterError> readBrief(const BriefDocument& brief,
    const Event& event = savedMeeting(), std::optional<QUuid> verifiedNamespace = trustedNamespace,
    Instant now = readAt)
{
    return MeetingBriefLegacyAdapter::document(brief, event, "scope-1", "Tue, 4 Mar · 14:00–14:30", now,
        ReaderParticipation::contributor, verifiedNamespace);
}

const ReaderDocument::Item& onlyItem(const ReaderDocument& document)
{
    // Reads the first item of the first section and does not check that there are no others. The
    // reference points into the document, which has to outlive it.
    return document.sections.at(0).items.at(0);
}

// Both links close the paragraph, where they can be taken off the text. The heading line is 11
// characters long with its line feed, a length the trust test below relies on when it slices the
// body.
const QString researchedBody = "## Context\nThe launch slipped. [Slack, #eng](" + slackLink + ") [Granola](" + granolaLink + ")";

RegistryForm researchedRegistry()
{
    // The Slack record has a prefixed service name and no title, and the Granola record has a
    // plain name, title and update time. Together they cover both the derived and the stored
    // values of a source.
    return {.bodyFor = researchedBody,
        .records = {{slackRecordID, "claude_ai_Slack", slackLink, std::nullopt, std::nullopt},
            {granolaRecordID, "Granola", granolaLink, "Planning call", writtenAt - 86400}}};
}

} // namespace

TEST(MeetingBriefLegacyDocument, RefusesAnotherOccurrenceAndAnEmptyScope)
{
    const auto brief = savedBrief("## Context\nMoved. [calendar]");
    Event other = savedMeeting();
    other.id = "occ-2";
    EXPECT_EQ(readBrief(brief, other).error(), MeetingBriefLegacyAdapter::AdapterError::occurrenceMismatch);
    // A scope made of white space counts as missing, yet the padded one below is kept as given.
    // Blankness is tested on the trimmed text without storing it.
    EXPECT_EQ(MeetingBriefLegacyAdapter::document(brief, savedMeeting(), " \n\t", "", readAt, ReaderParticipation::owner,
                  std::nullopt)
                  .error(),
        MeetingBriefLegacyAdapter::AdapterError::missingScope);
    const auto padded = MeetingBriefLegacyAdapter::document(brief, savedMeeting(), " scope ", "", readAt,
        ReaderParticipation::owner, std::nullopt);
    ASSERT_TRUE(padded.hasValue());
    EXPECT_EQ(padded->scopeID, " scope ");
}

TEST(MeetingBriefLegacyDocument, TakesTheEventsTitleTheCallersLineAndTheBriefsState)
{
    const auto brief = savedBrief("## Context\nMoved. [calendar]");
    const auto ready = *readBrief(brief);
    EXPECT_EQ(ready.occurrenceID, "occ-1");
    EXPECT_EQ(ready.title, "Launch review");
    EXPECT_EQ(ready.metadata, "Tue, 4 Mar · 14:00–14:30");
    EXPECT_EQ(ready.participation, ReaderParticipation::contributor);
    EXPECT_EQ(ready.generatedAt, writtenAt);
    EXPECT_EQ(ready.status, ReaderDocument::Status::Kind::ready);

    Event retitled = savedMeeting();
    retitled.title = "Launch review (moved)";
    const auto changed = *readBrief(brief, retitled);
    EXPECT_EQ(changed.title, "Launch review (moved)");
    EXPECT_EQ(changed.status, ReaderDocument::Status::Kind::stale);
    // 43201 seconds are twelve hours and one second. The brief goes stale by age here, although
    // the event still matches.
    EXPECT_EQ(readBrief(brief, savedMeeting(), trustedNamespace, writtenAt + 43201)->status,
        ReaderDocument::Status::Kind::stale);

    auto calendarOnly = brief;
    // With no writer behind the text there is no generation time to show, even though the brief
    // itself was saved at writtenAt.
    calendarOnly.provider = BriefWriter::none;
    EXPECT_EQ(readBrief(calendarOnly)->generatedAt, std::nullopt);
}

TEST(MeetingBriefLegacyDocument, OnlySchemaTwoGetsTheReaderRules)
{
    const QString body = "## Aim for today\nAgree on the date [suggestion]";
    // Copies the item, because the document it comes from is a temporary that ends with this
    // statement.
    const auto current = onlyItem(*readBrief(savedBrief(body, 2)));
    EXPECT_EQ(current.style, ReaderDocument::Style::inlineLead);
    EXPECT_EQ(current.body, "Agree on the date");
    // Under schema 1 the same text keeps its heading and its [suggestion] tag, so older briefs are
    // shown as they were written.
    const auto older = *readBrief(savedBrief(body, 1));
    EXPECT_EQ(older.sections.at(0).heading, "Aim for today");
    EXPECT_EQ(onlyItem(older).body, "Agree on the date [suggestion]");
}

TEST(MeetingBriefLegacyDocument, ATrustedRegistryTurnsTrailingLinksIntoItsRecords)
{
    auto brief = savedBrief(researchedBody);
    brief.sourceRegistry = researchedRegistry().value();
    // Makes sure the handwritten JSON decodes. Otherwise a misspelled key would look like a
    // registry that was refused.
    ASSERT_TRUE(json::fromValue<BriefSourceRegistry>(*brief.sourceRegistry)) << "the fixture is a stored registry";

    const auto document = *readBrief(brief);
    const auto& item = onlyItem(document);
    EXPECT_EQ(item.body, "The launch slipped.");
    // The ids follow the order of the links in the text, Slack first, while the document's source
    // list is in the order of creation, Granola first.
    EXPECT_EQ(item.sourceIDs, (QStringList{uuidText(slackRecordID), uuidText(granolaRecordID)}));
    ASSERT_EQ(document.sources.size(), 2u);
    // Links come off the end, so the last link's source is made first.
    EXPECT_EQ(document.sources[0],
        (ReaderDocument::Source{.id = uuidText(granolaRecordID),
            .scopeID = "scope-1",
            .title = "Planning call",
            .excerpt = "Excerpt of Granola",
            .originalURL = QUrl(granolaLink),
            .updatedAt = writtenAt - 86400,
            .observedAt = writtenAt,
            .service = "Granola"}));
    // Without a stored title, one is made from the service name. That name has lost its claude_ai_
    // prefix, while the excerpt keeps the text as stored.
    EXPECT_EQ(document.sources[1].title, "Slack source");
    EXPECT_EQ(document.sources[1].service, "Slack");
    EXPECT_EQ(document.sources[1].excerpt, "Excerpt of claude_ai_Slack");
    EXPECT_EQ(document.visibleSources().size(), 2u);
    EXPECT_EQ(document.sourceServices(), (QStringList{"Slack", "Granola"}));
}

TEST(MeetingBriefLegacyDocument, EachTrustConditionKeepsTheLinksAsWritten)
{
    const struct {
        const char* name;
        // Each change receives the brief, the registry, the verified namespace and the current
        // time by reference, and breaks one condition of a setup that otherwise succeeds. Setting
        // the expiry equal to now shows that a registry is already expired at that instant.
        void (*change)(BriefDocument&, RegistryForm&, std::optional<QUuid>&, Instant&);
    } cases[] = {
        {"schema 1", [](BriefDocument& b, RegistryForm&, std::optional<QUuid>&, Instant&) { b.schema = 1; }},
        {"no verified namespace", [](BriefDocument&, RegistryForm&, std::optional<QUuid>& n, Instant&) { n.reset(); }},
        {"another namespace",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.namespaceID = snapshotID; }},
        {"another snapshot",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.snapshot = trustedNamespace; }},
        {"brief without snapshot",
            [](BriefDocument& b, RegistryForm&, std::optional<QUuid>&, Instant&) { b.localContextSnapshotID.reset(); }},
        {"another occurrence",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.occurrenceID = "occ-2"; }},
        {"another start",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.start = r.start + 1; }},
        {"another end", [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.end = r.end - 1; }},
        {"observed after now",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant& now) { r.observedAt = now + 1; }},
        {"expired", [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant& now) { r.expiresAt = now; }},
        {"no expiry", [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.expiresAt.reset(); }},
        {"body changed after",
            [](BriefDocument& b, RegistryForm&, std::optional<QUuid>&, Instant&) { b.body.replace("slipped", "slipped again"); }},
        {"no body identifier", [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.bodyFor.reset(); }},
        {"two records for the label and link",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) {
                // Both service names read as Granola and both records share the link, so the match
                // is ambiguous and neither record may be picked.
                r.records = {{slackRecordID, "Granola", granolaLink, std::nullopt, std::nullopt},
                    {granolaRecordID, "claude_ai_Granola", granolaLink, std::nullopt, std::nullopt}};
            }},
        {"no record of that service",
            [](BriefDocument&, RegistryForm& r, std::optional<QUuid>&, Instant&) { r.records[1].service = "Notion"; }},
    };
    for (const auto& c : cases) {
        BriefDocument brief = savedBrief(researchedBody);
        RegistryForm registry = researchedRegistry();
        std::optional<QUuid> verified = trustedNamespace;
        Instant now = readAt;
        // The change has to come before value() writes the registry to JSON; a later change to the
        // form would not reach the brief.
        c.change(brief, registry, verified, now);
        brief.sourceRegistry = registry.value();
        const auto document = *readBrief(brief, savedMeeting(), verified, now);
        EXPECT_TRUE(document.sources.empty()) << c.name;
        // Slicing off "## Context\n" leaves the paragraph, which must still hold both links. With
        // the Granola record renamed to Notion, the Slack link before it stays too: links come off
        // the end, and the last one already fails to match. Slicing brief.body also covers the
        // case that edits the text.
        EXPECT_EQ(onlyItem(document).body, brief.body.sliced(11)) << c.name;
    }
}

TEST(MeetingBriefLegacyDocument, BriefsWithoutRegistryCiteTheirLabelledHttpsLinks)
{
    const QString cited = "Shipped on Monday [Slack, Mar 3](" + slackLink + ")";
    const auto document = *readBrief(savedBrief("## Context\n" + cited + "\n\n## Keep in mind\nSee [Slack, Mar 3]("
        + slackLink + ") [calendar]\n\nPlain [Slack, Mar 3](http://acme.slack.com/archives/C1/p1)"));
    // The id is built from the link itself, so the same link in another section leads to the same
    // source instead of a second one.
    const QString id = "legacy:" + slackLink;
    EXPECT_EQ(onlyItem(document).body, "Shipped on Monday");
    EXPECT_EQ(onlyItem(document).sourceIDs, QStringList{id});
    ASSERT_EQ(document.sources.size(), 1u) << "one source per link";
    EXPECT_EQ(document.sources[0],
        (ReaderDocument::Source{.id = id,
            .scopeID = "scope-1",
            .title = "Slack, Mar 3",
            .originalURL = QUrl(slackLink),
            .service = "Slack",
            .dateLabel = "Mar 3",
            .isLegacyAnnotation = true}));
    // The blank line splits this section into two items. The first loses both its link and its
    // [calendar] tag, which becomes an annotation; the second keeps its text because the link is
    // http, not https.
    const auto& keep = document.sections.at(1).items;
    EXPECT_EQ(keep.at(0).body, "See");
    EXPECT_EQ(keep.at(0).annotation, ReaderDocument::Annotation::calendar);
    EXPECT_EQ(keep.at(0).sourceIDs, QStringList{id});
    EXPECT_EQ(keep.at(1).body, "Plain [Slack, Mar 3](http://acme.slack.com/archives/C1/p1)");
    EXPECT_TRUE(keep.at(1).sourceIDs.isEmpty());

    // A registry that is present but not trusted stops these links too.
    auto untrusted = savedBrief("## Context\n" + cited);
    // The default form has no body identifier and no records. Its mere presence turns the fallback
    // off, so a refused registry cannot be bypassed by reading the links directly.
    untrusted.sourceRegistry = RegistryForm{}.value();
    EXPECT_EQ(onlyItem(*readBrief(untrusted)).body, cited);
}

TEST(MeetingBriefLegacyDocument, BareLabelsBecomeOneSourceEachNumberedInTheirItem)
{
    const auto document = *readBrief(savedBrief(
        "## Context\nIntro [calendar]\n\n[Slack] Two notes [Granola,  Mar 3] [Slack]\n\n\\[Slack] escaped [[Slack]] "
        "[Slack](x)\n\nCode `[Slack]`"));
    // Index 1 is the second paragraph. The [calendar] tag in the first one is an annotation and
    // adds no source, hence the three sources below.
    const auto& item = document.sections.at(0).items.at(1);
    EXPECT_EQ(item.body, "Two notes");
    // The parts after the prefix are section, item and position within the item. Labels are
    // numbered in text order whether they lead or trail, and the second [Slack] gets its own
    // number instead of sharing the first.
    EXPECT_EQ(item.sourceIDs, (QStringList{"annotation:0:1:0", "annotation:0:1:1", "annotation:0:1:2"}));
    ASSERT_EQ(document.sources.size(), 3u);
    EXPECT_EQ(document.sources[0],
        (ReaderDocument::Source{
            .id = "annotation:0:1:0", .scopeID = "scope-1", .title = "Slack", .service = "Slack", .isLegacyAnnotation = true}));
    // The title keeps the label as written, with both spaces, while the date after the comma is
    // trimmed.
    EXPECT_EQ(document.sources[1].title, "Granola,  Mar 3");
    EXPECT_EQ(document.sources[1].dateLabel, "Mar 3");
    EXPECT_EQ(document.sources[2].id, "annotation:0:1:2");
    EXPECT_EQ(document.sources[2].title, "Slack");
    // An escaped bracket, double brackets, a label with a link target that is not https, and a
    // label in a code span are ordinary text and must stay in place.
    EXPECT_EQ(document.sections.at(0).items.at(2).body, "\\[Slack] escaped [[Slack]] [Slack](x)");
    EXPECT_EQ(document.sections.at(0).items.at(3).body, "Code `[Slack]`");
}
