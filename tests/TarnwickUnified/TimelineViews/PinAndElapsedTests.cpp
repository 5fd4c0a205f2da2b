/*
 * Checks the reminder pin and the elapsed-meeting treatment by calling their size functions
 * directly and by painting them into small images whose pixels are read back. The pin cases
 * compare colours, stem width and ring at fixed points. The elapsed cases first settle which
 * meetings get a treated width at all, then check that painting changes only that width. Sample
 * points depend on the image sizes and scale chosen here, so changing one means moving the others.
 */
#include "TimelineViews/ReminderPinAndElapsedPaint.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// pixel() returns the stored value, so the conversion to unpremultiplied ARGB32 lets antialiased
// pixels be compared with plain colours.
QImage renderPin(const TimelineReminderPin& pin, QSize size)
{
    QImage image = testing::clearImage(size.width(), size.height());
    QPainter painter(&image);
    pin.paint(painter, QSizeF(size));
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(TimelineReminderPin, AmberAheadGreyPastAndEmphasisedWithARing)
{
    struct Case {
        TimelineReminderPin pin;
        QColor head;
        double stem;
        bool ring;
    };
    const Case cases[] = {
        {{.past = false}, QColor(0xF6BC4D), 1, false},
        {{.past = true}, QColor(0xA9ADB5), 1, false},
        {{.past = true, .hovered = true}, QColor(0xA9ADB5), 1.5, true},
        {{.highContrast = true}, QColor(0xF6BC4D), 1.5, true},
        {{.increasedContrast = true}, QColor(0xF6BC4D), 1.5, true},
    };
    // Taken by copy because the scale is raised below, after stemWidth() has been checked at the
    // default scale.
    for (auto c : cases) {
        EXPECT_DOUBLE_EQ(c.pin.stemWidth(), c.stem);
        c.pin.scale = 4; // large enough to read the ring and stem widths
        const QImage image = renderPin(c.pin, {40, 80});
        EXPECT_TRUE(testing::near(image.pixel(20, 10), c.head, 3)) << c.head.name().toStdString();
        // Summing alpha across one row gives the stem's width in pixels, antialiased edges
        // included: a stem of 1.5 at scale 4 must add up to about 6.
        double coverage = 0;
        for (int x = 0; x < 40; ++x)
            coverage += qAlpha(image.pixel(x, 60)) / 255.0;
        EXPECT_NEAR(coverage, c.stem * 4, 0.3);
        // The topmost pixel above the head is near white only when the ring is drawn.
        const QRgb rim = image.pixel(20, 0);
        EXPECT_EQ(qRed(rim) > 230 && qGreen(rim) > 230 && qBlue(rim) > 230, c.ring);
    }
}

TEST(TimelineReminderPin, HeadFitsTheBlock)
{
    const TimelineReminderPin pin{.scale = 1};
    // A block 3 wide caps the head at 3; with room to spare it is 5 times the scale.
    EXPECT_DOUBLE_EQ(pin.headDiameter({3, 30}), 3);
    EXPECT_DOUBLE_EQ(pin.headDiameter({40, 30}), 5);
    EXPECT_DOUBLE_EQ((TimelineReminderPin{.scale = 2}.headDiameter({40, 30})), 10);
}

TEST(ElapsedMeetingPaint, OnlyEndedOrRunningMeetingsAreTreated)
{
    const Viewport viewport{.start = Instant::fromUnixSeconds(0), .end = Instant::fromUnixSeconds(3600)};
    const Event meeting{.start = Instant::fromUnixSeconds(600), .end = Instant::fromUnixSeconds(1200)};
    const QSizeF size(100, 30);
    struct Case {
        Event event;
        bool current;
        bool past;
        double width;
    };
    Event declined = meeting;
    declined.attendance = Attendance::declined;
    Event cancelled = meeting;
    cancelled.cancelled = true;
    Event allDay = meeting;
    allDay.allDay = true;
    Event instant = meeting;
    instant.end = instant.start;
    // The columns are event, current, past and expected width. A past meeting is treated over its
    // full 100, while declined, cancelled, all-day and zero-length ones get 0 even when past.
    const Case cases[] = {
        {meeting, false, true, 100}, {declined, false, true, 0}, {cancelled, false, true, 0},
        {allDay, false, true, 0},    {instant, false, true, 0},  {meeting, false, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ElapsedMeetingPaint::elapsedWidthFor(c.event, Instant::fromUnixSeconds(900), viewport, 360,
                                                              size, c.current, c.past),
                         c.width);
    EXPECT_GT(ElapsedMeetingPaint::elapsedWidthFor(meeting, Instant::fromUnixSeconds(900), viewport, 360, size, true,
                                                   false),
              0);
    EXPECT_DOUBLE_EQ(ElapsedMeetingPaint::traceWidthFor(false, true, 2), 3);
    EXPECT_DOUBLE_EQ(ElapsedMeetingPaint::traceWidthFor(true, true, 2), 2.5);
    EXPECT_DOUBLE_EQ(ElapsedMeetingPaint::traceWidthFor(true, false, 2), 1.2);
}

TEST(ElapsedMeetingPaint, GreysAndTracesOnlyTheElapsedPart)
{
    // Half of the 100 is elapsed, so x = 25 samples the treated part and x = 75 the part ahead.
    const ElapsedMeetingPaint paint{.size = {100, 30}, .elapsedWidth = 50, .radius = 0, .traceColor = "FF625B",
                                    .traceWidth = 2};
    QImage image = testing::clearImage(100, 30);
    QPainter painter(&image);
    paint.paint(painter, [](QPainter& p) { p.fillRect(QRectF(0, 0, 100, 30), QColor(0, 0, 255)); });
    painter.end();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(testing::near(argb.pixel(25, 15), QColor(28, 28, 28), 2));     // grey interior, lifted
    EXPECT_TRUE(testing::near(argb.pixel(75, 15), QColor(0, 0, 255), 1));      // ahead untouched
    const QRgb trace = argb.pixel(25, 0);
    EXPECT_GT(qRed(trace), 200);                                               // the trace in the colour
    EXPECT_TRUE(testing::near(argb.pixel(75, 0), QColor(0, 0, 255), 1));       // no trace ahead
}

} // namespace
} // namespace tarnwick
