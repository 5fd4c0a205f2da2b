/*
 * Checks how MeetingFittingHeight turns a measured panel height into the one it returns, and when
 * it can reuse the last measurement. Two tests replace the measurement with CountingMeasure, so
 * that the keys asked for can be counted and inspected; the last one lets the cache measure real
 * meeting details. The cache keeps one slot, so the order of calls within a test determines the
 * expected counts.
 */
#include "MeetingDetailViews/MeetingFittingHeight.h"
#include "MeetingDetailViews/MeetingPopoverView.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Counts measurements and remembers the keys measured.
struct CountingMeasure {
    std::vector<MeetingPanelMeasureKey> keys;
    int height = 500;

    // The returned function holds a pointer to this counter, so the counter has to outlive the
    // cache and stay at its address. Both height and keys are used live at each call.
    MeetingFittingHeight::Measure measure()
    {
        return [this](AppModel&, const MeetingPanelMeasureKey& key) {
            keys.push_back(key);
            return height;
        };
    }
};

QList<Attendee> guests(int count)
{
    QList<Attendee> list;
    // The id is the bare index, so guests within one list stay distinct.
    for (int i = 0; i < count; ++i)
        list.push_back({.id = QString::number(i), .name = QStringLiteral("Guest %1").arg(i),
            .email = QStringLiteral("g%1@example.com").arg(i)});
    return list;
}

} // namespace

TEST(MeetingFittingHeight, SecondCallWithTheSameKeyMeasuresNothing)
{
    TimelineModel fixture({TimelineModel::meeting("a", "Sync", 30, 60)});
    AppModel& model = *fixture.model;
    model.setSelected({QStringLiteral("a")});
    CountingMeasure counter;
    MeetingFittingHeight cache(counter.measure());

    // The result is capped at the available height less 16. With 900 that leaves 884 and the
    // measured 500 stands; with 300, further down, it leaves 284.
    EXPECT_EQ(cache.height(model, 480.0, false, false, 900), 500);
    EXPECT_EQ(cache.height(model, 480.0, false, false, 900), 500);
    EXPECT_EQ(counter.keys.size(), 1u);
    // The cached height is limited by each call's own available height.
    EXPECT_EQ(cache.height(model, 480.0, false, false, 300), 284);
    EXPECT_EQ(counter.keys.size(), 1u);

    // Any key field changed measures again and replaces the one slot.
    model.messages().setAction(QStringLiteral("Meeting link copied"));
    EXPECT_EQ(cache.height(model, 480.0, false, false, 900), 500);
    EXPECT_EQ(counter.keys.size(), 2u);
    // Switching one flag on and off again costs two measurements, taking the count from 2 to 4,
    // because the earlier result was overwritten.
    cache.height(model, 480.0, true, false, 900);
    cache.height(model, 480.0, false, false, 900);
    EXPECT_EQ(counter.keys.size(), 4u) << "one slot: going back measures again";
}

TEST(MeetingFittingHeight, LimitsMinimumAndWidth)
{
    Event big = TimelineModel::meeting("a", "Sync", 30, 60);
    big.attendees = guests(9);
    Event eight = TimelineModel::meeting("b", "Sync", 70, 90);
    eight.attendees = guests(8);
    TimelineModel fixture({big, eight});
    AppModel& model = *fixture.model;
    CountingMeasure counter;
    // A measurement of 20 lies below the minimum, so 180 is returned. The cap is stronger than
    // that minimum: with 10 available, 10 - 16 is negative and the result becomes 1.
    counter.height = 20;
    MeetingFittingHeight cache(counter.measure());

    // Nothing selected still measures; the result is at least 180.
    EXPECT_EQ(cache.height(model, std::nullopt, false, false, 900), 180);
    EXPECT_EQ(counter.keys.size(), 1u);
    EXPECT_TRUE(counter.keys.back().entries.empty());
    // An available height of 10 limits every result to 1.
    EXPECT_EQ(cache.height(model, std::nullopt, false, false, 10), 1);

    // Nine open guest rows: the limit, unmeasured; eight are measured.
    model.setSelected({QStringLiteral("a")});
    // The result is 600 - 16, although the counter would have reported only 20.
    EXPECT_EQ(cache.height(model, std::nullopt, true, false, 600), 584);
    EXPECT_EQ(counter.keys.size(), 1u);
    model.setSelected({QStringLiteral("b")});
    cache.height(model, std::nullopt, true, false, 600);
    EXPECT_EQ(counter.keys.size(), 2u);

    // Without a width, the settings' width clamped to 420...720.
    Settings narrow = model.settings();
    narrow.detailPanelWidth = 300;
    model.setSettings(narrow);
    cache.height(model, std::nullopt, false, false, 600);
    EXPECT_EQ(counter.keys.back().width, 420);
    Settings wide = model.settings();
    wide.detailPanelWidth = 900;
    model.setSettings(wide);
    cache.height(model, std::nullopt, false, false, 600);
    EXPECT_EQ(counter.keys.back().width, 720);
    // The stored width of 900 is limited here too.
    EXPECT_EQ(MeetingPopoverView::preferredPanelSize(model), QSize(720, 720));
}

TEST(MeetingFittingHeight, MeasuresTheDetailsThemselves)
{
    Event event = TimelineModel::meeting("a", "Sync", 30, 60);
    // Thirty lines are well over the five shown when the description is cut, so the two heights
    // must differ.
    event.detail = QStringLiteral("Line\n").repeated(30);
    TimelineModel fixture({event});
    AppModel& model = *fixture.model;
    model.setSelected({QStringLiteral("a")});
    // Without an argument the cache uses its own measurement.
    MeetingFittingHeight cache;

    // The generous 2000 keeps the cap out of play; a low one could flatten both heights to the
    // same value.
    const int cut = cache.height(model, 480.0, false, false, 2000);
    const int full = cache.height(model, 480.0, false, true, 2000);
    EXPECT_GE(cut, 180);
    EXPECT_GT(full, cut) << "the full description is taller than five lines";
    EXPECT_EQ(cache.height(model, 480.0, false, true, 2000), full);
    // Three calls but two measurements: the repeated call found its key in the slot.
    EXPECT_EQ(cache.measureCount(), 2);
}
