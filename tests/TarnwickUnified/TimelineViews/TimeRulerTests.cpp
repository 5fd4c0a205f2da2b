/*
 * Builds rulers over fixed time windows and checks the tick step, the tick times, the placement of
 * labels and their text and colour. The window length and plot width together decide the step, the
 * ticks follow from the step, and labels are a subset of the ticks that fits the plot. Windows
 * start at a known UTC instant, so expected ticks are written as second offsets from it.
 */
#include "TimelineViews/TimeRuler.h"

#include "TimelineViews/TimelineColor.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace tarnwick;

namespace {

// 2025-03-10 09:00 UTC.
constexpr Instant nine = Instant::fromUnixSeconds(1741597200);

// The window is given in hours and converted to seconds. The text callback captures the zone by
// value, so it stays valid after this function returns.
TimeRuler ruler(double hours, double width, double scale = 1, QTimeZone zone = QTimeZone::utc(), Instant start = nine)
{
    return TimeRuler{.viewport = {start, start + hours * 3600},
        .metrics = TimelineMetrics{.width = width, .scale = scale},
        .zone = zone,
        .timeText = [zone](Instant t) {
            return QDateTime::fromSecsSinceEpoch(qint64(t.unixSeconds()), zone).toString(QStringLiteral("HH:mm"));
        }};
}

} // namespace

TEST(TimeRuler, TheStepFollowsTheWindowAndThePlotWidth)
{
    struct Case {
        const char* name;
        double hours;
        double width;
        double expected;
    };
    // Room is judged by the distance between ticks: on 100 units, two hours at 1800 s would put
    // them 25 apart, while 3600 s gives 50. The window length also sets a floor, so a plot 4000
    // wide still gets no quarter hours for a four-hour window.
    const std::vector<Case> cases{
        {"two hours on a wide plot: quarter hours", 2, 1000, 900},
        {"two hours on a narrow plot: the first candidate with room", 2, 100, 3600},
        {"under six hours never below half hours", 4, 4000, 1800},
        {"over six hours never below two hours", 8, 4000, 7200},
        {"no candidate has room", 2, 10, 14400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruler(c.hours, c.width).step(), c.expected);
    }
}

TEST(TimeRuler, TicksAreAlignedAndTheEndIsExcluded)
{
    // The window runs from 09:10 to 10:10 with quarter-hour steps, so the ticks fall on 09:15,
    // 09:30, 09:45 and 10:00 and not on multiples counted from the start.
    auto r = ruler(1, 1000, 1, QTimeZone::utc(), nine + 600);
    const auto ticks = r.ticks();
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks.front(), nine.unixSeconds() + 900);
    EXPECT_EQ(ticks.back(), nine.unixSeconds() + 3600);

    auto exact = ruler(1, 1000);
    EXPECT_EQ(exact.ticks().back(), nine.unixSeconds() + 2700) << "10:00 is the window's end";
}

TEST(TimeRuler, LabelsStayInThePlotAndApartFromEachOther)
{
    for (double width : {120.0, 300.0, 1000.0}) {
        SCOPED_TRACE(width);
        const auto r = ruler(2, width);
        const auto labels = r.labels();
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front().x, 0) << "the first label at the leading edge is clamped";
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].x, 0);
            EXPECT_LE(labels[i].x + labels[i].width, width + 1e-9);
            if (i > 0) {
                EXPECT_GE(labels[i].x, labels[i - 1].x + labels[i - 1].width + 5);
            }
        }
    }

    // Labels too long for their spacing: every other one goes, the ticks stay.
    auto crowded = ruler(2, 400);
    // Eight quarter-hour ticks over 400 units lie 50 apart, too close for twelve characters.
    // Thinning starts from the first tick, which keeps its label.
    crowded.timeText = [](Instant) { return QStringLiteral("xxxxxxxxxxxx"); };
    EXPECT_EQ(crowded.ticks().size(), 8u);
    EXPECT_LT(crowded.labels().size(), crowded.ticks().size());
    EXPECT_EQ(crowded.labels().front().time, crowded.ticks().front());
}

TEST(TimeRuler, AcrossADaylightSavingChangeEveryLabelCarriesItsOffset)
{
    // Berlin moves from +01 to +02 at 01:00 UTC on 2025-03-30.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const Instant midnight = Instant::fromUnixSeconds(1743292800);
    // The window covers 00:00 to 03:00 UTC with the change an hour in, so the first label falls
    // before it and the last one after it.
    const auto r = ruler(3, 2000, 1, berlin, midnight);
    EXPECT_TRUE(r.spansOffsetChange());
    const auto labels = r.labels();
    ASSERT_FALSE(labels.empty());
    EXPECT_TRUE(labels.front().text.endsWith(" +01")) << labels.front().text.toStdString();
    EXPECT_TRUE(labels.back().text.endsWith(" +02")) << labels.back().text.toStdString();
    EXPECT_FALSE(ruler(3, 2000).spansOffsetChange());
}

TEST(TimeRuler, LabelColourFollowsStyleAndAppearance)
{
    auto r = ruler(2, 1000);
    EXPECT_EQ(r.labelColor(), Color::fromHex(u"EFF5FA"));
    r.appearance = Appearance::darkText;
    EXPECT_EQ(r.labelColor().black(), 255);
    // The two expected opacities, 0.572 here and 0.611 below, differ by more than the tolerance,
    // so a mix-up of the cases would fail.
    EXPECT_NEAR(r.labelColor().alphaF(), 0.88 * 0.65, 0.01);
    r.appearance = Appearance::lightText;
    r.style = MeetingBlockStyle::smooth;
    EXPECT_NEAR(r.labelColor().alphaF(), 0.94 * 0.65, 0.01);
}
