/*
 * Draws a calendar source's mark with QPainter and offers it as an image or an icon. The band
 * rectangles and the text position assume an 18-point square, so they must change along with
 * `side`. `icon` tries the desktop theme for one provider and otherwise wraps `image`, which runs
 * `draw` on a transparent canvas at the wanted pixel ratio.
 */
#include "SettingsViews/CalendarProviderMark.h"

#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace tarnwick::CalendarProviderMark {

namespace {

struct ProviderBand {
    const char16_t* hex;
    QRectF rect; // y up from the mark's bottom edge
};

// Bands given with y growing upwards, as the mark was designed; Qt's y grows
// downwards, so each is flipped when drawn.
constexpr ProviderBand googleBands[] = {
    {u"4285F4", {1, 13, 16, 4}},
    {u"4285F4", {1, 4, 3, 9}},
    {u"34A853", {1, 1, 12, 3}},
    {u"FBBC04", {13, 4, 4, 9}},
    {u"EA4335", {13, 1, 4, 3}}, // the red corner last
};

// The new top edge is `side` minus the band's bottom and height: {1, 13, 16, 4} starts at 18 - 13
// - 4 = 1, the top edge of the tile.
QRectF flippedBand(const QRectF& rect) { return {rect.x(), side - rect.y() - rect.height(), rect.width(), rect.height()}; }

} // namespace

void draw(QPainter& painter, CalendarConnectionProvider provider, QPointF origin)
{
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(1, 1, side - 2, side - 2), 3, 3);
    // Bands are whole points: drawn without smoothing, they meet exactly.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (provider == CalendarConnectionProvider::google) {
        for (const ProviderBand& band : googleBands)
            painter.fillRect(flippedBand(band.rect), Color::fromHex(band.hex));
    } else {
        painter.fillRect(flippedBand({1, 12, 16, 5}), Color::fromHex(u"FF3B30"));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QString day = provider == CalendarConnectionProvider::google ? QStringLiteral("31") : QStringLiteral("6");
    const QFont font = TimelineTypeface::systemFont(9, FontWeight::medium);
    // drawText takes a baseline and not a box, so the descent is subtracted below as well as the 3
    // points.
    const QFontMetricsF metrics(font);
    // The text's box stands on y = 3 from the bottom.
    const QPointF baseline((side - metrics.horizontalAdvance(day)) / 2, side - 3 - metrics.descent());
    painter.setFont(font);
    painter.setPen(provider == CalendarConnectionProvider::google ? Color::fromHex(u"007AFF") : QColor(Qt::black));
    painter.drawText(baseline, day);
    painter.restore();
}

QImage image(CalendarConnectionProvider provider, double devicePixelRatio)
{
    // Rounded up so that a fractional ratio does not cut the mark: at 1.25, 22.5 becomes 23
    // pixels.
    const int pixels = int(std::ceil(side * devicePixelRatio));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    // Must be set before the painter opens, so that `draw` can work in points at any ratio.
    result.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&result);
    draw(painter, provider);
    return result;
}

QIcon icon(CalendarConnectionProvider provider)
{
    if (provider == CalendarConnectionProvider::apple) {
        const QIcon themed = QIcon::fromTheme(QStringLiteral("x-office-calendar"));
        if (!themed.isNull())
            return themed;
    }
    // Holds an 18-pixel and a 36-pixel version, from which QIcon picks by screen.
    QIcon drawn;
    for (const double ratio : {1.0, 2.0})
        drawn.addPixmap(QPixmap::fromImage(image(provider, ratio)));
    return drawn;
}

} // namespace tarnwick::CalendarProviderMark
