#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace tarnwick::BriefTemplateIcon {

// The bytes of "<name>.svg" in the core bundle's icon folder when they parse
// as SVG; none when the file is missing or unreadable.
std::optional<QByteArray> read(const QString& name);

// Draws the glyph's shape filled with `ink` (a template image), scaled to fit
// `rect` and centred, at the device's pixel size.
void paint(QPainter& painter, const QByteArray& source, const QRectF& rect, const QColor& ink);

} // namespace tarnwick::BriefTemplateIcon
