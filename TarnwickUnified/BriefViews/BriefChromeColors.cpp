#include "BriefViews/BriefChromeColors.h"

namespace tarnwick::BriefChromeColors {

bool dark(const QPalette& palette)
{
    return palette.color(QPalette::WindowText).lightnessF() > palette.color(QPalette::Window).lightnessF();
}

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor secondary(const QPalette& palette) { return withOpacity(primary(palette), dark(palette) ? 0.55 : 0.5); }

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor orange(const QPalette& palette) { return dark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor red(const QPalette& palette) { return dark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48); }

QColor link(const QPalette& palette) { return palette.color(QPalette::Link); }

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace tarnwick::BriefChromeColors
