/*
 * Paints the all-day banner tile and derives its look from the events it holds. The first event's
 * title is folded into plain words, and those words choose a colour and a symbol; the palette
 * turns that colour into fill, ink, border, shadow and highlight. Painting goes from back to
 * front: shadow, background, content, border, hover ring. Two size tests decide whether the label
 * and the icon appear, and results are computed anew from the public fields on every call.
 */
#include "TimelineViews/AllDayBlockerBanner.h"

#include "DomainModel/Settings.h"
#include "DomainModel/TitleColorKind.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/MeetingBlockSurface.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

using namespace TimelineEffects;

namespace {

// Lower case without diacritics, split at every non-alphanumeric character.
QStringList foldedWords(const QString& title)
{
    // Decomposition splits an accented letter into its base and a combining mark, so dropping the
    // non-spacing marks and folding case turns "Café" into "cafe".
    const QString decomposed = title.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    folded = folded.toCaseFolded();
    QStringList words;
    QString word;
    for (const QChar c : folded) {
        if (c.isLetterOrNumber()) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // A title that ends in a letter or digit still has its last word pending here.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

bool containsAny(const QStringList& words, std::initializer_list<const char*> candidates)
{
    for (const char* candidate : candidates)
        if (words.contains(QLatin1String(candidate)))
            return true;
    return false;
}

} // namespace

AllDayBlockerBanner::Decoration AllDayBlockerBanner::decoration(const Event& event)
{
    const QStringList words = foldedWords(event.title);
    // Spaces at both ends make a phrase match whole words only: "Out-of-Office" becomes " out of
    // office ", while "Takeoff site" does not contain " off site ".
    const QString padded = u' ' + words.join(u' ') + u' ';
    const QString grey = hex(TitleColorKind::interview);
    // The first match wins, so the order of these tests is a ranking: "Sick on holiday" gets the
    // cross, not the calendar.
    if (words.contains(u"sick"))
        return {grey, QStringLiteral("cross.case")};
    if (words.contains(u"holiday"))
        return {grey, QStringLiteral("calendar")};
    if (containsAny(words, {"vacation", "pto", "ooo", "outofoffice"}) || padded.contains(u" out of office "))
        return {grey, QStringLiteral("sun.max")};
    if (containsAny(words, {"offsite", "conference"}) || padded.contains(u" off site "))
        return {hex(TitleColorKind::people), QStringLiteral("person.3.fill")};
    if (words.contains(u"training"))
        return {hex(TitleColorKind::work), QStringLiteral("book")};
    // A title without a known word keeps the event's own colour.
    return {event.color, QStringLiteral("calendar")};
}

AllDayBlockerBanner::Decoration AllDayBlockerBanner::decoration() const
{
    if (events.empty())
        return {QStringLiteral("95A6BB"), QStringLiteral("calendar")};
    return decoration(events.front());
}

QString AllDayBlockerBanner::label() const
{
    const QString allDay = QStringLiteral("All day");
    if (events.empty())
        return allDay;
    const QString separator = QStringLiteral(" \u00B7 ");
    QString text = events.front().title;
    // Counts the events beyond the first: three events led by "Offsite" read "Offsite · +2 · All
    // day".
    if (events.size() > 1)
        text += separator + u'+' + QString::number(events.size() - 1);
    return text + separator + allDay;
}

QFont AllDayBlockerBanner::labelFont() const
{
    return TimelineTypeface::systemFont(12 * scale, FontWeight::medium);
}

QString AllDayBlockerBanner::inkColor() const
{
    // Under high contrast the native tile is painted over with black, so these styles take white
    // instead of the palette's ink.
    if (highContrast && usesNativeTile(style) && style != MeetingBlockStyle::luminous)
        return QStringLiteral("FFFFFF");
    return LuminousPalette::colors(decoration().color, style, false).ink;
}

bool AllDayBlockerBanner::showsContent() const
{
    const QFontMetricsF m(labelFont());
    // Six units of padding on each side: at scale 1 the label needs a width of at least 26, and a
    // height of one full text line.
    const double inner = std::max(width - 12 * scale, 0.0);
    return inner >= 14 * scale && height >= std::ceil(m.ascent() + m.descent() + m.leading());
}

bool AllDayBlockerBanner::showsIcon() const
{
    // At scale 1 the icon needs a width of at least 54; a narrower tile shows the label alone.
    return showsContent() && std::max(width - 12 * scale, 0.0) >= 42 * scale;
}

void AllDayBlockerBanner::paint(QPainter& painter) const
{
    if (width <= 0 || height <= 0)
        return;
    const double k = scale;
    const QRectF rect(0, 0, width, height);
    const double radius = 7 * k;
    QPainterPath card;
    card.addRoundedRect(rect, radius, radius);
    const Decoration deco = decoration();
    const LuminousPalette::Colors colors = LuminousPalette::colors(deco.color, style, false);
    const QColor highlight = Color::fromHex(colors.highlight);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The shadow behind: shadow colour at 0.2, radius 2k, offset (0, k).
    {
        const double margin = 6 * k;
        // The layer reaches past the card on every side so that the shifted, blurred edge is not
        // cut off at the card's bounds.
        PaintLayer shadow(painter, rect.adjusted(-margin, -margin, margin, margin));
        shadow.paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(Color::fromHex(colors.shadow), 0.2));
            p.drawPath(card.translated(0, k));
        });
        // The blur works on the layer's image, so its extent is converted from painter units to
        // image pixels.
        const double pixels = shadow.image().width() / shadow.rect().width();
        shadow.image() = gaussianBlur(shadow.image(), k * pixels, k * pixels);
        shadow.composite(painter);
    }

    // Background.
    if (usesNativeTile(style)) {
        QGradientStops stops;
        // Three fill colours are spread evenly and longer lists use the four uneven stops; the
        // loop's bound keeps a list of another length from reading past either end.
        const QList<double> locations = colors.fill.size() == 3 ? QList<double>{0, 0.5, 1}
                                                                : QList<double>{0, 0.35, 0.72, 1};
        for (qsizetype i = 0; i < std::min(colors.fill.size(), locations.size()); ++i)
            stops.append({locations[i], Color::fromHex(colors.fill[i])});
        painter.setPen(Qt::NoPen);
        painter.setBrush(linearGradient(rect, UnitPoint::topLeading(), UnitPoint::bottomTrailing(), stops));
        painter.drawPath(card);
        const double glow = style == MeetingBlockStyle::luminous ? 0.16 : 0.04;
        // A highlight fades out 80 units from the top-left corner, and filling the card's path
        // keeps it inside the rounded corners.
        painter.setBrush(radialGradient(rect.topLeft(), 80 * k,
                                        {{0, withOpacity(highlight, glow)}, {1, withOpacity(highlight, 0)}}));
        painter.drawPath(card);
        // The darkening goes over fill and glow but before content and border, which keep their
        // full strength.
        if (highContrast) {
            painter.setBrush(withOpacity(Qt::black, 0.6));
            painter.drawPath(card);
        }
    } else {
        const MeetingBlockSurface surface{
            .color = deco.color,
            .eventGradient = Settings{}.eventGradient,
            .meetingBlockStyle = style,
            .appearance = highContrast ? Appearance::highContrast : Appearance::lightText,
            .radius = radius,
            .variant = events.empty() ? QStringLiteral("all-day") : events.front().id,
        };
        surface.paint(painter, rect);
    }

    // Content: icon and label, centred, one line truncated at the tail.
    if (showsContent()) {
        painter.save();
        painter.setClipPath(card, Qt::IntersectClip);
        const QColor ink = Color::fromHex(inkColor());
        const QFont font = labelFont();
        const QFontMetricsF m(font);
        const double inner = std::max(width - 12 * k, 0.0);
        const double icon = showsIcon() ? 14 * k : 0;
        const double gap = showsIcon() ? 6 * k : 0;
        // The text gets what icon and gap leave: at scale 1 a width of 100 gives 88 inside the
        // padding and 68 for the text.
        const QString text = m.elidedText(label(), Qt::ElideRight, std::max(inner - icon - gap, 0.0));
        const double contentWidth = std::min(icon + gap + m.horizontalAdvance(text), inner);
        // Icon and text are centred as one group: with 40 units of text in that tile the group is
        // 60 wide and starts at 6 + 28 / 2 = 20.
        double x = 6 * k + (inner - contentWidth) / 2;
        if (showsIcon()) {
            TimelineSymbols::paint(painter, deco.symbol, QRectF(x, (height - icon) / 2, icon, icon), ink);
            x += icon + gap;
        }
        painter.setFont(font);
        painter.setPen(ink);
        // Drawing at a point places the baseline there, hence the ascent added to the top of the
        // centred line.
        painter.drawText(QPointF(x, (height - m.height()) / 2 + m.ascent()), text);
        painter.restore();
    }

    // Border, then the hover ring.
    {
        const double lineWidth = highContrast ? k * 1.25 : k * 0.75;
        const std::array<double, 6> opacities{0.8, 0.65, 0.6, 0.55, 0.75, 0.8};
        const std::array<double, 6> locations{0, 0.22, 0.5, 0.72, 0.9, 1};
        QGradientStops stops;
        for (qsizetype i = 0; i < std::min<qsizetype>(colors.border.size(), 6); ++i)
            stops.append({locations[size_t(i)], withOpacity(Color::fromHex(colors.border[i]), opacities[size_t(i)])});
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QBrush(angularGradient(rect.center(), stops)), lineWidth));
        // A stroke straddles its path, so insetting by half its width keeps it within the tile,
        // and the smaller radius keeps the corners concentric.
        const double inset = lineWidth / 2;
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    if (hovered) {
        painter.setPen(QPen(withOpacity(highlight, 0.85), k));
        const double inset = k / 2;
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

} // namespace tarnwick
