/*
 * Computes colours from the QPalette passed in and keeps no state, so a result follows whatever
 * palette the caller holds at that moment. dark() picks between the two variants of a tint.
 */
#include "BriefViews/BriefChromeColors.h"

namespace tarnwick::BriefChromeColors {

bool dark(const QPalette& palette)
{
    // The comparison is strict, so equal lightness counts as light.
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
    // Scales the alpha the colour already has: 0.5 with an opacity of 0.5 ends at 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPalette readerPalette(bool dark, QPalette base)
{
    const QColor window = dark ? QColor::fromRgbF(0.16, 0.17, 0.20) : QColor::fromRgbF(0.97, 0.97, 0.98);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Setting a role without a group covers active, inactive and disabled widgets alike. Highlight
    // is left as it came in `base`, so accent() still follows that.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        base.setColor(role, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        base.setColor(role, text);
    base.setColor(QPalette::PlaceholderText, withOpacity(text, 0.55));
    base.setColor(QPalette::Link, dark ? QColor::fromRgbF(0.25, 0.61, 1.0) : QColor::fromRgbF(0.0, 0.41, 0.85));
    return base;
}

} // namespace tarnwick::BriefChromeColors
