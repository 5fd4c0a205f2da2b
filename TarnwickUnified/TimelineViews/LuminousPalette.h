#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/TitleColorKind.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace tarnwick::LuminousPalette {

// The six colours of a native tile, as hexadecimal texts. The badges,
// block content, now-line backdrops and all-day banner read them too.
struct Colors {
    QStringList fill;
    QString highlight;
    QStringList border;
    QString shadow;
    QString ink;
    QString secondaryInk;

    bool operator==(const Colors&) const = default;
};

// Per channel (1 - t)·a + t·b, rounded half away from zero, "%06X".
QString mix(const QString& a, const QString& b, double t);

// The category whose palette a hue selects; greys (saturation below 0.15)
// take the interview palette.
TitleColorKind kindForHue(double hue, double saturation);

// A title category's palette when the colour is one, else one chosen by hue.
Colors luminousColors(const QString& color);

Colors colors(const QString& color, MeetingBlockStyle style, bool preserveSourceColor);

// White under high contrast, else the colour 40 % of the way to white.
QColor hoverRingColor(const QColor& color, bool highContrast);

} // namespace tarnwick::LuminousPalette
