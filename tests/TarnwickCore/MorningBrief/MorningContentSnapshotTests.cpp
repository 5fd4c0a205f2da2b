/*
 * Checks how a publication is reduced to the snapshot that is drawn, when that snapshot belongs to
 * the current day, and two helpers over source records. Most tests start from the shared
 * candidate, change one thing, wrap it with snapshotPublication and read the result of
 * MorningContentSnapshot::of. That result is optional, so a test asserts it before reading through
 * it. The delivery tests instead overwrite the day and zone of a finished snapshot and ask
 * matchesDelivery. The printers at the top are found by GoogleTest through the namespace of the
 * printed types, so they have to stay in that namespace.
 */
#include "MorningBrief/MorningContentSnapshot.h"

#include "MorningBrief/MorningPublication.h"
#include "MorningFixtures.h"
#include "Support/LocalTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tarnwick {

// Failed expectations show the fields, not their bytes.
void PrintTo(const MorningContentSnapshot::Item& item, std::ostream* out)
{
    *out << "{id: \"" << item.id.toStdString() << "\", title: \"" << item.title.toStdString() << "\", text: \""
         << item.text.toStdString() << "\", sourceIDs: [" << item.sourceIDs.join(", ").toStdString() << "]}";
}

// Overload for the nested type. GoogleTest picks it by argument type, also for the elements of a
// vector, so a failed comparison of whole lists prints readable entries.
void PrintTo(const MorningContentSnapshot::Preparation& preparation, std::ostream* out)
{
    *out << "{id: \"" << preparation.id.toStdString() << "\", cue: \"" << preparation.cue.toStdString() << "\", sourceIDs: ["
         << preparation.sourceIDs.join(", ").toStdString() << "]}";
}

// The link is optional and prints as "none" when absent. The text keeps its line breaks, so a
// source spreads over several lines in a failure message.
void PrintTo(const MorningContentSnapshot::Source& source, std::ostream* out)
{
    *out << "{id: \"" << source.id.toStdString() << "\", title: \"" << source.title.toStdString() << "\", text: \""
         << source.text.toStdString() << "\", url: " << (source.url ? source.url->toString().toStdString() : std::string("none"))
         << ", relatedItems: [" << source.relatedItems.join(", ").toStdString() << "]}";
}

// Prints the three lists as counts and leaves out the two times, the open loop and the placeholder
// flag. Two snapshots that differ only there print alike, so compare those fields on their own
// when the difference has to be visible.
void PrintTo(const MorningContentSnapshot& snapshot, std::ostream* out)
{
    *out << "{notice: \"" << snapshot.notice.toStdString() << "\", sourceNotice: \"" << snapshot.sourceNotice.toStdString()
         << "\", targetDate: " << snapshot.targetDate.value_or("none").toStdString()
         << ", targetZone: " << snapshot.targetZone.value_or("none").toStdString() << ", thesis: ";
    // Resolves to the Item overload above, which writes straight into the same stream between the
    // two halves of this line.
    PrintTo(snapshot.thesis, out);
    *out << ", " << snapshot.priorities.size() << " priorities, " << snapshot.preparations.size() << " preparations, "
         << snapshot.sources.size() << " sources}";
}

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Lives at namespace scope because the delivery cases keep references to these zones. In January
// Berlin is one hour ahead of UTC.
const QTimeZone snapshotBerlin("Europe/Berlin");
// In January New York is five hours behind UTC and so six behind Berlin, which lets one instant
// fall on two different dates.
const QTimeZone snapshotNewYork("America/New_York");

// Wraps a candidate as if it had been reviewed and accepted, with an empty review.
MorningPublication snapshotPublication(MorningCandidate candidate)
{
    // The id is random on each call, so no expectation may depend on it. The time is the fixed
    // morningNow, which keeps everything else repeatable.
    return MorningPublication{.id = QUuid::createUuid(), .candidate = std::move(candidate), .review = {}, .writer = BriefWriter::codex,
        .reviewedAt = morningNow};
}

// Builds an item whose wording is derived from its id, so an expectation can be written from the
// id alone: "loop-1" gives "Title of loop-1" and "Full text of loop-1".
MorningCandidate::Item snapshotCandidateItem(const QString& id, const QString& section, QStringList revisions)
{
    // The same revisions go into the main and the full claim list. A case that needs the two lists
    // to differ has to set them itself. No meeting occurrence is given, so an item made here for
    // the meetings section would yield no preparation.
    return MorningCandidate::Item{.item_id = id,
        .section = section,
        .intent = QStringLiteral("awareness"),
        .title = QStringLiteral("Title of ") + id,
        .full_text = QStringLiteral("Full text of ") + id,
        .claim_revision_ids = revisions,
        .full_claim_revision_ids = revisions,
        .required_condition_revision_ids = {},
        .include_in_compact = false,
        .compact_text = QStringLiteral("Compact text of ") + id,
        .compact_claim_revision_ids = {},
        .uncertainty = std::nullopt,
        .meeting_occurrence_id = std::nullopt,
        .extensions = {}};
}

// Gives a snapshot with a chosen delivery day and zone. A missing zone stays missing, which is a
// case of its own in matchesDelivery.
MorningContentSnapshot snapshotFor(const QString& day, std::optional<QString> zone)
{
    // Reads through the optional without a check. This holds as long as the shared candidate has a
    // big picture item and two readable times; without them the result would be empty.
    auto snapshot = *MorningContentSnapshot::of(snapshotPublication(morningCandidate()));
    snapshot.targetDate = day;
    snapshot.targetZone = std::move(zone);
    return snapshot;
}

// An instant given as wall-clock time on a day of January 2025. The same day and hour give
// different instants per zone: the 10th at 8 is 07:00 UTC for Berlin and 13:00 UTC for New York.
Instant snapshotAt(int day, int hour, const QTimeZone& zone)
{
    return LocalTime::resolve(QDate(2025, 1, day), hour, 0, 0, zone);
}

} // namespace

// Pins every field for the unchanged shared candidate. The two times in the expectation are
// 07:32:00 and 07:31:00 UTC on 6 January 2025.
TEST(MorningContentSnapshot, APublishedBriefIsReducedToWhatThePanelDraws)
{
    const auto snapshot = MorningContentSnapshot::of(snapshotPublication(morningCandidate()));
    ASSERT_TRUE(snapshot);

    // The thesis cites pilot and security, the meeting cites design and pilot:
    // each list sorted, and each source card lists the items citing it.
    const MorningContentSnapshot expected{
        .generatedAt = Instant::fromUnixSeconds(1736148720),
        .cutoff = Instant::fromUnixSeconds(1736148660),
        .thesis = {.id = "item-thesis",
            .title = "The pilot is close",
            .text = "The internal pilot ships on Wednesday; the wider release waits on security.",
            .sourceIDs = {"src-linear", "src-slack"}},
        .priorities = {{.id = "item-security",
            .title = "Close the security review",
            .text = "Close the LIN-42 security review before Wednesday.",
            .sourceIDs = {"src-linear"}}},
        .preparations = {{.id = morningOccurrenceID,
            .cue = "Bring the pilot date to the design review with Priya and Sam.",
            .sourceIDs = {"src-calendar", "src-slack"}}},
        .openLoop = std::nullopt,
        .sources = {{.id = "src-slack",
                        .title = "Record src-slack",
                        .text = "Priya: the pilot build goes to the internal group on Wednesday.\n\nslack · 2025-01-05T16:00:00Z\n",
                        .url = QUrl("https://example.slack.com/archives/C01/p1736100000"),
                        .relatedItems = {"The pilot is close", "Design review at 10:00"}},
            {.id = "src-linear",
                .title = "Record src-linear",
                .text = "LIN-42 Release checklist: security review open, due 2025-01-08.\n\nlinear · 2025-01-05T16:00:00Z\n",
                .url = QUrl("https://linear.app/example/issue/LIN-42"),
                .relatedItems = {"The pilot is close", "Close the security review"}},
            {.id = "src-calendar",
                .title = "Record src-calendar",
                .text = "Design review, 10:00 to 11:00, with Priya and Sam.\n\ncalendar · 2025-01-05T16:00:00Z\n",
                .url = std::nullopt,
                .relatedItems = {"Design review at 10:00"}}},
        .notice = "2025-01-06",
        .sourceNotice = "linear: partial. Only the first page of issues was read.",
        .isPlaceholder = false,
        .targetDate = "2025-01-06",
        .targetZone = "Europe/London",
    };
    // The fields are compared one at a time before the whole, so a failure points at the part that
    // differs.
    EXPECT_EQ(snapshot->generatedAt, expected.generatedAt);
    EXPECT_EQ(snapshot->cutoff, expected.cutoff);
    EXPECT_EQ(snapshot->thesis, expected.thesis);
    EXPECT_EQ(snapshot->priorities, expected.priorities);
    EXPECT_EQ(snapshot->preparations, expected.preparations);
    // Runs to the shorter of the two lists, so a missing or extra source cannot make the loop read
    // past an end. A difference in length is left to the whole comparison that follows.
    for (std::size_t i = 0; i < std::min(snapshot->sources.size(), expected.sources.size()); ++i)
        EXPECT_EQ(snapshot->sources[i], expected.sources[i]) << expected.sources[i].id.toStdString();
    // Catches what the single checks above leave out: the open loop, both notices, the target day
    // and zone, the placeholder flag and the number of sources.
    EXPECT_EQ(*snapshot, expected);

    // The second argument marks a preview. It puts a prefix before the date in the notice and
    // leaves the target date as it was, so a preview still belongs to the same day.
    const auto preview = MorningContentSnapshot::of(snapshotPublication(morningCandidate()), true);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->notice, "Synthetic preview · 2025-01-06");
    EXPECT_EQ(preview->targetDate, "2025-01-06");
}

TEST(MorningContentSnapshot, ItsSectionsSourcesAndNoticesFollowTheCandidate)
{
    // A case changes a fresh copy of the candidate and then inspects the snapshot made from it, so
    // cases cannot influence each other.
    struct Case {
        const char* name;
        std::function<void(MorningCandidate&)> change;
        std::function<void(const MorningContentSnapshot&)> check;
    };
    const Case cases[] = {
        {"a second big picture is not shown",
         [](MorningCandidate& c) { c.items.push_back(snapshotCandidateItem("item-thesis-2", "big_picture", {})); },
         [](const MorningContentSnapshot& s) {
             // The first big picture wins. The second must not slip into the priorities or become
             // the open loop either, so both are checked.
             EXPECT_EQ(s.thesis.id, "item-thesis");
             EXPECT_EQ(s.priorities.size(), 1u);
             EXPECT_FALSE(s.openLoop);
         }},
        {"only the first open loop is shown",
         [](MorningCandidate& c) {
             c.items.push_back(snapshotCandidateItem("loop-1", "open_loops", {"rev-security-1"}));
             c.items.push_back(snapshotCandidateItem("loop-2", "open_loops", {}));
         },
         [](const MorningContentSnapshot& s) {
             // An assertion in a lambda leaves only the lambda. That is enough here, since it
             // guards the dereference on the next line.
             ASSERT_TRUE(s.openLoop);
             EXPECT_EQ(*s.openLoop, (MorningContentSnapshot::Item{.id = "loop-1", .title = "Title of loop-1", .text = "Full text of loop-1",
                                         .sourceIDs = {"src-linear"}}));
         }},
        {"a source cited twice is listed once, ids ascending",
         [](MorningCandidate& c) {
             // The two claims together cite b-1, a-2, a-2 and a-2. Duplicates within one claim and
             // across claims collapse, and sorting gives a-2, b-1, although b-1 was cited first.
             // None of these ids needs a source record in the candidate to be listed.
             c.claims.push_back(morningClaim("claim-b", "rev-b-1", {"b-1", "a-2", "a-2"}, "B"));
             c.claims.push_back(morningClaim("claim-a", "rev-a-1", {"a-2"}, "A"));
             c.items[1].claim_revision_ids = {"rev-b-1", "rev-a-1"};
             c.items[1].full_claim_revision_ids = {"rev-b-1", "rev-a-1"};
         },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.priorities.at(0).sourceIDs, QStringList({"a-2", "b-1"})); }},
        {"claims of the full wording alone still cite their sources",
         [](MorningCandidate& c) {
             // With the next case this shows that the cited sources are the union of both claim
             // lists: one list may be empty and the other still counts.
             c.items[1].claim_revision_ids = {};
             c.items[1].full_claim_revision_ids = {"rev-pilot-1"};
         },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.priorities.at(0).sourceIDs, QStringList({"src-slack"})); }},
        {"claims of the main wording alone still cite their sources",
         [](MorningCandidate& c) {
             c.items[1].claim_revision_ids = {"rev-pilot-1"};
             c.items[1].full_claim_revision_ids = {};
         },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.priorities.at(0).sourceIDs, QStringList({"src-slack"})); }},
        {"a source without a version date says so, limitations follow on one line",
         [](MorningCandidate& c) {
             c.sources[2].source_version_at = std::nullopt;
             c.sources[2].limitations = {"Attendees only.", "No agenda."};
         },
         [](const MorningContentSnapshot& s) {
             // The text is the evidence, a blank line, the system with its date, then a line of
             // limitations joined by spaces. With no limitations that last line is empty, which is
             // why the texts in the first test end in a line break.
             EXPECT_EQ(s.sources.at(2).text,
                       "Design review, 10:00 to 11:00, with Priya and Sam.\n\ncalendar · Source date unavailable\nAttendees only. No agenda.");
         }},
        {"a link that does not parse is left out",
         [](MorningCandidate& c) {
             // A space inside the host makes the address invalid, and an empty text is no address.
             // Both leave the card without a link, and the snapshot is still made.
             c.sources[0].url = QStringLiteral("https://exa mple.com/a b");
             c.sources[1].url = QString();
         },
         [](const MorningContentSnapshot& s) {
             EXPECT_FALSE(s.sources.at(0).url);
             EXPECT_FALSE(s.sources.at(1).url);
         }},
        {"a meeting without an occurrence prepares nothing, yet its sources still list it",
         [](MorningCandidate& c) { c.items[2].meeting_occurrence_id = std::nullopt; },
         [](const MorningContentSnapshot& s) {
             // The occurrence id serves as the id of a preparation, so without one there is
             // nothing to list. Related items are gathered from the titles of the citing items and
             // do not depend on it.
             EXPECT_TRUE(s.preparations.empty());
             EXPECT_EQ(s.sources.at(2).relatedItems, QStringList({"Design review at 10:00"}));
         }},
        {"every system read completely gives the fixed notice",
         [](MorningCandidate& c) { c.coverage[1].status = "complete"; },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.sourceNotice, "Supporting excerpts from this generation."); }},
        {"no coverage at all gives the fixed notice",
         [](MorningCandidate& c) { c.coverage.clear(); },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.sourceNotice, "Supporting excerpts from this generation."); }},
        {"each incomplete system has its own line, in coverage order; no limitations ends the line after the status",
         [](MorningCandidate& c) {
             // Without limitations the line still ends in the separator after the status, so the
             // expected text closes with "partial. " and its trailing space.
             c.coverage[1].limitations = {};
             // A copy, not a reference: it is edited on its own and then inserted into the very
             // list it came from.
             auto drive = c.coverage[0];
             drive.system = "drive";
             drive.status = "unavailable";
             drive.limitations = {"Signed out.", "Retry later."};
             // Inserted at the front, so the drive line has to come before the linear line. A
             // notice sorted in some other way, or built from the last entry alone, would fail
             // here.
             c.coverage.insert(c.coverage.begin(), drive);
         },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.sourceNotice, "drive: unavailable. Signed out. Retry later.\nlinear: partial. "); }},
        {"a status differing only in case is not complete",
         [](MorningCandidate& c) { c.coverage[1].status = "Complete"; },
         [](const MorningContentSnapshot& s) { EXPECT_EQ(s.sourceNotice, "linear: Complete. Only the first page of issues was read."); }},
    };
    for (const Case& c : cases) {
        // Adds the case name to failures raised inside the check lambda, which does not know which
        // case it belongs to.
        SCOPED_TRACE(c.name);
        auto candidate = morningCandidate();
        c.change(candidate);
        const auto snapshot = MorningContentSnapshot::of(snapshotPublication(candidate));
        // Ends the whole test when there is no snapshot, because the check below dereferences it.
        ASSERT_TRUE(snapshot);
        EXPECT_FALSE(snapshot->isPlaceholder);
        c.check(*snapshot);
    }
}

// Without a thesis or without both times there is nothing to draw, so the result is empty instead
// of a snapshot with gaps.
TEST(MorningContentSnapshot, APublicationWithoutBigPictureOrReadableTimesHasNoSnapshot)
{
    struct Case {
        const char* name;
        std::function<void(MorningCandidate&)> change;
    };
    // The big picture is the first item of the shared candidate, so erasing the first one leaves
    // the other sections in place. The time cases show that a space for the "T", a fraction of a
    // second and an empty text are each refused.
    const Case cases[] = {
        {"no big picture", [](MorningCandidate& c) { c.items.erase(c.items.begin()); }},
        {"no items at all", [](MorningCandidate& c) { c.items.clear(); }},
        {"generation time with a space", [](MorningCandidate& c) { c.run.generated_at = "2025-01-06 07:32:00Z"; }},
        {"cut-off with fractional seconds", [](MorningCandidate& c) { c.run.evidence_cutoff = "2025-01-06T07:31:00.500Z"; }},
        {"empty cut-off", [](MorningCandidate& c) { c.run.evidence_cutoff = ""; }},
    };
    for (const Case& c : cases) {
        auto candidate = morningCandidate();
        c.change(candidate);
        EXPECT_FALSE(MorningContentSnapshot::of(snapshotPublication(candidate))) << c.name;
    }

    // A zone offset in place of "Z" is an internet date-time too.
    auto offset = morningCandidate();
    // 08:32 at one hour ahead of UTC is 07:32 UTC, the same instant as in the unchanged candidate.
    offset.run.generated_at = "2025-01-06T08:32:00+01:00";
    const auto read = MorningContentSnapshot::of(snapshotPublication(offset));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->generatedAt, Instant::fromUnixSeconds(1736148720));
}

TEST(MorningContentSnapshot, ThePlaceholderSaysNothingIsSavedAndBelongsToEveryDay)
{
    // The given instant serves as both generation time and cut-off, since no evidence was read.
    const auto placeholder = MorningContentSnapshot::placeholder(morningNow);
    EXPECT_EQ(placeholder.generatedAt, morningNow);
    EXPECT_EQ(placeholder.cutoff, morningNow);
    EXPECT_EQ(placeholder.thesis, (MorningContentSnapshot::Item{.id = "empty",
                                      .title = "Your morning brief is not ready yet",
                                      .text = "Refresh to prepare it with your selected assistant. Automatic preparation uses the "
                                              "morning time in Meeting prep settings.",
                                      .sourceIDs = {}}));
    EXPECT_TRUE(placeholder.priorities.empty() && placeholder.preparations.empty() && placeholder.sources.empty());
    EXPECT_FALSE(placeholder.openLoop);
    EXPECT_EQ(placeholder.notice, "No saved morning brief");
    EXPECT_EQ(placeholder.sourceNotice, "No generation has been accepted yet.");
    EXPECT_TRUE(placeholder.isPlaceholder);
    EXPECT_FALSE(placeholder.targetDate);
    EXPECT_FALSE(placeholder.targetZone);

    // With no target day there is nothing to compare, so two unrelated days in two zones both
    // match.
    EXPECT_TRUE(placeholder.matchesDelivery(snapshotAt(10, 8, snapshotBerlin), snapshotBerlin));
    EXPECT_TRUE(placeholder.matchesDelivery(snapshotAt(25, 23, snapshotNewYork), snapshotNewYork));
}

TEST(MorningContentSnapshot, ABriefMatchesOnlyTheDeliveryDayOfItsZone)
{
    struct Case {
        const char* name;
        std::optional<QString> targetZone;
        Instant now;
        // A reference, so the zone passed in has to outlive the table; the two zones at namespace
        // scope do.
        const QTimeZone& zone;
        bool matches;
    };
    // The day is taken in the reading zone: midnight in Berlin on the 10th is 23:00 UTC on the 9th
    // and still matches. A zone of its own must be the reading zone as well: 8 in the morning in
    // New York is 14:00 in Berlin, the 10th in both, and yet does not match. In the last case
    // 03:00 in Berlin is 21:00 on the 9th in New York.
    const Case cases[] = {
        {"its day in its zone", "Europe/Berlin", snapshotAt(10, 8, snapshotBerlin), snapshotBerlin, true},
        {"just after local midnight, still the day before in UTC", "Europe/Berlin", snapshotAt(10, 0, snapshotBerlin), snapshotBerlin, true},
        {"the next day", "Europe/Berlin", snapshotAt(11, 8, snapshotBerlin), snapshotBerlin, false},
        {"the same date in another zone", "Europe/Berlin", snapshotAt(10, 8, snapshotNewYork), snapshotNewYork, false},
        {"no zone of its own: read in New York", std::nullopt, snapshotAt(10, 8, snapshotNewYork), snapshotNewYork, true},
        {"no zone of its own: read in Berlin", std::nullopt, snapshotAt(10, 8, snapshotBerlin), snapshotBerlin, true},
        {"no zone of its own: Berlin's 10th is New York's 9th", std::nullopt, snapshotAt(10, 3, snapshotBerlin), snapshotNewYork, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapshotFor("2025-01-10", c.targetZone).matchesDelivery(c.now, c.zone), c.matches) << c.name;
}

TEST(MorningContentSnapshot, StoredSourcesReplaceObservedOnesWithTheSameId)
{
    const auto slack = morningSource("src-slack", "slack", "Observed now.");
    const auto linear = morningSource("src-linear", "linear", "Observed now too.");
    const auto calendar = morningSource("src-calendar", "calendar", "Observed as well.");
    auto storedLinear = morningSource("src-linear", "linear", "Stored earlier.");
    // Differs from the observed record in its observation time as well as its text, so the
    // comparison shows that the whole stored record is taken, not just its wording.
    storedLinear.first_observed_at = "2025-01-03T07:30:30Z";
    const auto unrelated = morningSource("src-drive", "drive", "Stored, not observed.");

    // The result keeps the order and length of the observed list. The stored drive record has no
    // observed partner and must not be added, not even when nothing was observed.
    const std::map<QString, MorningCandidate::Source> known{{"src-linear", storedLinear}, {"src-drive", unrelated}};
    EXPECT_EQ(MorningSources::preferringKnownSources({slack, linear, calendar}, known),
              (std::vector<MorningCandidate::Source>{slack, storedLinear, calendar}));
    EXPECT_EQ(MorningSources::preferringKnownSources({slack, calendar}, {}), (std::vector<MorningCandidate::Source>{slack, calendar}));
    EXPECT_TRUE(MorningSources::preferringKnownSources({}, known).empty());
}

// The lookup compares written forms, not instants. The offset form below names the same moment as
// the first date and is still refused, as is the form with ".000".
TEST(MorningContentSnapshot, ADateTextMatchesOnlyItsUTCWholeSecondForm)
{
    const Instant first = Instant::fromUnixSeconds(1741069800); // 2025-03-04T06:30:00Z
    const Instant second = first + 3600;
    const std::vector<Instant> dates{first, second};
    EXPECT_TRUE(MorningSources::containsISO8601Date(dates, "2025-03-04T06:30:00Z"));
    EXPECT_TRUE(MorningSources::containsISO8601Date(dates, "2025-03-04T07:30:00Z"));
    EXPECT_FALSE(MorningSources::containsISO8601Date(dates, "2025-03-04T07:30:00+01:00"));
    EXPECT_FALSE(MorningSources::containsISO8601Date(dates, "2025-03-04T06:30:00.000Z"));
    EXPECT_FALSE(MorningSources::containsISO8601Date(dates, "2025-03-04T06:30:01Z"));
    EXPECT_FALSE(MorningSources::containsISO8601Date({}, "2025-03-04T06:30:00Z"));
}
