#include "Windows/StatusBadgeImages.h"

#include "TimelineViews/TimelineColor.h"
#include "Windows/PellmoorMonogram.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

const QString checkMark = QStringLiteral("✓");
const QString overTen = QStringLiteral("10+");

// The images of a `QIcon` under a theme name. `QIcon::name()` is what the
// StatusNotifierItem's "IconName" carries, and a pixmap icon has none.
class NamedPixmapEngine final : public QIconEngine {
public:
    NamedPixmapEngine(QIcon pixmaps, QString name) : m_pixmaps(std::move(pixmaps)), m_name(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_pixmaps.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.availableSizes(mode, state);
    }
    QString iconName() override { return m_name; }
    QString key() const override { return QStringLiteral("PellmoorNamedPixmap"); }
    bool isNull() override { return m_pixmaps.isNull(); }
    // QIcon owns what this returns.
    QIconEngine* clone() const override { return new NamedPixmapEngine(m_pixmaps, m_name); }

private:
    QIcon m_pixmaps;
    QString m_name;
};

// Wide enough that a 16-pixel image keeps a visible letter.
double strokeWidth(int pixelSize)
{
    return std::max(1.2, 0.06 * pixelSize);
}

QFont badgeFont(const QString& badge, int pixelSize)
{
    QFont font;
    // Pixels, not points: the smallest panels still get an 8-pixel count.
    const double share = badge.size() > 2 ? 0.42 : 0.56;
    font.setPixelSize(std::max(badge.size() > 2 ? 7 : 8, int(std::lround(share * pixelSize))));
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

namespace StatusImageColors {
QColor disc() { return Color::fromHex(u"1E2B45"); }
QColor glyph() { return Color::fromHex(u"F4F6FF"); }
} // namespace StatusImageColors

std::optional<QString> statusBadgeText(std::optional<int> count)
{
    if (!count)
        return std::nullopt;
    if (*count <= 0)
        return checkMark;
    if (*count <= 10)
        return QString::number(*count);
    return overTen;
}

QString statusImageDescription(std::optional<int> count)
{
    const auto badge = statusBadgeText(count);
    return badge ? QStringLiteral("Pellmoor Calendar · ") + *badge : PellmoorMonogram::accessibleName();
}

QRectF statusBadgeFrame(const QString& badge, int pixelSize)
{
    const QFontMetricsF metrics(badgeFont(badge, pixelSize));
    const double pad = std::max(1.0, 0.06 * pixelSize);
    const double height = std::min<double>(pixelSize, metrics.capHeight() + 2 * pad + 2);
    const double width = std::min<double>(pixelSize, std::max(height, metrics.horizontalAdvance(badge) + 2 * pad));
    return QRectF(pixelSize - width, pixelSize - height, width, height);
}

QImage renderStatusItemImage(const std::optional<QString>& badge, int pixelSize)
{
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double side = pixelSize;
    const double hairline = std::max(1.0, side / 24);

    // 1. The dark disc, with a faint light rim that outlines it on a dark panel.
    QColor rim = StatusImageColors::glyph();
    rim.setAlphaF(0.35);
    painter.setPen(QPen(rim, hairline));
    painter.setBrush(StatusImageColors::disc());
    painter.drawEllipse(QRectF(0, 0, side, side).adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2));

    // 2. The letter, centred; with a badge it is smaller and higher, still
    //    inside the disc, leaving the bottom right to the count.
    const QRectF letter = badge ? QRectF(-0.05 * side, -0.09 * side, side, side)
                                : QRectF(-0.12 * side, -0.1 * side, 1.2 * side, 1.2 * side);
    QPen pen(StatusImageColors::glyph(), strokeWidth(pixelSize));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(PellmoorMonogram::path(letter), pen);
    if (!badge)
        return image;

    // 3. The badge on its own dark pill, which hides the letter beneath it.
    const QRectF frame = statusBadgeFrame(*badge, pixelSize);
    QColor edge = StatusImageColors::glyph();
    edge.setAlphaF(0.55);
    painter.setPen(QPen(edge, hairline));
    painter.setBrush(StatusImageColors::disc());
    const double radius = frame.height() / 2;
    painter.drawRoundedRect(frame.adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2), radius, radius);
    painter.setFont(badgeFont(*badge, pixelSize));
    painter.setPen(StatusImageColors::glyph());
    painter.drawText(frame, Qt::AlignCenter, *badge);
    return image;
}

QIcon StatusBadgeImages::statusItemImage(std::optional<int> count)
{
    const auto badge = statusBadgeText(count);
    if (!badge)
        return makeIcon(std::nullopt);
    if (const auto found = m_images.find(*badge); found != m_images.end())
        return found->second;
    QIcon icon = makeIcon(badge);
    m_images.emplace(*badge, icon);
    return icon;
}

QIcon StatusBadgeImages::makeIcon(const std::optional<QString>& badge)
{
    QIcon pixmaps;
    for (const int size : pixelSizes)
        pixmaps.addPixmap(QPixmap::fromImage(renderStatusItemImage(badge, size)));
    if (badge)
        return pixmaps;
    return QIcon(new NamedPixmapEngine(pixmaps, statusSymbolicIconName)); // the icon owns its engine
}

} // namespace tarnwick
