/*
 * Loads an SVG icon from disk and tints it with one colour. The bytes that pass the check in
 * read() go to paint(), which parses them afresh on each call, draws the shape into an off-screen
 * image, recolours it there and then copies it to the target.
 */
#include "BriefViews/BriefTemplateIcon_p.h"

#include "DomainModel/CoreResources.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace tarnwick::BriefTemplateIcon {

std::optional<QByteArray> read(const QString& name)
{
    const auto url = CoreResources::url(name, QStringLiteral("svg"), QString::fromLatin1(CoreResources::iconsFolder));
    if (!url)
        return std::nullopt;
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (!QSvgRenderer(bytes).isValid())
        return std::nullopt;
    return bytes;
}

void paint(QPainter& painter, const QByteArray& source, const QRectF& rect, const QColor& ink)
{
    QSvgRenderer renderer(source);
    QSizeF size = renderer.defaultSize();
    size.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF box(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                     size.height());
    // The horizontal scale to device pixels: a box 12 wide at scale 2 gets an image 24 wide. abs()
    // covers a mirrored painter.
    const double pixelRatio = std::max(std::abs(painter.deviceTransform().m11()), 1.0);
    QImage glyph(QSize(int(std::ceil(box.width() * pixelRatio)), int(std::ceil(box.height() * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // An empty rect ends here, since an image of zero size is null.
    if (glyph.isNull())
        return;
    glyph.fill(Qt::transparent);
    {
        QPainter shape(&glyph);
        shape.setRenderHint(QPainter::Antialiasing);
        renderer.render(&shape, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
        // SourceIn keeps the alpha already drawn and replaces its colour, so smooth edges survive.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(glyph.rect(), ink);
    }
    painter.drawImage(box, glyph);
}

} // namespace tarnwick::BriefTemplateIcon
