#include "BriefViews/PrepRefreshIcon.h"

#include "DomainModel/CoreResources.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <optional>

namespace tarnwick::PrepRefreshIcon {

namespace {

// The file's bytes when it parses as SVG; read on first use, kept for the
// life of the process (a function-local static is initialised once even when
// first asked for from several places).
const std::optional<QByteArray>& refreshGlyphSource()
{
    static const std::optional<QByteArray> source = []() -> std::optional<QByteArray> {
        const auto url = CoreResources::url(QStringLiteral("prep-refresh"), QStringLiteral("svg"),
                                            QString::fromLatin1(CoreResources::iconsFolder));
        if (!url)
            return std::nullopt;
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (!QSvgRenderer(bytes).isValid())
            return std::nullopt;
        return bytes;
    }();
    return source;
}

} // namespace

bool loaded() { return refreshGlyphSource().has_value(); }

void paint(QPainter& painter, const QRectF& rect, const QColor& ink)
{
    const auto& source = refreshGlyphSource();
    if (!source) {
        TimelineSymbols::paint(painter, QStringLiteral("arrow.clockwise"), rect, ink);
        return;
    }
    QSvgRenderer renderer(*source);
    QSizeF size = renderer.defaultSize();
    size.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF box(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                     size.height());
    // A template: the glyph's shape, filled with the ink, at the device's pixel size.
    const double pixelRatio = std::max(std::abs(painter.deviceTransform().m11()), 1.0);
    QImage glyph(QSize(int(std::ceil(box.width() * pixelRatio)), int(std::ceil(box.height() * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    if (glyph.isNull())
        return;
    glyph.fill(Qt::transparent);
    {
        QPainter shape(&glyph);
        shape.setRenderHint(QPainter::Antialiasing);
        renderer.render(&shape, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(glyph.rect(), ink);
    }
    painter.drawImage(box, glyph);
}

} // namespace tarnwick::PrepRefreshIcon
