#pragma once

#include <QColor>
#include <QPalette>

namespace tarnwick {

// The colours the brief chrome draws with, read from the widget's palette so
// that one widget serves the light and the dark reader: the surface that
// hosts it sets the palette for its appearance.
namespace BriefChromeColors {

// A palette whose text is lighter than its window.
bool dark(const QPalette& palette);
// The text colour.
QColor primary(const QPalette& palette);
// The text colour at 0.55 on a dark palette, 0.5 on a light one.
QColor secondary(const QPalette& palette);
// The selection colour stands in for the desktop's accent.
QColor accent(const QPalette& palette);
// The warning and error hues, a little brighter on a dark palette.
QColor orange(const QPalette& palette);
QColor red(const QPalette& palette);
QColor link(const QPalette& palette);

QColor withOpacity(QColor color, double opacity);

// `base` in the reader's own tones for its appearance: the desktop's palette
// may be light under a dark reader, and its text and link colours unreadable there.
QPalette readerPalette(bool dark, QPalette base);

} // namespace BriefChromeColors

} // namespace tarnwick
