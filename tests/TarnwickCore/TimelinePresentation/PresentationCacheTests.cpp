/*
 * Checks when the presentation caches reuse a value and when they build a new one. Most build
 * callbacks count their calls and return the count, so a repeated number means a hit and a higher
 * one a rebuild. SingleEntryCache holds one value for its latest key, while
 * OverlapDescriptionCache holds several texts for one pair of revision and zone.
 */
#include "TimelinePresentation/PresentationCache.h"

#include "PresentationFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(SingleEntryCache, RebuildsOnlyWhenTheKeyChanges)
{
    SingleEntryCache<DayCacheKey, int> cache;
    int builds = 0;
    const auto build = [&] { return ++builds; };
    const DayCacheKey key{.revision = 1, .day = mondayStart, .zone = "UTC"};
    EXPECT_EQ(cache.get(key, build), 1);
    EXPECT_EQ(cache.get(key, build), 1);
    // From here each key differs from the one before in a single field, so a rebuild can be put
    // down to that field.
    DayCacheKey nextDay = key;
    nextDay.day = mondayStart + 86400;
    EXPECT_EQ(cache.get(nextDay, build), 2) << "midnight rebuilds without new data";
    DayCacheKey otherZone = nextDay;
    otherZone.zone = "Europe/Paris";
    EXPECT_EQ(cache.get(otherZone, build), 3);
    DayCacheKey declined = otherZone;
    declined.includeDeclined = true;
    EXPECT_EQ(cache.get(declined, build), 4);
}

TEST(SingleEntryCache, TimelineKeyRecomputesOnAnyField)
{
    SingleEntryCache<TimelineCacheKey, int> cache;
    int builds = 0;
    const auto build = [&] { return ++builds; };
    const TimelineCacheKey key{
        .revision = 3, .viewport = {monday(9), monday(13)}, .now = monday(10), .width = 300, .lanes = 2};
    EXPECT_EQ(cache.get(key, build), 1);
    // A copied key hits as well, so keys are compared by value.
    EXPECT_EQ(cache.get(TimelineCacheKey(key), build), 1) << "the same tick reuses the entry";
    TimelineCacheKey lanes = key;
    lanes.lanes = 1;
    EXPECT_EQ(cache.get(lanes, build), 2);
    TimelineCacheKey width = lanes;
    width.width = 301;
    EXPECT_EQ(cache.get(width, build), 3);
    TimelineCacheKey tick = width;
    tick.now = monday(10, 0, 1);
    EXPECT_EQ(cache.get(tick, build), 4);
}

TEST(SingleEntryCache, LetsTheOldEntryGoBeforeBuildingItsReplacement)
{
    // A value that counts the live copies of itself, as a layout holds heap.
    struct Counted {
        explicit Counted(int* live) : live(live) { ++*live; }
        // A move adds a live object until its source is destroyed, so a temporary left behind
        // would show in the count.
        Counted(Counted&& other) noexcept : live(other.live) { ++*live; }
        // Without assignment the cache has to construct the new value instead of assigning over
        // the old one.
        Counted& operator=(Counted&&) = delete;
        ~Counted() { --*live; }
        int* live;
    };
    int live = 0;
    SingleEntryCache<qint64, Counted> cache;
    cache.get(1, [&] { return Counted(&live); });
    ASSERT_EQ(live, 1);
    // Stays −1 if the builder is not called.
    int liveDuringBuild = -1;
    cache.get(2, [&] {
        liveDuringBuild = live;
        return Counted(&live);
    });
    EXPECT_EQ(liveDuringBuild, 0) << "the old and the new entry would share the heap's peak";
    EXPECT_EQ(live, 1);
    cache.clear();
    EXPECT_EQ(live, 0);
}

TEST(OverlapDescriptionCache, KeepsTextsPerRevisionAndZoneAndEmptiesWhenFull)
{
    OverlapDescriptionCache cache;
    int builds = 0;
    const auto build = [&] { return QString::number(++builds); };
    const OverlapDescriptionCache::Key ab{.ids = {"a", "b"}, .hidden = true};
    EXPECT_EQ(cache.get(1, "UTC", ab, build), "1");
    EXPECT_EQ(cache.get(1, "UTC", ab, build), "1");
    EXPECT_EQ(cache.get(1, "UTC", {.ids = {"b", "a"}, .hidden = true}, build), "2") << "order matters";
    EXPECT_EQ(cache.get(1, "UTC", {.ids = {"a", "b"}, .hidden = false}, build), "3");
    EXPECT_EQ(cache.get(2, "UTC", ab, build), "4") << "a new render revision";
    // The new revision dropped the three older texts, and only the one just built is left.
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.get(2, "Europe/Paris", ab, build), "5") << "texts carry times of the zone";

    // Adds limit − 1 texts to the one already there. Reaching exactly limit also shows that the
    // change of zone removed the earlier text.
    for (int i = 1; i < OverlapDescriptionCache::limit; ++i)
        cache.get(2, "Europe/Paris", {.ids = {QString::number(i)}}, build);
    EXPECT_EQ(cache.size(), OverlapDescriptionCache::limit);
    cache.get(2, "Europe/Paris", {.ids = {"new"}}, build);
    EXPECT_EQ(cache.size(), 1) << "a miss on a full cache empties it first";
    EXPECT_EQ(cache.builds(), builds);
}
