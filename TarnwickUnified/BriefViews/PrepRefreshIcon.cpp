#include "BriefViews/PrepRefreshIcon.h"

#include "BriefViews/BriefTemplateIcon_p.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QPainter>

#include <optional>

namespace tarnwick::PrepRefreshIcon {

namespace {

// Read on first use and kept for the life of the process (a function-local
// static is initialised once even when first asked for from several places).
const std::optional<QByteArray>& refreshGlyphSource()
{
    static const std::optional<QByteArray> source = BriefTemplateIcon::read(QStringLiteral("prep-refresh"));
    return source;
}

} // namespace

bool loaded() { return refreshGlyphSource().has_value(); }

void paint(QPainter& painter, const QRectF& rect, const QColor& ink)
{
    if (const auto& source = refreshGlyphSource())
        BriefTemplateIcon::paint(painter, *source, rect, ink);
    else
        TimelineSymbols::paint(painter, QStringLiteral("arrow.clockwise"), rect, ink);
}

} // namespace tarnwick::PrepRefreshIcon
