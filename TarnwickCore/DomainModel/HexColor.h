#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// Colours travel as six hexadecimal digits, red, green, blue, without "#".
// The system writes upper case and reads either case.
namespace HexColor {

inline const QString white = QStringLiteral("FFFFFF");
inline const QString black = QStringLiteral("000000");
// Read in place of any colour text that does not parse.
inline const QString fallback = QStringLiteral("4A94EB");

// Channel fractions, each in 0...1.
struct Channels {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const Channels&) const = default;
};

// The whole text as an unsigned 32-bit hexadecimal number: digits of either
// case after at most one leading "+". None for empty text, any other
// character (including "#") or a value beyond 32 bits.
std::optional<quint32> parse(const QString& text);

// Bits 16-23, 8-15 and 0-7 of the parsed text; the fallback's channels when
// it does not parse.
Channels channels(const QString& text);

// Six upper-case digits; channels are clamped to 0...1 and rounded half away
// from zero.
QString text(const Channels& channels);

// Per channel (1 - t)·a + t·b, rounded.
QString mix(const QString& a, const QString& b, double t);

// Five per cent of the way from `color` toward `target`.
QString contrastStep(const QString& color, const QString& target);

// The sRGB relative luminance of WCAG 2.
double relativeLuminance(const QString& color);

// WCAG 2 contrast ratio, 1...21, symmetric.
double contrast(const QString& a, const QString& b);

} // namespace HexColor

} // namespace tarnwick
