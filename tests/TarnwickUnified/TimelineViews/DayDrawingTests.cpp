/*
 * Checks what is drawn when a day, or the rest of it, is free: the illustration, the fading
 * divider, and the label, drawing and evening wash of the tail. Each is a plain value given its
 * size, ink and flags, then asked for text and rects or painted into an image that is sampled at
 * fixed pixels. The lane test takes the tail's size from TimelinePlot and TimelineMetrics instead,
 * because width and height decide wording and wrapping.
 */
#include "TimelineViews/EmptyDayIllustration.h"
#include "TimelineViews/FreeDayTailView.h"
#include "TimelinePresentation/TimelinePlot.h"

#include "ImageStatistics.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

QImage renderIllustration(const EmptyDayIllustration& drawing, QSize size)
{
    QImage image = testing::clearImage(size.width(), size.height());
    QPainter painter(&image);
    drawing.paint(painter, QSizeF(size));
    painter.end();
    // Converted to ARGB32 so that sampled colours are not multiplied by alpha and can be compared
    // with an ink or a QColor as they stand.
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(EmptyDayIllustration, ScenesInTheInkWithGreenLeaves)
{
    const QImage desk = renderIllustration({.weekend = false, .ink = Qt::white}, {200, 100});
    // A leaf centre is the fixed green at 0.65 in both appearances.
    const QColor leaf = QColor::fromRgbF(0.35f, 0.65f, 0.60f, 0.65f);
    EXPECT_TRUE(testing::near(desk.pixel(155, 32), leaf, 3));
    const QImage darkDesk = renderIllustration({.weekend = false, .ink = Qt::black}, {200, 100});
    EXPECT_TRUE(testing::near(darkDesk.pixel(155, 32), leaf, 3));
    // The laptop screen is ink-based: white here, black there.
    EXPECT_GT(qRed(desk.pixel(90, 50)), 200);
    EXPECT_LT(qRed(darkDesk.pixel(90, 50)), 40);
    EXPECT_GT(qAlpha(desk.pixel(90, 50)), 20);

    const QImage beach = renderIllustration({.weekend = true, .ink = Qt::white}, {200, 100});
    EXPECT_GT(qAlpha(beach.pixel(140, 22)), 20); // the canopy
    EXPECT_EQ(qAlpha(desk.pixel(140, 22)), 0);
    // In the leaf colour green exceeds red by about 77 (166 against 89), so a difference of at
    // most 3 at the same spot means that no leaf is there.
    EXPECT_LE(std::abs(qGreen(beach.pixel(155, 32)) - qRed(beach.pixel(155, 32))), 3); // no green leaves
}

TEST(EmptyDayIllustration, StretchesToItsFrame)
{
    const EmptyDayIllustration drawing{.weekend = false, .ink = Qt::white};
    const QImage full = renderIllustration(drawing, {200, 100});
    const QImage half = renderIllustration(drawing, {100, 100});
    // Stretched, not cropped or letterboxed: the covered share stays the
    // same and the whole grid is used.
    const auto fullStat = testing::boxStatistic(full, full.rect(), testing::alpha);
    const auto halfStat = testing::boxStatistic(half, half.rect(), testing::alpha);
    EXPECT_NEAR(halfStat.mean, fullStat.mean, fullStat.mean * 0.15);
    // Halving just the width moves the leaf from x 155 to 77 and leaves y at 32.
    EXPECT_TRUE(testing::near(half.pixel(77, 32), QColor::fromRgbF(0.35f, 0.65f, 0.60f, 0.65f), 6));
}

TEST(FadingDayDivider, ClearAtTheEndsInkInTheMiddle)
{
    QImage image = testing::clearImage(4, 90);
    QPainter painter(&image);
    FadingDayDivider{.ink = Qt::white}.paint(painter, QRectF(0, 0, 4, 90));
    painter.end();
    EXPECT_LT(qAlpha(image.pixel(1, 0)), 5);
    // 0.22 × 255 is about 56, the divider's alpha at its middle row.
    EXPECT_NEAR(qAlpha(image.pixel(1, 45)), 0.22 * 255, 2);
    EXPECT_LT(qAlpha(image.pixel(1, 89)), 5);
}

TEST(FreeDayTailView, TextAndDrawingByWidthAndCommitment)
{
    struct Case {
        double width;
        bool commitment;
        bool text;
        const char* visible;
        bool illustration;
    };
    // The wording changes at a width of 150. Below it a tail without a commitment shows the
    // drawing alone, though visibleText() still returns the short wording. With a commitment both
    // widths show text and no drawing. The accessibility label comes from the tail and ignores
    // these choices.
    const Case cases[] = {
        {149, false, false, "No more meetings", true},
        {149, true, true, "No more meetings", false},
        {150, false, true, "Free for the rest of the day", true},
        {150, true, true, "No more meetings today", false},
    };
    for (const auto& c : cases) {
        const FreeDayTailView view{.tail = {.hasAllDayCommitment = c.commitment}, .width = c.width, .height = 40};
        EXPECT_EQ(view.showsText(), c.text) << c.width;
        EXPECT_EQ(view.visibleText(), QString::fromLatin1(c.visible)) << c.width;
        EXPECT_EQ(view.showsIllustration(), c.illustration);
        EXPECT_EQ(view.accessibilityLabel(), view.tail.label());
    }
}

TEST(FreeDayTailView, TheLabelFitsTheLaneBelowTheAllDayBar)
{
    // The default widget, 38 high (scale 0.85), 380 and 580 wide: now at 9:00
    // and the tail from now, or from 11:00 or 11:55 after a meeting; the
    // 11:55 one is narrow enough to wrap.
    const double s = 0.85;
    const Instant now = Instant::fromUnixSeconds(1714986000);
    const Viewport viewport = Viewport::near(now, 240);
    struct Case {
        const char* name;
        double widgetWidth;
        double tailFromMinutes;
        const char* firstWords;
    };
    const std::vector<Case> cases{
        {"all-day events only, 380 wide", 380, 0, "No more meetings today"},
        {"all-day events only, 580 wide", 580, 0, "No more meetings today"},
        {"after a meeting, 380 wide", 380, 120, "No more meetings today"},
        {"after a meeting, 580 wide", 580, 120, "No more meetings today"},
        {"a narrow tail, 380 wide", 380, 175, "No more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tail that starts later than now implies a meeting before it, so the metrics are told
        // of timed events although no meeting is passed in.
        const bool timed = c.tailFromMinutes > 0;
        const DayFreeTail tail{
            .hasAllDayCommitment = true, .start = now + c.tailFromMinutes * 60, .end = now + 15 * 3600.0};
        // The plot is the widget less 8 scaled points, so 380 gives 380 - 6.8 = 373.2. The metrics
        // go through withFreeTail() before freeTailRect() is asked for the lane, and the view gets
        // exactly that size.
        const TimelineMetrics m = TimelinePlot::withFreeTail(
            {.width = c.widgetWidth - 8 * s, .scale = s, .compact = true, .fittedHeight = 38.0, .blockHeight = 34,
                .hasBlockers = true, .hasTimedEvents = timed},
            tail, viewport, {});
        const auto rect = m.freeTailRect(tail, viewport, {});
        ASSERT_TRUE(rect.has_value());
        const FreeDayTailView view{.tail = tail, .width = rect->width(), .height = rect->height(), .scale = s};
        const QStringList lines = view.textLines();
        ASSERT_FALSE(lines.isEmpty()) << "the label shows";
        EXPECT_TRUE(lines.front().startsWith(QString::fromLatin1(c.firstWords))) << lines.join('|').toStdString();
        EXPECT_LE(double(lines.size()) * view.lineHeight(), rect->height() + 1e-9) << "never cut off at top or bottom";
        const QFontMetricsF font(view.textFont());
        // A line may use the lane's width less 12 scaled points, 10.2 here, measured in the view's
        // own font.
        for (const QString& line : lines) {
            EXPECT_LE(font.horizontalAdvance(line), rect->width() - 12 * s + 1e-9) << line.toStdString();
        }
    }

    // What it draws is centred in a wide tail; the rest stays empty.
    const FreeDayTailView wide{.tail = {.hasAllDayCommitment = true}, .width = 300, .height = 17};
    const QRectF content = wide.contentRect();
    EXPECT_NEAR(content.center().x(), 150, 1);
    EXPECT_NEAR(content.width(), QFontMetricsF(wide.textFont()).horizontalAdvance("No more meetings today"), 1e-6);
    EXPECT_EQ(content.height(), 17);
    // Without a commitment the drawing joins the text. A right edge half the content's width past
    // 150 means that the pair is centred as one.
    const FreeDayTailView drawing{.tail = {}, .width = 300, .height = 17};
    EXPECT_NEAR(drawing.contentRect().right(), 150 + drawing.contentRect().width() / 2, 1) << "text and drawing, centred";

    // A taller lane still takes two lines.
    const FreeDayTailView tall{.tail = {.hasAllDayCommitment = true}, .width = 80, .height = 40};
    // At 80 wide, below 150, the short wording applies and breaks after "No more"; a height of 40
    // has room for both lines.
    EXPECT_EQ(tall.textLines(), QStringList({"No more", "meetings"}));
}

TEST(FreeDayTailView, EveningWashOnlyWhenAllowed)
{
    const FreeDayTailView base{.tail = {.evening = true}, .width = 300, .height = 40, .ambient = true};
    EXPECT_TRUE(base.showsWash());
    // The wash needs both evening and ambient, and either of these two flags turns it off, so each
    // condition is changed on its own copy of the base.
    for (const auto field : {&FreeDayTailView::reduceTransparency, &FreeDayTailView::increasedContrast}) {
        FreeDayTailView view = base;
        view.*field = true;
        EXPECT_FALSE(view.showsWash());
    }
    FreeDayTailView morning = base;
    morning.tail.evening = false;
    EXPECT_FALSE(morning.showsWash());
    FreeDayTailView transparent = base;
    transparent.ambient = false;
    EXPECT_FALSE(transparent.showsWash());

    // The wash darkens the trailing part near the top, fading out to the end.
    FreeDayTailView washOnly = base;
    washOnly.tail.hasAllDayCommitment = true; // no drawing
    washOnly.width = 100;                     // text: "No more meetings" centred
    QImage image = testing::clearImage(100, 40);
    QPainter painter(&image);
    washOnly.paint(painter);
    painter.end();
    // Three samples check the fade both across and down: column 70 near the top is inside the
    // wash, while the last column and the last row are almost clear.
    EXPECT_GT(qAlpha(image.pixel(70, 2)), 12);
    EXPECT_LT(qAlpha(image.pixel(99, 2)), 4);
    EXPECT_LT(qAlpha(image.pixel(70, 39)), 4);
}

TEST(FreeDayTailView, TextColourFollowsTheAppearance)
{
    for (const bool dark : {true, false}) {
        const FreeDayTailView view{.tail = {.hasAllDayCommitment = true}, .width = 300, .height = 40,
                                   .scale = 1, .darkText = dark};
        QImage image = testing::clearImage(300, 40);
        QPainter painter(&image);
        view.paint(painter);
        painter.end();
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // Glyph edges are antialiased, so the strongest pixel is the one that comes close to the
        // text's own alpha: 0.8 × 255 = 204 for dark text and about 224 for light. Its red channel
        // then tells black from white.
        int maxAlpha = 0;
        QRgb strongest = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                if (qAlpha(argb.pixel(x, y)) > maxAlpha) {
                    maxAlpha = qAlpha(argb.pixel(x, y));
                    strongest = argb.pixel(x, y);
                }
        EXPECT_NEAR(maxAlpha, dark ? 0.8 * 255 : 0.88 * 255, 3);
        EXPECT_EQ(qRed(strongest), dark ? 0 : 255);
    }
}

} // namespace
} // namespace tarnwick
