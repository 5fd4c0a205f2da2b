/*
 * Lays out and paints one meeting block of the timeline from back to front: shadow, card fill,
 * text, border and hover ring. layout() decides from size, scale and clipping what fits; paint()
 * and accessibilityLabel() both follow it, so the subtitle is spoken only where it has room.
 * Shadow, fill and border are images built through a TileShadowCache, with sizes rounded to device
 * pixels so that near-equal tiles share them. Text and hover ring are drawn directly on the
 * painter.
 */
#include "TimelineViews/LuminousMeetingTile.h"

#include "DomainModel/MeetingStylePalette.h"
#include "TimelineGeometry/TimelineLabelFitting.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/TileShadowCache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

using namespace TimelineEffects;

namespace {

double wholeLineHeight(const QFont& font)
{
    const QFontMetricsF m(font);
    return std::ceil(m.ascent() + m.descent() + m.leading());
}

QPainterPath roundedCard(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPen borderPen(const QBrush& brush, double width, bool dashed, double scale)
{
    QPen pen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt measures dashes in pen widths, so dividing by the width keeps them 3 × scale long with
    // gaps of 2 × scale: at scale 1 and width 0.75 the pattern is 4 and 2.67. The test also avoids
    // dividing by a zero width.
    if (dashed && width > 0)
        pen.setDashPattern({3 * scale / width, 2 * scale / width});
    return pen;
}

} // namespace

QFont LuminousMeetingTile::titleFont() const
{
    return style == MeetingBlockStyle::luminous ? TimelineTypeface::systemFont(11 * scale, FontWeight::regular)
                                                : TimelineTypeface::systemFont(12 * scale, FontWeight::medium);
}

QFont LuminousMeetingTile::subtitleFont() const
{
    return TimelineTypeface::systemFont((style == MeetingBlockStyle::luminous ? 9.5 : 10) * scale);
}

// Lengths come out with the scale applied. At scale 1 a tile 100 wide, unclipped and without an
// accessory, has insets of 6 and 6 and leaves 88 for the text; clipped on the left, 79.
LuminousMeetingTile::Layout LuminousMeetingTile::layout() const
{
    const double s = scale;
    Layout l;
    l.leadingInset = 6 * s;
    // A tile no wider than this gives up most of its trailing inset, 2 × scale instead of 6, to
    // gain room for text, unless it is cut off at the right.
    const double roomy = accessoryWidth > 0 ? 64 * s : 48 * s;
    l.trailingInset = (width > roomy || clippedRight) ? 6 * s : 2 * s;
    // Each clipped edge costs 9 × scale, a chevron of 8 and a gap of 1; paint() steps by the same
    // amounts, so they must change together.
    const int clippedEdges = int(clippedLeft) + int(clippedRight);
    l.textWidth = std::max(0.0, width - l.leadingInset - l.trailingInset - 9 * s * clippedEdges - accessoryWidth);
    l.titleLine = wholeLineHeight(titleFont());
    l.subtitleLine = wholeLineHeight(subtitleFont());
    l.lineGap = style == MeetingBlockStyle::luminous ? 2 * s : s;
    // The subtitle shows only when both lines, their gap and 4 × scale of room fit. With lines of
    // 14 and 12, a gap of 2 and scale 1, the tile must be 32 high.
    l.showsSubtitle = !accessoryBelow && subtitle.has_value()
        && 4 * s + l.titleLine + l.lineGap + l.subtitleLine <= height;
    const double second = l.showsSubtitle ? l.lineGap + l.subtitleLine : 0;
    l.verticalInset = std::min(std::max((height - l.titleLine - second) / 2, 0.0), 4 * s);
    // Text needs room in both directions. The chevron overlay takes the opposite width test, so
    // the two never show together, and a tile wide enough but too low for a line shows neither.
    l.showsText = l.textWidth >= 8 * s && height >= 2 * s + l.titleLine;
    l.showsChevronOverlay = l.textWidth < 8 * s && width >= 10 * s && height >= 10 * s;
    // With both ends cut off, two chevrons of 8 and a margin of 1 at each side need 18 × scale;
    // below that only the left one stays.
    l.showsRightChevronInOverlay = clippedRight && (!clippedLeft || width >= 18 * s);
    return l;
}

QString LuminousMeetingTile::inkColor() const
{
    if (highContrast && style != MeetingBlockStyle::luminous && !preserveSourceColor)
        return QStringLiteral("FFFFFF");
    return LuminousPalette::colors(color, style, preserveSourceColor).ink;
}

QString LuminousMeetingTile::secondaryInkColor() const
{
    if (highContrast && style != MeetingBlockStyle::luminous && !preserveSourceColor)
        return QStringLiteral("FFFFFF");
    return LuminousPalette::colors(color, style, preserveSourceColor).secondaryInk;
}

// Strength of the dark copy drawn under the text when a kept source colour is too light for white.
// It goes by the fill stop with the least contrast to white: 2 gives (3 − 2) × 0.5 × 0.6 = 0.3,
// and 3 or more gives none, as does an empty fill.
double LuminousMeetingTile::scrimOpacity() const
{
    if (!preserveSourceColor || highContrast || past)
        return 0;
    const auto fill = LuminousPalette::colors(color, style, preserveSourceColor).fill;
    double m = 3;
    if (!fill.isEmpty()) {
        m = MeetingStylePalette::contrast(QStringLiteral("FFFFFF"), fill.front());
        for (const QString& stop : fill)
            m = std::min(m, MeetingStylePalette::contrast(QStringLiteral("FFFFFF"), stop));
    }
    if (m > 3)
        return 0;
    return std::min((3 - m) * 0.5, 1.0) * 0.6;
}

double LuminousMeetingTile::textWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QString LuminousMeetingTile::accessibilityLabel() const
{
    if (layout().showsSubtitle && subtitle && !subtitle->isEmpty())
        return title + QStringLiteral(" · ") + *subtitle;
    return title;
}

void LuminousMeetingTile::paint(QPainter& painter) const
{
    TileShadowCache shadows(1); // one tile: nothing to reuse
    paint(painter, shadows);
}

void LuminousMeetingTile::paintShadow(QPainter& painter, TileShadowCache& shadows, int copies) const
{
    // The shadow colour at 0.2, radius 2s, y s. Its size is rounded to
    // device pixels so tiles a fraction apart share it.
    if (width <= 0 || height <= 0)
        return;
    const double s = scale;
    const double radius = 7 * s;
    // Room around the card for the blur to spread and for the shift down by 1 × scale; too little
    // would cut the shadow off in a straight edge.
    const double margin = 6 * s;
    const double pixels = deviceScale(painter);
    const QColor shadowColor
        = withOpacity(Color::fromHex(LuminousPalette::colors(color, style, preserveSourceColor).shadow), 0.2);
    const TileShadowCache::Key key{.pixelWidth = int(std::lround(width * pixels)),
                                   .pixelHeight = int(std::lround(height * pixels)),
                                   .radius = radius,
                                   .color = shadowColor.rgba(),
                                   .scale = s,
                                   .deviceScale = pixels};
    // Taken from the rounded key and not from width and height, so the image is the same whichever
    // tile builds it: 100.2 and 100.4 wide at one pixel per point both give 100.
    const QRectF shadowRect(0, 0, key.pixelWidth / pixels, key.pixelHeight / pixels);
    const QRectF layerRect = shadowRect.adjusted(-margin, -margin, margin, margin);
    const QImage& blurred = shadows.get(key, [&] {
        PaintLayer shadow(painter, layerRect);
        shadow.paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(shadowColor);
            p.drawPath(roundedCard(shadowRect, radius).translated(0, s));
        });
        return gaussianBlur(shadow.image(), s * pixels, s * pixels);
    }, clippedLeft || clippedRight);
    // Source-over is associative: a pile of alike shadows composed once
    // draws as they would one by one, without blending each into the strip.
    // Composed in 16 bits a channel, where a faint edge keeps adding up.
    const QImage& image = copies <= 1 ? blurred : shadows.stacked(key, copies, [&] {
        QImage one = blurred.convertToFormat(QImage::Format_RGBA64_Premultiplied);
        // With a ratio of 1 the image is drawn pixel for pixel onto the pile, whose ratio is also
        // 1; a higher one would shrink it.
        one.setDevicePixelRatio(1);
        QImage pile(one.size(), QImage::Format_RGBA64_Premultiplied);
        pile.fill(Qt::transparent);
        {
            QPainter p(&pile);
            for (int i = 0; i < copies; ++i)
                p.drawImage(0, 0, one);
        }
        return pile.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    painter.drawImage(QRectF(layerRect.topLeft(), QSizeF(image.width() / pixels, image.height() / pixels)), image);
}

// The steps run in painting order, whatever their numbers say: each lies over the ones before, so
// the border covers the text and the hover ring covers the border.
void LuminousMeetingTile::paint(QPainter& painter, TileShadowCache& shadows) const
{
    if (width <= 0 || height <= 0)
        return;
    const double s = scale;
    const QRectF rect(0, 0, width, height);
    const double radius = 7 * s;
    const QPainterPath card = roundedCard(rect, radius);
    const LuminousPalette::Colors colors = LuminousPalette::colors(color, style, preserveSourceColor);
    const Layout l = layout();
    const QColor ink = Color::fromHex(inkColor());
    const QColor highlight = Color::fromHex(colors.highlight);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    const double pixels = deviceScale(painter);
    // Symbols are cached already tinted, by name, pixel size and ink, so a fade has to come from
    // the painter's opacity.
    const auto symbol = [&](const QString& name, const QRectF& box) {
        const int size = TimelineSymbols::pixelSize(painter, box);
        painter.drawImage(TimelineSymbols::square(box), shadows.symbol(name, size, ink.rgba(), [&] {
            return TimelineSymbols::image(name, size, ink);
        }));
    };

    // 6. Drop shadow behind everything.
    paintShadow(painter, shadows);

    // 1. The card group: fill, glow, dimming, then saturation and past grey.
    // Drawn at the tile's size in whole device pixels, as the shadow is: a
    // tile whose width moves by a fraction (the strip sliding, a lift
    // animating) finds its card again instead of adding one per frame.
    const int cardPixelWidth = std::max(1, int(std::lround(width * pixels)));
    // At least one pixel a side, so a sliver still gets a card image: 0.3 wide at one pixel per
    // point rounds to 0 and becomes 1.
    const int cardPixelHeight = std::max(1, int(std::lround(height * pixels)));
    const QRectF cardRect(0, 0, cardPixelWidth / pixels, cardPixelHeight / pixels);
    const QPainterPath cardShape = roundedCard(cardRect, radius);
    // Names everything the fill and border builders below read. Whatever else they come to depend
    // on must join the key, or a tile could be given an image made for another state. Hover is
    // left out because the ring is part of neither image.
    const auto cardKey = [&](TileShadowCache::CardPart part) {
        return TileShadowCache::CardKey{.part = part,
                                        .color = color.toStdString(),
                                        .style = style,
                                        .pixelWidth = cardPixelWidth,
                                        .pixelHeight = cardPixelHeight,
                                        .scale = s,
                                        .deviceScale = pixels,
                                        .past = past,
                                        .highContrast = highContrast,
                                        .preserveSourceColor = preserveSourceColor,
                                        .declined = declined};
    };
    const auto drawCardImage = [&](const QImage& image) {
        painter.drawImage(QRectF(rect.topLeft(), QSizeF(image.width() / pixels, image.height() / pixels)), image);
    };
    drawCardImage(shadows.card(cardKey(TileShadowCache::CardPart::fill), [&] {
        PaintLayer body(painter, cardRect);
        body.paint([&](QPainter& p) {
            QGradientStops stops;
            // Three fill colours are spread evenly; otherwise the four uneven positions apply. The
            // loop stops at the shorter list, so a missing or extra colour cannot read past the
            // end.
            const QList<double> locations = colors.fill.size() == 3 ? QList<double>{0, 0.5, 1}
                                                                    : QList<double>{0, 0.35, 0.72, 1};
            for (qsizetype i = 0; i < std::min(colors.fill.size(), locations.size()); ++i)
                stops.append({locations[i], Color::fromHex(colors.fill[i])});
            p.setPen(Qt::NoPen);
            p.setBrush(linearGradient(cardRect, {1, 0}, {0, 1}, stops));
            p.drawPath(cardShape);
            const double glow = style == MeetingBlockStyle::luminous ? 0.16 : 0.04;
            p.setBrush(radialGradient(cardRect.topRight(), 80 * s,
                                      {{0, withOpacity(highlight, glow)}, {1, withOpacity(highlight, 0)}}));
            p.drawPath(cardShape);
            if (highContrast) {
                p.setBrush(withOpacity(Qt::black, 0.6));
                p.drawPath(cardShape);
            } else if (style == MeetingBlockStyle::categoryInspired && !preserveSourceColor) {
                p.setBrush(withOpacity(Qt::black, 0.025));
                p.drawPath(cardShape);
            }
        });
        if (past)
            adjustSaturationAndBrightness(body.image(), 0, 0);
        if (past && !highContrast) {
            QPainter p(&body.image());
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(body.image().width() / cardRect.width(), body.image().height() / cardRect.height());
            // Source-atop keeps the alpha already there: the opaque grey covers the whole
            // gradient, yet the rounded corners and their soft edges stay. High contrast skips
            // this and keeps the desaturated gradient under its dark wash.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(cardRect, QColor::fromRgbF(0.42f, 0.42f, 0.42f));
        }
        return body.image();
    }, clippedLeft || clippedRight));

    // 1.6 The text block.
    if (l.showsText && !textCovered) {
        painter.save();
        const double contentHeight = l.titleLine + (l.showsSubtitle ? l.lineGap + l.subtitleLine : 0);
        // Centred, then lifted by a quarter of the height when an accessory sits below: 60 high
        // with one line of 14 goes from 23 to 8.
        double top = (height - contentHeight) / 2;
        if (accessoryBelow)
            top -= 0.25 * height;
        const double middle = top + contentHeight / 2;
        // A path clip, like painter opacity, sends every glyph through the
        // slow span path; skip it when the lines and chevrons lie inside the
        // card anyway, and fade the text through its colours instead.
        const double contentTop = std::min(top, middle - 4 * s);
        const QRectF content(l.leadingInset, contentTop,
                             9 * s * (int(clippedLeft) + int(clippedRight)) + l.textWidth,
                             std::max(top + contentHeight, middle + 4 * s) - contentTop);
        if (!card.contains(content))
            painter.setClipPath(card, Qt::IntersectClip);
        const double textOpacity = past && !highContrast ? 0.78 : 1.0;
        const auto chevron = [&](const QString& name, const QRectF& box) {
            painter.save();
            painter.setOpacity(painter.opacity() * textOpacity);
            symbol(name, box);
            painter.restore();
        };
        // drawLine captures x by reference, so the left chevron must have moved it before the
        // first line is drawn.
        double x = l.leadingInset;
        if (clippedLeft) {
            chevron(QStringLiteral("chevron.left"), QRectF(x, middle - 4 * s, 8 * s, 8 * s));
            x += 8 * s + s;
        }
        const auto drawLine = [&](const QString& text, const QFont& font, const QColor& opaque, double y,
                                  bool strike) {
            const QColor colour = withOpacity(opaque, textOpacity);
            // Kept by text, width and font, the three things the fitting reads, so only a miss
            // measures the text.
            const QString fitted = shadows.fitted(text, l.textWidth, font.key(), [&] {
                return TimelineLabelFitting::fit(text, l.textWidth, [&](const QString& t) { return textWidth(t, font); });
            });
            const QFontMetricsF m(font);
            painter.save();
            painter.setClipRect(QRectF(x, y, l.textWidth, wholeLineHeight(font)), Qt::IntersectClip);
            const double baseline = y + m.ascent();
            const double scrim = scrimOpacity();
            painter.setFont(font);
            // The dark copy lies 0.3 × scale lower and goes first, so the real text covers it; on
            // past tiles it fades with the text.
            if (scrim > 0) {
                painter.setPen(withOpacity(Qt::black, scrim * textOpacity));
                painter.drawText(QPointF(x, baseline + 0.3 * s), fitted);
            }
            painter.setPen(colour);
            painter.drawText(QPointF(x, baseline), fitted);
            if (strike) {
                // Qt gives the strike-out position as a distance above the baseline, hence the
                // minus. The line ends with the fitted text rather than with the box.
                const double strikeY = baseline - m.strikeOutPos();
                painter.setPen(QPen(colour, std::max(m.lineWidth(), 1.0)));
                painter.drawLine(QPointF(x, strikeY), QPointF(x + m.horizontalAdvance(fitted), strikeY));
            }
            painter.restore();
        };
        drawLine(title, titleFont(), ink, top, declined);
        if (l.showsSubtitle)
            drawLine(*subtitle, subtitleFont(), Color::fromHex(secondaryInkColor()),
                     top + l.titleLine + l.lineGap, false);
        if (clippedRight) {
            // Placed after the text's full room, not after its last glyph, so the chevron stays by
            // the edge however short the title is.
            const double right = x + l.textWidth + s;
            chevron(QStringLiteral("chevron.right"), QRectF(right, middle - 4 * s, 8 * s, 8 * s));
        }
        painter.restore();
    }

    // 3. Chevrons alone on a tile too narrow for text.
    if (!l.showsText && l.showsChevronOverlay && !textCovered) {
        // These chevrons keep the full ink even on past tiles, unlike the ones beside text.
        const double side = 8 * s;
        if (clippedLeft)
            symbol(QStringLiteral("chevron.left"), QRectF(s, height / 2 - side / 2, side, side));
        if (l.showsRightChevronInOverlay)
            symbol(QStringLiteral("chevron.right"), QRectF(width - s - side, height / 2 - side / 2, side, side));
    }

    // 4. Border: angular gradient from the top, stroked inside the edge.
    drawCardImage(shadows.card(cardKey(TileShadowCache::CardPart::border), [&] {
        PaintLayer layer(painter, cardRect);
        layer.paint([&](QPainter& p) {
            const double lineWidth = highContrast ? 1.25 * s : (past ? 0.6 * s : 0.75 * s);
            const std::array<double, 6> opacities{0.8, 0.65, 0.6, 0.55, 0.75, 0.8};
            const std::array<double, 6> locations{0, 0.22, 0.5, 0.72, 0.9, 1};
            QGradientStops stops;
            // Past tiles take one opacity, 0.9, all the way round in place of the uneven six;
            // colours beyond the sixth are ignored.
            for (qsizetype i = 0; i < std::min<qsizetype>(colors.border.size(), 6); ++i)
                stops.append({locations[size_t(i)], withOpacity(Color::fromHex(colors.border[i]),
                                                                 past ? 0.9 : opacities[size_t(i)])});
            p.setBrush(Qt::NoBrush);
            p.setPen(borderPen(QBrush(angularGradient(cardRect.center(), stops)), lineWidth, declined, s));
            // Moving in by half the line and shrinking the radius as much puts the stroke's outer
            // edge on the card's: at scale 1 a line of 0.75 gives an inset of 0.375 and a radius
            // of 6.625.
            const double inset = lineWidth / 2;
            p.drawRoundedRect(cardRect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
        });
        return layer.image();
    }, clippedLeft || clippedRight));

    // 5. Hover ring.
    if (hovered) {
        // Drawn on the painter and not into the cached border, so hovering reuses both card
        // images; on declined meetings it is dashed as the border is.
        const double lineWidth = highContrast ? 2 * s : 1.6 * s;
        const QColor ring = LuminousPalette::hoverRingColor(highlight, highContrast);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(borderPen(QBrush(ring), lineWidth, declined, s));
        const double inset = lineWidth / 2;
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

} // namespace tarnwick
