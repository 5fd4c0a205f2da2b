/*
 * Draws one icon from glyph data held for the whole process, with a built-in symbol as the
 * fallback.
 */
#include "BriefViews/CodexLoadingIcon.h"

#include "BriefViews/BriefTemplateIcon_p.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QPainter>

#include <optional>

namespace tarnwick::CodexLoadingIcon {

namespace {

const std::optional<QByteArray>& codexGlyphSource()
{
    // A failed read is kept as well: the empty result is not retried, so the fallback stays until
    // the process ends.
    static const std::optional<QByteArray> source = BriefTemplateIcon::read(QStringLiteral("codex"));
    return source;
}

} // namespace

bool loaded() { return codexGlyphSource().has_value(); }

void paint(QPainter& painter, const QRectF& rect, const QColor& ink)
{
    if (const auto& source = codexGlyphSource())
        BriefTemplateIcon::paint(painter, *source, rect, ink);
    else
        TimelineSymbols::paint(painter, QStringLiteral("terminal"), rect, ink);
}

} // namespace tarnwick::CodexLoadingIcon
