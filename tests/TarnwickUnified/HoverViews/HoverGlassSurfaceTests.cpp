#include "HoverViews/HoverGlassSurface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <vector>

using namespace tarnwick;

TEST(HoverGlassSurface, TheOutlineIsTheHitTest)
{
    // A 300 × 140 surface: the body is inset by 24, the pointer hangs from
    // its bottom edge at x 150.
    HoverGlassSurface surface(new QLabel(QStringLiteral("content")));
    surface.resize(300, 140);
    surface.setPointerX(150);
    const QRectF body = surface.body();
    EXPECT_EQ(body, QRectF(24, 24, 252, 92));
    struct Case {
        const char* name;
        QPointF point;
        bool pointerOnTop;
        bool inside;
    };
    const std::vector<Case> cases{
        {"middle of the body", {150, 60}, false, true},
        {"transparent margin", {10, 60}, false, false},
        {"below the body beside the pointer", {60, 112}, false, false},
        {"in the pointer near its tip", {150, 113}, false, true},
        {"rounded corner cut away", {25.5, 25.5}, false, false},
        {"just inside the corner's curve", {32, 32}, false, true},
        {"pointer on top: top edge beside it is outside", {60, 30}, true, false},
        {"pointer on top: in the pointer", {150, 27}, true, true},
        {"pointer on top: bottom edge is body", {60, 112}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surface.setPointerOnTop(c.pointerOnTop);
        EXPECT_EQ(surface.bubbleContains(c.point), c.inside);
    }
}

TEST(HoverGlassSurface, ThePointerKeepsClearOfTheCornersAndShrinksWithTheExpansion)
{
    const QRectF body(24, 24, 252, 92);
    struct Case {
        const char* name;
        double pointerX;
        double progress;
        double tipX;
        double tipY;
    };
    const std::vector<Case> cases{
        // The tip's lowest point, body 0.6 inside the rectangle.
        {"left of the body", 0, 0, 24.6 + 28, 116 - 0.6},
        {"beyond the right end", 1000, 0, 276 - 0.6 - 28, 116 - 0.6},
        {"half expanded: a 5 high pointer", 150, 0.5, 150, 116 - 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath path = hoverBubblePath(false, body, c.pointerX, c.progress);
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.bottom(), c.tipY, 0.05);
        // Just above the tip lies inside the path; beside it lies outside.
        EXPECT_TRUE(path.contains(QPointF(c.tipX, c.tipY - 1)));
    }
    // At full expansion there is no pointer: a rounded rectangle.
    const QPainterPath panel = hoverBubblePath(false, body, 150, 1);
    EXPECT_NEAR(panel.boundingRect().bottom(), 116 - 0.6, 0.01);
    EXPECT_FALSE(panel.contains(QPointF(24.6 + 1, 24.6 + 1)));
    // The half expanded pointer is 5 high: 6 below the body edge is outside.
    const QPainterPath half = hoverBubblePath(false, body, 150, 0.5);
    EXPECT_FALSE(half.contains(QPointF(150, 116 - 0.6 - 5 + 6)));
    EXPECT_TRUE(half.contains(QPointF(150, 116 - 0.6 - 5 + 3)));
}

TEST(HoverGlassSurface, MarginsFollowTheExpansionAndATinySurfaceHidesItsParts)
{
    auto* content = new QLabel(QStringLiteral("content"));
    HoverGlassSurface surface(content);
    surface.resize(300, 140);
    surface.setExpansionProgress(0.5);
    EXPECT_EQ(surface.body(), QRectF(12, 12, 276, 116));
    surface.setExpansionProgress(std::nullopt);
    surface.setExpanded(true);
    EXPECT_EQ(surface.body(), QRectF(0, 0, 300, 140));
    EXPECT_DOUBLE_EQ(surface.clampedExpansion(), 1.0);
    surface.setExpansionProgress(7);
    EXPECT_DOUBLE_EQ(surface.clampedExpansion(), 1.0);

    surface.setExpanded(false);
    surface.setExpansionProgress(std::nullopt);
    // The content hangs from the top of the body, over the pointer's room.
    EXPECT_EQ(content->geometry(), QRect(24, 24, 252, 82));
    surface.setPointerOnTop(true);
    EXPECT_EQ(content->geometry(), QRect(24, 34, 252, 82));

    surface.resize(40, 140);
    // A hidden widget receives its resize event only when shown.
    surface.invalidateLayout();
    EXPECT_FALSE(surface.drawable());
    EXPECT_TRUE(content->isHidden());
    EXPECT_FALSE(surface.bubbleContains(QPointF(20, 70)));
}

TEST(HoverGlassSurface, ContrastAndTransparencySettingsChangeThePaint)
{
    const QRectF bounds(0, 0, 200, 120);
    const auto render = [&](DisplayOptions display, bool foreground) {
        QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        HoverChrome::paintChrome(painter, bounds, {.pointerX = 100, .display = display}, foreground);
        return image;
    };
    // The margin holds a shadow by default and nothing when transparency is reduced.
    const QImage plain = render({}, false);
    const QImage reduced = render({.reduceTransparency = true}, false);
    EXPECT_GT(qAlpha(plain.pixel(100, 104)), 0);
    EXPECT_EQ(qAlpha(reduced.pixel(100, 104)), 0);
    // The body is opaque when reduced, nearly so otherwise.
    EXPECT_EQ(qAlpha(reduced.pixel(100, 50)), 255);
    EXPECT_GE(qAlpha(plain.pixel(100, 50)), 248);
    // Increased contrast draws a wider, opaque border.
    const QImage normalRim = render({}, true);
    const QImage strongRim = render({.increaseContrast = true}, true);
    const auto borderAlpha = [](const QImage& image) {
        int strongest = 0;
        for (int y = 22; y < 28; ++y)
            strongest = std::max(strongest, qAlpha(image.pixel(100, y)));
        return strongest;
    };
    EXPECT_GT(borderAlpha(strongRim), borderAlpha(normalRim));
    EXPECT_GE(borderAlpha(strongRim), 250);
}

TEST(HoverGlassSurface, ContentPastTheBodyIsCutAtItsRoundedCorners)
{
    // The details, at the panel's size, inside a bubble still growing.
    auto* content = new QLabel(QStringLiteral("details"));
    HoverGlassSurface surface(content);
    surface.resize(300, 140);
    surface.setExpansionProgress(0.5);
    surface.setFixedContentSize(QSizeF(300, 140));
    surface.invalidateLayout();
    const QRect frame = content->geometry();
    ASSERT_FALSE(content->mask().isEmpty());
    const auto kept = [&](QPointF inSurface) { return content->mask().contains((inSurface - frame.topLeft()).toPoint()); };
    const QRectF body = surface.body();
    EXPECT_TRUE(kept(body.center()));
    EXPECT_FALSE(kept(body.bottomLeft() + QPointF(1, -1))) << "a square corner past the rounded outline";
    EXPECT_FALSE(kept(body.bottomRight() + QPointF(-1, -1)));
    EXPECT_TRUE(kept(QPointF(body.left() + 40, body.bottom() - 8)));

    // Inside the body: nothing cut.
    surface.setFixedContentSize(QSizeF(100, 40));
    surface.invalidateLayout();
    EXPECT_TRUE(content->mask().isEmpty());
}
