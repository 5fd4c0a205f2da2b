#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace tarnwick::HoverText {

// The bubble's dark palette.
QColor text();        // "F4F6FF"
QColor secondary();   // "A2B3DD"
QColor description(); // "CCD5EB"

// The text broken into at most `maxLines` lines of `width`, the last one
// cut with "…" when more would follow; lines joined by "\n".
QString fitLines(const QString& text, const QFont& font, double width, int maxLines);

// A label of one font and colour that never takes the mouse or the focus.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// Whether one line of the text fits the width.
bool fits(const QString& text, const QFont& font, double width);

} // namespace tarnwick::HoverText
