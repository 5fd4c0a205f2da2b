/*
 * Checks the MorningPipeline helpers that turn calendar events, sources, claims and items into
 * lookup tables, filtered lists and JSON text. Inputs come from a fixed two-event day, small
 * builders for events and records, and the shared morning fixtures; tests that need a variation
 * change their own copy, so they don't depend on running order. Selections are compared as ordered
 * lists of one text member, which checks both what was kept and its order. Several tests pin down
 * how repeated ids, empty input and near-miss spellings are handled, since the helpers differ
 * there.
 */
#include "MorningBrief/MorningPipelineSupport.h"

#include "MorningFixtures.h"
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

Instant pipelineAt(const char* text) { return Iso8601::dateTime(QString::fromLatin1(text)).value(); }

// Sets only the id, title and times; the other Event fields keep their defaults, so a test can
// change one of them, such as the location, on its own.
Event pipelineOccurrence(const char* id, const char* title, const char* start, const char* end)
{
    Event event;
    event.id = QString::fromLatin1(id);
    event.title = QString::fromLatin1(title);
    event.start = pipelineAt(start);
    event.end = pipelineAt(end);
    return event;
}

// The second event runs past midnight UTC, from 23:30 on 3 June to 00:30 on 4 June, so an excerpt
// has to carry the date on both ends.
const std::vector<Event> pipelineDay{
    pipelineOccurrence("occ-sync", "Weekly sync", "2026-06-03T09:00:00Z", "2026-06-03T09:30:00Z"),
    pipelineOccurrence("occ-late", "Late call", "2026-06-03T23:30:00Z", "2026-06-04T00:30:00Z"),
};

// The optional title, update time and account stay empty, leaving connector, link and text as the
// only differences between records.
EvidenceLedger::RecordExcerpt pipelineRecord(const char* sourceID, const char* url, const char* text)
{
    return EvidenceLedger::RecordExcerpt{.sourceID = QString::fromLatin1(sourceID), .url = QString::fromLatin1(url),
        .text = QString::fromLatin1(text), .title = std::nullopt, .updatedAt = std::nullopt, .connectedAccount = std::nullopt};
}

// One text member of each value, in list order.
template <class T>
QStringList pipelineIDs(const std::vector<T>& values, QString T::*member)
{
    QStringList ids;
    for (const auto& value : values)
        ids.append(value.*member);
    return ids;
}

} // namespace

TEST(MorningPipelineSupport, CalendarExcerptsShowTitleAndUTCTimesWithAnEnDash)
{
    const auto excerpts = MorningPipeline::calendarExcerpts(pipelineDay);
    const std::map<QString, QString> expected{
        {QStringLiteral("occ-sync"), QStringLiteral("Weekly sync | 2026-06-03T09:00:00Z – 2026-06-03T09:30:00Z")},
        {QStringLiteral("occ-late"), QStringLiteral("Late call | 2026-06-03T23:30:00Z – 2026-06-04T00:30:00Z")},
    };
    EXPECT_EQ(excerpts, expected);
}

TEST(MorningPipelineSupport, CalendarExcerptsAreEmptyWithoutOccurrencesOrWithARepeatedID)
{
    EXPECT_TRUE(MorningPipeline::calendarExcerpts({}).empty());
    auto repeated = pipelineDay;
    repeated.push_back(pipelineOccurrence("occ-sync", "Weekly sync (copy)", "2026-06-03T10:00:00Z", "2026-06-03T10:30:00Z"));
    // One repeated id empties the whole map, dropping "occ-late" too, rather than keeping either
    // of the two "occ-sync" entries.
    EXPECT_TRUE(MorningPipeline::calendarExcerpts(repeated).empty());
}

// Each case edits one side of the comparison and leaves the other as pipelineDay. Reordering still
// counts as the same, so events are paired by id and not by position. The location case leaves
// title and times alone, so comparing excerpts by themselves would miss it.
TEST(MorningPipelineSupport, OccurrencesAreTheSameUntilAnExcerptOrContentKeyChanges)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<Event>&)> change;
        bool same;
    };
    const Case cases[] = {
        {"unchanged", [](std::vector<Event>&) {}, true},
        {"listed in another order", [](std::vector<Event>& day) { std::reverse(day.begin(), day.end()); }, true},
        {"retitled", [](std::vector<Event>& day) { day[0].title = QStringLiteral("Weekly sync (moved)"); }, false},
        {"a minute later", [](std::vector<Event>& day) { day[1].end = day[1].end + 60; }, false},
        {"another location, same excerpt", [](std::vector<Event>& day) { day[0].location = QStringLiteral("Room 4"); }, false},
        {"one more", [](std::vector<Event>& day) { day.push_back(pipelineOccurrence("occ-new", "New", "2026-06-03T12:00:00Z", "2026-06-03T13:00:00Z")); }, false},
        {"one fewer", [](std::vector<Event>& day) { day.pop_back(); }, false},
        {"an id repeated", [](std::vector<Event>& day) { day[1].id = day[0].id; }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one edit from carrying over into the next.
        auto current = pipelineDay;
        c.change(current);
        EXPECT_EQ(MorningPipeline::sameOccurrences(pipelineDay, current), c.same) << c.name;
    }

    // Repeated ids never match, not even the same list again.
    auto repeated = pipelineDay;
    repeated[1].id = repeated[0].id;
    // Both lists give an empty excerpt map here, so equal maps alone can't prove a match. Two
    // truly empty lists, checked next, do count as the same.
    EXPECT_FALSE(MorningPipeline::sameOccurrences(repeated, repeated));
    EXPECT_TRUE(MorningPipeline::sameOccurrences({}, {}));
}

TEST(MorningPipelineSupport, SourcesByIDKeepTheFirstOfARepeatedID)
{
    const auto first = morningSource(QStringLiteral("src-a"), QStringLiteral("slack"), QStringLiteral("First text."));
    const auto second = morningSource(QStringLiteral("src-b"), QStringLiteral("linear"), QStringLiteral("Second text."));
    const auto again = morningSource(QStringLiteral("src-a"), QStringLiteral("slack"), QStringLiteral("Later text."));
    // Unlike calendarExcerpts, a repeated id here costs only the later entry: three sources give
    // two keys, and "src-a" still holds "First text."
    const auto index = MorningPipeline::sourcesByID({first, second, again});
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at(QStringLiteral("src-a")), first);
    EXPECT_EQ(index.at(QStringLiteral("src-b")), second);
}

TEST(MorningPipelineSupport, SelectionsKeepListOrderAndCompareExactly)
{
    const MorningCandidate candidate = morningCandidate();
    using Claim = MorningCandidate::Claim;
    // The wanted ids name design before pilot, yet pilot comes out first, because the order
    // follows the candidate's claims. "REV-SECURITY-1" selects nothing, since case matters.
    EXPECT_EQ(pipelineIDs(MorningPipeline::claimsWithRevisionIDs(candidate.claims, {QStringLiteral("rev-design-1"),
                                                                                   QStringLiteral("rev-pilot-1"),
                                                                                   QStringLiteral("REV-SECURITY-1")}),
                          &Claim::revision_id),
              QStringList({QStringLiteral("rev-pilot-1"), QStringLiteral("rev-design-1")}));
    EXPECT_TRUE(MorningPipeline::claimsWithRevisionIDs(candidate.claims, {}).empty());

    auto items = candidate.items; // awareness, act, prepare
    auto extra = items[1];
    // Of the four copies only "prepare" is kept. "Act" and " act" show that intents are neither
    // case-folded nor trimmed, and "confirm" is not an actionable intent.
    for (const char* intent : {"Act", "confirm", "prepare", " act"}) {
        extra.item_id = QStringLiteral("item-") + QString::fromLatin1(intent);
        extra.intent = QString::fromLatin1(intent);
        items.push_back(extra);
    }
    using Item = MorningCandidate::Item;
    EXPECT_EQ(pipelineIDs(MorningPipeline::actionableItems(items), &Item::item_id),
              QStringList({QStringLiteral("item-security"), QStringLiteral("item-design"), QStringLiteral("item-prepare")}));
}

TEST(MorningPipelineSupport, ExcerptsMatchTheSourcesConnectorAndLink)
{
    const std::vector<EvidenceLedger::RecordExcerpt> excerpts{
        pipelineRecord("slack", "https://example.slack.com/p1", "one"),
        pipelineRecord("linear", "https://example.slack.com/p1", "same link, other connector"),
        pipelineRecord("slack", "https://example.slack.com/p2", "other link"),
        pipelineRecord("slack", "https://example.slack.com/p1", "two"),
    };
    auto source = morningSource(QStringLiteral("src-slack"), QStringLiteral("slack"), QStringLiteral("one"),
                                QStringLiteral("https://example.slack.com/p1"));
    // A record's sourceID is matched against the source's connector, "slack", and not its id,
    // "src-slack". The text plays no part: "two" is kept although the source's own text is "one".
    EXPECT_EQ(pipelineIDs(MorningPipeline::excerptsMatching(excerpts, source), &EvidenceLedger::RecordExcerpt::text),
              QStringList({QStringLiteral("one"), QStringLiteral("two")}));

    source.url.reset();
    // Without a link nothing matches, even though three of the records share the connector.
    EXPECT_TRUE(MorningPipeline::excerptsMatching(excerpts, source).empty());
}

TEST(MorningPipelineSupport, PromptTextIsCanonicalJSONOrNull)
{
    // Keys sorted whatever the declared order, absent optionals left out.
    EXPECT_TRUE(MorningPipeline::canonicalPromptText(morningRun())
                    .startsWith(QStringLiteral("{\"evidence_cutoff\":\"2025-01-06T07:31:00Z\",\"extensions\":{},"
                                               "\"generated_at\":\"2025-01-06T07:32:00Z\",\"generation_token\":")));
    const QString sources = MorningPipeline::canonicalPromptText(morningCandidate().sources);
    EXPECT_TRUE(sources.contains(QStringLiteral("\"url\":\"https://linear.app/example/issue/LIN-42\"")));
    // The C++ literal is a backslash followed by a slash, a legal JSON escape that must not appear
    // in links.
    EXPECT_FALSE(sources.contains(QStringLiteral("\\/")));

    EXPECT_EQ(MorningPipeline::canonicalPromptText(std::vector<MorningCandidate::Claim>{}), QStringLiteral("[]"));
    EXPECT_EQ(MorningPipeline::canonicalPromptText(std::map<QString, QString>{}), QStringLiteral("{}"));
    EXPECT_EQ(MorningPipeline::canonicalPromptText(MorningPipeline::calendarExcerpts({pipelineDay[0]})),
              QStringLiteral("{\"occ-sync\":\"Weekly sync | 2026-06-03T09:00:00Z – 2026-06-03T09:30:00Z\"}"));

    auto unwritable = morningRun();
    // JSON has no NaN, so one such value deep in the extensions turns the entire text into "null",
    // not just its own field.
    unwritable.extensions[QStringLiteral("score")] = MorningJSON::number(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(MorningPipeline::canonicalPromptText(unwritable), QStringLiteral("null"));
}

TEST(MorningPipelineSupport, AWriterCallTakesTwentySecondsToFiveMinutes)
{
    // Pairs of configured and resulting seconds: values within 20 to 300 pass unchanged, both ends
    // included, while 10 and -5 rise to 20 and 900 drops to 300.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{{10, 20}, {20, 20}, {180, 180}, {300, 300}, {900, 300}, {-5, 20}};
    for (const auto& [configured, held] : cases)
        EXPECT_EQ(MorningPipeline::writerTimeLimit(configured), held) << configured;
}
