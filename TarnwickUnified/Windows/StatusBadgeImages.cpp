#include "Windows/StatusBadgeImages.h"

#include "Windows/PellmoorMonogram.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

namespace tarnwick {

namespace {

const QString checkMark = QStringLiteral("✓");
const QString overTen = QStringLiteral("10+");
constexpr double side = 20; // points

} // namespace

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

QImage renderStatusItemImage(const std::optional<QString>& badge, int pixelSize, const QColor& ink)
{
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(pixelSize / side, pixelSize / side);

    if (!badge) {
        drawMonogramMark(&painter, false, false, QRectF(-3, -3, 26, 26), ink);
        return image;
    }

    // Smaller and higher, leaving the bottom right to the badge.
    drawMonogramMark(&painter, false, false, QRectF(-3, -4, 24, 24), ink);

    QFont font;
    font.setPixelSize(*badge == overTen ? 7 : 8);
    font.setWeight(*badge == checkMark ? QFont::Normal : QFont::DemiBold);
    const double width = QFontMetricsF(font).horizontalAdvance(*badge);

    // A gap in the letter's stroke around the text, flush right at the bottom.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(QRectF(side - width - 0.8, side - 10, width + 1.6, 10), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(side - width, side - 10, width, 10), Qt::AlignLeft | Qt::AlignTop, *badge);
    return image;
}

StatusBadgeImages::StatusBadgeImages(QColor ink) : m_ink(std::move(ink)) {}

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

void StatusBadgeImages::setInk(const QColor& ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    m_images.clear();
}

QIcon StatusBadgeImages::makeIcon(const std::optional<QString>& badge) const
{
    QIcon icon;
    for (const int size : pixelSizes)
        icon.addPixmap(QPixmap::fromImage(renderStatusItemImage(badge, size, m_ink)));
    return icon;
}

} // namespace tarnwick
