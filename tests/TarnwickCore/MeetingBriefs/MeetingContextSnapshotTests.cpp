/*
 * Fixes the two written forms of a snapshot: the compact prompt text, with its byte limit, and the
 * stored JSON that must read back unchanged. Most tests start from one sample with fixed ids and
 * times, so the prompt can be compared character by character. They then alter a copy to reach a
 * limit, an absent value or a missing key. The knowledge record, which holds the profile and
 * facts, is checked for the same round trip.
 */
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Writes n in decimal, padded to twelve digits, into the last group: uuid(10) ends in
// 000000000010, not in a hexadecimal a.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The fraction is deliberate: the prompt writes whole seconds, while the stored form has to keep
// the 0.4.
const Instant assembledAt = Instant::fromUnixSeconds(1772616600.4); // 2026-03-04T09:30:00.4Z

// The profile's revision is set explicitly because a default one differs each time. The first fact
// leaves confidence at its default, the second sets 0.75 and has no end, so the sample covers both
// number formats and an absent date.
MeetingContextSnapshot sampleSnapshot()
{
    return MeetingContextSnapshot{
        .id = uuid(1),
        .occurrenceID = "evt",
        .title = "Plan A/B",
        .seriesID = "s/1",
        .namespaceID = uuid(2),
        .createdAt = assembledAt,
        .profile = {.revision = uuid(7)},
        .people = {{.id = uuid(6), .email = "a@x.io", .name = "Ada", .observedAt = assembledAt}},
        .facts = {{.id = uuid(4),
                   .revision = uuid(5),
                   .subject = MeetingContextSubject::project,
                   .subjectKey = "Q3",
                   .predicate = "p",
                   .value = "v",
                   .validUntil = Instant::fromUnixSeconds(1772668800),
                   .evidence = {{.id = uuid(3), .source = MeetingContextEvidence::Source::user, .locator = "Notes/1",
                                 .observedAt = Instant::fromUnixSeconds(1772614800)}}},
                  {.id = uuid(8),
                   .revision = uuid(9),
                   .subject = MeetingContextSubject::user,
                   .predicate = "q",
                   .value = "w",
                   .confidence = 0.75,
                   .evidence = {{.id = uuid(10), .source = MeetingContextEvidence::Source::calendar, .locator = "Invite",
                                 .observedAt = Instant{0}}}}},
        .omitted = 2,
        .omittedPeople = 1,
        .contextDomain = MeetingContextDomain::work,
    };
}

} // namespace

TEST(MeetingContextSnapshot, PromptJsonSortsEveryLevelEscapesSlashesAndWritesIsoDatesAndWholeNumbers)
{
    // Some of this does not follow from the field names: namespaceID is written as "namespace",
    // schemaVersion is added, and a fact without an end has no validUntil key. Confidence 1 has no
    // decimals, and Instant{0} appears as the start of 2001.
    const QString expected = QStringLiteral(
        R"({"contextDomain":"work","createdAt":"2026-03-04T09:30:00Z","facts":[)"
        R"({"confidence":1,"evidence":[{"id":"00000000-0000-0000-0000-000000000003","locator":"Notes\/1","observedAt":"2026-03-04T09:00:00Z","source":"user"}],)"
        R"("id":"00000000-0000-0000-0000-000000000004","predicate":"p","revision":"00000000-0000-0000-0000-000000000005","status":"active",)"
        R"("subject":"project","subjectKey":"Q3","validUntil":"2026-03-05T00:00:00Z","value":"v"},)"
        R"({"confidence":0.75,"evidence":[{"id":"00000000-0000-0000-0000-000000000010","locator":"Invite","observedAt":"2001-01-01T00:00:00Z","source":"calendar"}],)"
        R"("id":"00000000-0000-0000-0000-000000000008","predicate":"q","revision":"00000000-0000-0000-0000-000000000009","status":"active",)"
        R"("subject":"user","subjectKey":"","value":"w"}],)"
        R"("id":"00000000-0000-0000-0000-000000000001","namespace":"00000000-0000-0000-0000-000000000002","occurrenceID":"evt",)"
        R"("omitted":2,"omittedPeople":1,)"
        R"("people":[{"email":"a@x.io","id":"00000000-0000-0000-0000-000000000006","name":"Ada","observedAt":"2026-03-04T09:30:00Z"}],)"
        R"("profile":{"name":"","organization":"","prepPreference":"","responsibilities":"","revision":"00000000-0000-0000-0000-000000000007","role":""},)"
        R"("schemaVersion":1,"seriesID":"s\/1","title":"Plan A\/B"})");
    const auto snapshot = sampleSnapshot();
    EXPECT_EQ(snapshot.promptData().value(), expected);
    // Asking again must give identical text, so building the prompt may not change the snapshot or
    // depend on unstable order.
    EXPECT_EQ(snapshot.promptData().value(), expected);

    auto withoutSeries = snapshot;
    withoutSeries.seriesID.reset();
    withoutSeries.contextDomain.reset();
    const auto text = withoutSeries.promptData().value();
    // Absent optional values lose their key altogether and are not written as null.
    EXPECT_FALSE(text.contains("seriesID"));
    EXPECT_FALSE(text.contains("contextDomain"));
}

TEST(MeetingContextSnapshot, PromptJsonMayFillItsBudgetExactly)
{
    auto snapshot = sampleSnapshot();
    snapshot.title.clear();
    // Measured with an empty title, whose key and quotes are already included, so the difference
    // to the maximum is exactly what the title may take.
    const auto base = snapshot.promptData().value().toUtf8().size();
    // Two-byte characters count twice: the limit is in UTF-8 bytes.
    snapshot.title = QString("\u00e9").repeated((MeetingContextSnapshot::maximumPrompt - base) / 2) + QString("x").repeated((MeetingContextSnapshot::maximumPrompt - base) % 2);
    ASSERT_EQ(snapshot.promptData().value().toUtf8().size(), 16384);
    // One single-byte character brings the text to 16385 bytes; the result is an error, as
    // promptData() itself does not shorten anything.
    snapshot.title += "x";
    ASSERT_FALSE(snapshot.promptData());
    EXPECT_EQ(snapshot.promptData().error(), MeetingContextError::budget);
}

TEST(MeetingContextSnapshot, UserContextIsProfileTextOrAFactNeverPeopleAlone)
{
    auto snapshot = sampleSnapshot();
    snapshot.facts.clear();
    // Several people and no facts: the guest list says who attends but is not something the user
    // has told.
    snapshot.people.resize(3, snapshot.people.front());
    EXPECT_FALSE(snapshot.hasUserContext());
    // As with the profile's own emptiness check, one space is enough to count as text.
    snapshot.profile.role = " ";
    EXPECT_TRUE(snapshot.hasUserContext());
    // The sample's profile has no text, so here the facts alone make the difference.
    EXPECT_TRUE(sampleSnapshot().hasUserContext());
}

TEST(MeetingContextSnapshot, StoredJsonReadsBackAndNeedsItsRequiredKeys)
{
    const auto snapshot = sampleSnapshot();
    const auto stored = *json::encode(snapshot, {.keyOrder = json::KeyOrder::Sorted});
    // Equality includes the creation time with its fraction, which the prompt text would have
    // lost.
    EXPECT_EQ(*json::decode<MeetingContextSnapshot>(stored), snapshot);

    auto value = json::toValue(snapshot);
    // Covers both ways a stored value can be absent, a missing key and an explicit null; each must
    // read as no value.
    value.erase("contextDomain");
    value["seriesID"] = nullptr;
    const auto older = json::fromValue<MeetingContextSnapshot>(value);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->contextDomain, std::nullopt);
    EXPECT_EQ(older->seriesID, std::nullopt);
    // Still lacks contextDomain, which was accepted just above, so the failure comes from
    // omittedPeople alone: counts are required and do not default to zero.
    value.erase("omittedPeople");
    EXPECT_FALSE(json::fromValue<MeetingContextSnapshot>(value));

    const MeetingContextKnowledge knowledge{.facts = snapshot.facts};
    EXPECT_EQ(*json::decode<MeetingContextKnowledge>(*json::encode(knowledge)), knowledge);
    // An empty fact list is valid, but the profile key must be present.
    EXPECT_FALSE(json::decode<MeetingContextKnowledge>(R"({"facts":[]})"));
}
