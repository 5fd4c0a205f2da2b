/*
 * Checks when a meeting's brief is due and for which reason. A call to due looks at the loaded
 * events, their saved briefs, the time and the settings, and returns each meeting it picks with a
 * reason. It also notes a key for the trigger in the schedule's fired set, so later calls on the
 * same object depend on earlier ones. Tests of a single threshold therefore start with a new
 * schedule, while those about repeats and pruning keep one across calls.
 */
#include "MeetingBriefs/BriefSchedule.h"

#include "MeetingBriefs/BriefRules.h"
#include "Support/LocalTime.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

std::optional<BriefDocument> writtenBy(BriefWriter writer) { return BriefDocument{.provider = writer}; }

BriefConfiguration ordered(std::vector<BriefWriter> order, bool allowCLI = true)
{
    BriefConfiguration config = BriefConfiguration::initialDefaults();
    config.order = std::move(order);
    config.allowCLI = allowCLI;
    return config;
}

} // namespace

// A missing brief, or one without a writer, is needed even when the order is empty. Otherwise
// another writer's brief is replaced only if Claude comes first once the entries that cannot be
// used are passed over: none, disabled writers, and command-line writers when these are not
// allowed.
TEST(BriefSchedule, OnlyClaudeFirstPreparesAnotherAssistantsBriefAgain)
{
    const auto claudeFirst = ordered({BriefWriter::claude, BriefWriter::codex, BriefWriter::apple});
    const auto codexFirst = ordered({BriefWriter::codex, BriefWriter::claude});
    auto claudeDisabled = claudeFirst;
    // The order still begins with Claude, but Codex is now the first that can be used, so a brief
    // by Codex is good enough.
    claudeDisabled.disabled = {BriefWriter::claude};
    struct Case {
        const char* name;
        std::optional<BriefDocument> saved;
        BriefConfiguration config;
        bool needed;
    } cases[] = {
        {"no brief", std::nullopt, ordered({}), true},
        {"calendar-only brief, no writer", writtenBy(BriefWriter::none), ordered({}), true},
        {"no usable writer", writtenBy(BriefWriter::codex), ordered({BriefWriter::none}), false},
        {"command-line writers not allowed", writtenBy(BriefWriter::apple), ordered({BriefWriter::claude, BriefWriter::apple}, false), false},
        {"Codex first keeps Apple's", writtenBy(BriefWriter::apple), codexFirst, false},
        {"Claude disabled, Codex first", writtenBy(BriefWriter::codex), claudeDisabled, false},
        {"Claude first, Codex's brief", writtenBy(BriefWriter::codex), claudeFirst, true},
        {"Claude first, Apple's brief", writtenBy(BriefWriter::apple), claudeFirst, true},
        {"Claude first, Claude's brief", writtenBy(BriefWriter::claude), claudeFirst, false},
        {"none before Claude", writtenBy(BriefWriter::codex), ordered({BriefWriter::none, BriefWriter::claude}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefSchedule::needsAssistant(c.saved, c.config), c.needed) << c.name;
}

namespace {

// In January this zone is one hour ahead of UTC, so a local midnight shows up in the fired keys as
// 23:00 on the day before.
const QTimeZone scheduleZone("Europe/Berlin");
const QDate scheduleTuesday(2026, 1, 6);
const QDate scheduleWednesday(2026, 1, 7);
const QDate scheduleSaturday(2026, 1, 10);

Instant scheduleLocal(QDate date, int hour, int minute) { return LocalTime::resolve(date, hour, minute, 0, scheduleZone); }

Event scheduled(const QString& id, Instant start)
{
    return Event{.id = id, .title = "Review " + id, .start = start, .end = start + 1800};
}

// Claude first; no morning batch and no preview unless a test turns them on.
BriefConfiguration nearTermOnly()
{
    BriefConfiguration config = BriefConfiguration::initialDefaults();
    // The minutes of a day run from 0 to 1439, so a start at 1440 is not reached.
    config.morningMinutes = 24 * 60;
    config.tomorrowPreview = false;
    return config;
}

// The brief records the event as it is at this moment. Tests that want a changed calendar build
// the brief first and alter the event afterwards.
BriefDocument briefFor(const Event& event, BriefWriter writer, Instant generatedAt)
{
    return BriefDocument::fromEvent(event, BriefMeetingType::team_sync, writer, "## Why this meeting\nBecause. [calendar]",
        generatedAt, 1, {}, "p");
}

using Pairs = std::vector<std::pair<QString, QString>>;

Pairs pairsOf(const std::vector<BriefSchedule::Due>& due)
{
    Pairs pairs;
    for (const auto& entry : due)
        pairs.emplace_back(entry.event.id, entry.reason);
    return pairs;
}

} // namespace

// Both limits include their own value: 1,200 s is still a pre-meeting check and 10,800 s still
// within the rolling horizon. A meeting that starts now already counts as current, and the one
// begun five minutes ago has 25 left to run.
TEST(BriefSchedule, NearTermReasonsFollowTheDistanceToTheMeeting)
{
    const Instant now = scheduleLocal(scheduleTuesday, 10, 0);
    struct Case {
        const char* name;
        double lead;
        std::optional<QString> reason;
    } cases[] = {
        {"exactly 1,200 s ahead", 1200, "Pre-meeting check"},
        {"1,201 s ahead", 1201, "Rolling horizon"},
        {"started five minutes ago", -300, "Current meeting catch-up"},
        {"starts now", 0, "Current meeting catch-up"},
        {"exactly 10,800 s ahead", 10800, "Rolling horizon"},
        {"10,801 s ahead", 10801, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one id and title, and the start is not part of the content key. With a
        // common schedule, the second rolling row would find its key already fired.
        BriefSchedule schedule;
        const auto due = schedule.due({scheduled("m", now + c.lead)}, {}, now, scheduleZone, nearTermOnly(), false);
        EXPECT_EQ(pairsOf(due), (c.reason ? Pairs{{"m", *c.reason}} : Pairs{})) << c.name;
    }
}

TEST(BriefSchedule, ATriggerFiresOnceUntilTheMeetingChanges)
{
    const Instant now = scheduleLocal(scheduleTuesday, 10, 0);
    Event meeting = scheduled("m", now + 3600);
    BriefSchedule schedule;
    EXPECT_EQ(pairsOf(schedule.due({meeting}, {}, now, scheduleZone, nearTermOnly(), false)), (Pairs{{"m", "Rolling horizon"}}));
    EXPECT_TRUE(schedule.due({meeting}, {}, now + 60, scheduleZone, nearTermOnly(), false).empty());
    // The fired key contains the content key, so a new title makes a new trigger. No saved brief
    // is passed in, which is why the reason is the rolling horizon and not a changed calendar.
    meeting.title = "Review, moved agenda";
    EXPECT_EQ(pairsOf(schedule.due({meeting}, {}, now + 120, scheduleZone, nearTermOnly(), false)), (Pairs{{"m", "Rolling horizon"}}));
}

// Meeting a is only 50 minutes away, well within the horizon, but it is fourth in order and gets
// no place. Meetings c and d start together and are put in id order.
TEST(BriefSchedule, NearTermTakesTheNextThreeInStartThenIdOrder)
{
    const Instant now = scheduleLocal(scheduleTuesday, 10, 0);
    const std::vector<Event> events{scheduled("d", now + 600), scheduled("c", now + 600), scheduled("b", now + 60),
        scheduled("a", now + 3000)};
    BriefSchedule schedule;
    EXPECT_EQ(pairsOf(schedule.due(events, {}, now, scheduleZone, nearTermOnly(), false)),
        (Pairs{{"b", "Pre-meeting check"}, {"c", "Pre-meeting check"}, {"d", "Pre-meeting check"}}));
}

TEST(BriefSchedule, AChangedCalendarIsDueHoweverFarAheadAndAnAgedBriefAfterTwelveHours)
{
    const Instant now = scheduleLocal(scheduleTuesday, 10, 0);
    // A day and a half ahead, written before the title changed.
    Event far = scheduled("far", now + 36 * 3600);
    // Made from the old title, so the rename below leaves the brief and the event with different
    // content. At 36 hours ahead the meeting is far outside the near-term window, and the change
    // alone makes it due.
    const BriefDocument farBrief = briefFor(far, BriefWriter::claude, now - 60);
    far.title = "Review, renamed";
    BriefSchedule schedule;
    EXPECT_EQ(pairsOf(schedule.due({far}, {{"far", farBrief}}, now, scheduleZone, nearTermOnly(), false)),
        (Pairs{{"far", "Calendar changed"}}));

    // Claude's own brief two hours ahead, with Claude first.
    const Event near = scheduled("near", now + 7200);
    struct Case {
        const char* name;
        double age;
        bool due;
    } cases[] = {{"exactly 43,200 s old", 43200, false}, {"43,201 s old", 43201, true}};
    // Twelve hours are 43,200 s, and a brief of exactly that age is still fresh. The meeting is
    // two hours away, so an aged brief is renewed under the rolling horizon.
    for (const auto& c : cases) {
        BriefSchedule fresh;
        const BriefDocument brief = briefFor(near, BriefWriter::claude, now - c.age);
        const auto due = fresh.due({near}, {{"near", brief}}, now, scheduleZone, nearTermOnly(), false);
        EXPECT_EQ(pairsOf(due), (c.due ? Pairs{{"near", "Rolling horizon"}} : Pairs{})) << c.name;
        // Keyed by the brief's generation time in Unix seconds.
        if (c.due) {
            // The present is 1,767,690,000, and 43,201 s earlier is 1,767,646,799. With that time
            // in the key, a newer brief that ages in its turn gets a trigger of its own.
            EXPECT_TRUE(fresh.fired.contains("stale:near:" + BriefRules::contentKey(near) + ":1767646799.0")) << c.name;
        }
    }
}

// At 07:15 the 11:00 meeting is 13,500 s away, beyond the 10,800 of the near-term window, so what
// is returned comes from the batch alone.
TEST(BriefSchedule, TheMorningBatchTakesTodaysLaterMeetingsOnWeekdaysOnly)
{
    BriefConfiguration config = nearTermOnly();
    config.morningMinutes = 435; // 07:15
    const auto dayOf = [](QDate date) {
        return std::vector<Event>{scheduled("11h", scheduleLocal(date, 11, 0)), scheduled("15h", scheduleLocal(date, 15, 0)),
            scheduled("tomorrow", scheduleLocal(date.addDays(1), 9, 0))};
    };
    const Pairs batch{{"11h", "Morning batch"}, {"15h", "Morning batch"}};

    BriefSchedule schedule;
    EXPECT_TRUE(schedule.due(dayOf(scheduleTuesday), {}, scheduleLocal(scheduleTuesday, 7, 14), scheduleZone, config, false).empty());
    EXPECT_EQ(pairsOf(schedule.due(dayOf(scheduleTuesday), {}, scheduleLocal(scheduleTuesday, 7, 15), scheduleZone, config, false)), batch);
    // The day in the key is its local midnight written in UTC. Wednesday's meetings have the same
    // ids and content as Tuesday's and are offered again only because this part differs.
    EXPECT_TRUE(schedule.fired.contains("morning:2026-01-05 23:00:00 +0000:11h"));
    EXPECT_TRUE(schedule.due(dayOf(scheduleTuesday), {}, scheduleLocal(scheduleTuesday, 7, 30), scheduleZone, config, false).empty());
    EXPECT_EQ(pairsOf(schedule.due(dayOf(scheduleWednesday), {}, scheduleLocal(scheduleWednesday, 7, 15), scheduleZone, config, false)), batch);

    BriefSchedule weekend;
    EXPECT_TRUE(weekend.due(dayOf(scheduleSaturday), {}, scheduleLocal(scheduleSaturday, 7, 15), scheduleZone, config, false).empty());
}

// With both start minutes at 0, the batch and the preview are open all day, and only the last
// argument, true for a low battery, holds them back.
TEST(BriefSchedule, ALowBatteryDefersOnlyTheBatchAndThePreview)
{
    BriefConfiguration config = BriefConfiguration::initialDefaults();
    config.morningMinutes = 0;
    config.previewMinutes = 0;
    config.tomorrowPreview = true;
    const Instant now = scheduleLocal(scheduleTuesday, 8, 0);
    const std::vector<Event> events{scheduled("soon", now + 600), scheduled("later", scheduleLocal(scheduleTuesday, 16, 0)),
        scheduled("tomorrow", scheduleLocal(scheduleWednesday, 9, 0))};

    BriefSchedule onBattery;
    EXPECT_EQ(pairsOf(onBattery.due(events, {}, now, scheduleZone, config, true)), (Pairs{{"soon", "Pre-meeting check"}}));
    // The deferred triggers were not marked as fired, so they come through as soon as the battery
    // allows. The meeting called soon has had its turn and is not repeated.
    EXPECT_EQ(pairsOf(onBattery.due(events, {}, now, scheduleZone, config, false)),
        (Pairs{{"later", "Morning batch"}, {"tomorrow", "Tomorrow preview"}}));
}

// The three places are not confined to the next day: one of Thursday's meetings is taken. The
// second Thursday meeting is left out because the overnight one uses up a place.
TEST(BriefSchedule, TheTomorrowPreviewTakesTheFirstThreeFromMidnightOn)
{
    BriefConfiguration config = nearTermOnly();
    config.tomorrowPreview = true;
    config.previewMinutes = 1050; // 17:30
    const std::vector<Event> events{
        Event{.id = "overnight", .title = "Release", .start = scheduleLocal(scheduleTuesday, 23, 30), .end = scheduleLocal(scheduleWednesday, 0, 30)},
        scheduled("wed", scheduleLocal(scheduleWednesday, 9, 0)),
        scheduled("thu-1", scheduleLocal(scheduleWednesday.addDays(1), 9, 0)),
        scheduled("thu-2", scheduleLocal(scheduleWednesday.addDays(1), 10, 0)),
    };
    BriefSchedule schedule;
    EXPECT_TRUE(schedule.due(events, {}, scheduleLocal(scheduleTuesday, 17, 29), scheduleZone, config, false).empty());
    // The overnight meeting counts towards the three but is not tomorrow's.
    EXPECT_EQ(pairsOf(schedule.due(events, {}, scheduleLocal(scheduleTuesday, 17, 30), scheduleZone, config, false)),
        (Pairs{{"wed", "Tomorrow preview"}, {"thu-1", "Tomorrow preview"}}));
    // The key carries the midnight of Tuesday, the day the preview runs, and not that of the
    // meeting's own day.
    EXPECT_TRUE(schedule.fired.contains("tomorrow:2026-01-05 23:00:00 +0000:wed"));
}

// On the first call both the change and the preview apply, and the change wins. The preview must
// not be marked as fired when it is passed over, or the second call would return nothing. The
// saved brief has no writer, so the meeting still needs one.
TEST(BriefSchedule, AMeetingIsOfferedOnceACallAndLaterPassesStillSeeWhatTheFirstSkipped)
{
    BriefConfiguration config = nearTermOnly();
    config.tomorrowPreview = true;
    config.previewMinutes = 0;
    const Instant now = scheduleLocal(scheduleTuesday, 18, 0);
    Event meeting = scheduled("wed", scheduleLocal(scheduleWednesday, 9, 0));
    const std::map<QString, BriefDocument> briefs{{"wed", briefFor(meeting, BriefWriter::none, now - 60)}};
    meeting.location = "Room 2";

    BriefSchedule schedule;
    EXPECT_EQ(pairsOf(schedule.due({meeting}, briefs, now, scheduleZone, config, false)), (Pairs{{"wed", "Calendar changed"}}));
    EXPECT_EQ(pairsOf(schedule.due({meeting}, briefs, now + 60, scheduleZone, config, false)), (Pairs{{"wed", "Tomorrow preview"}}));
}

// Both triggers that could apply here have already fired. If pruning threw their keys away, the
// meetings would be offered a second time, so the test checks the set and then calls again.
TEST(BriefSchedule, PruningDropsKeysThatCanNoLongerFireBeforeAnyOther)
{
    BriefConfiguration config = nearTermOnly();
    config.morningMinutes = 435;
    const Instant now = scheduleLocal(scheduleTuesday, 8, 0);
    const QString today = "2026-01-05 23:00:00 +0000";
    Event changed = scheduled("changed", scheduleLocal(scheduleWednesday, 9, 0));
    const std::map<QString, BriefDocument> briefs{{"changed", briefFor(changed, BriefWriter::claude, now)}};
    changed.title = "Review, renamed";
    const std::vector<Event> events{changed, scheduled("later", scheduleLocal(scheduleTuesday, 16, 0))};

    BriefSchedule schedule;
    // One key for the renamed meeting and one for today's batch, built just as the schedule builds
    // them; a different spelling would count as a key that is not live.
    const std::set<QString> live{"change:changed:" + BriefRules::contentKey(changed), "morning:" + today + ":later"};
    schedule.fired = live;
    // Yesterday's batch and meetings no longer loaded: they sort after the
    // live keys, so keeping the greatest texts would keep only them.
    for (int i = 0; i < 1999; ++i) {
        schedule.fired.insert(QStringLiteral("morning:2026-01-04 23:00:00 +0000:old-%1").arg(i));
        schedule.fired.insert(QStringLiteral("rolling:gone-%1:v2:0").arg(i));
    }
    // 2 live keys and 2 × 1,999 old ones. The insertion below makes it 4,001, the size at which
    // the pruning is tested here and in the next test.
    ASSERT_EQ(schedule.fired.size(), 4000u);
    schedule.fired.insert("rolling:gone-last:v2:0");

    EXPECT_TRUE(schedule.due(events, briefs, now, scheduleZone, config, false).empty());
    EXPECT_EQ(schedule.fired, live);
    EXPECT_TRUE(schedule.due(events, briefs, now + 60, scheduleZone, config, false).empty());
}

// 2,001 keys belong to loaded events and 2,000 do not. Dropping the latter still leaves one too
// many, and the smallest text has to go.
TEST(BriefSchedule, PruningKeepsTheGreatestTwoThousandOfTheLiveKeys)
{
    const Instant now = scheduleLocal(scheduleTuesday, 8, 0);
    std::vector<Event> loaded;
    BriefSchedule schedule;
    for (int i = 0; i < 2001; ++i) {
        // Last week's, so that nothing is due.
        loaded.push_back(scheduled(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), now - 7 * 86400));
        // The number in the id is padded to four digits, so the order of the texts is that of the
        // numbers; without padding, m10 would sort before m2.
        schedule.fired.insert("rolling:" + loaded.back().id + ":" + BriefRules::contentKey(loaded.back()));
    }
    for (int i = 0; i < 2000; ++i)
        schedule.fired.insert(QStringLiteral("pre:gone-%1:v2:0").arg(i));

    EXPECT_TRUE(schedule.due(loaded, {}, now, scheduleZone, nearTermOnly(), false).empty());
    ASSERT_EQ(schedule.fired.size(), 2000u);
    // The first event has the smallest key and is the one dropped; the last has the greatest and
    // must survive.
    EXPECT_FALSE(schedule.fired.contains("rolling:m0000:" + BriefRules::contentKey(loaded.front())));
    EXPECT_TRUE(schedule.fired.contains("rolling:m2000:" + BriefRules::contentKey(loaded.back())));
}
