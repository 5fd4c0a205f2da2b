#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tarnwick {

struct InkColor;

// Colours of the views. Stored colour texts are six hexadecimal digits
// without "#". This reader is stricter about the sign and wider than
// HexColor::parse: the whole text is an unsigned 64-bit number and only the
// low 24 bits are the colour, so "FF112233" is 0x112233.
namespace Color {

// Read in place of an empty or unreadable colour text.
inline constexpr quint32 fallbackValue = 0x7B9FC2;

// The whole text as an unsigned 64-bit base-16 number: at most one leading
// "+" or "-" followed by at least one digit, "-" only for the value zero.
// None for any other character or a value beyond 64 bits.
std::optional<quint64> parse(QStringView text);

// The opaque sRGB colour of bits 16-23, 8-15 and 0-7; the fallback colour for
// an empty or unreadable text.
QColor fromHex(QStringView text);

// An ink colour (hex plus opacity) as a drawable colour.
QColor fromInk(const InkColor& ink);

} // namespace Color

// The UTC offset a time label carries: "+hh" for whole hours, "+hh:mm" when
// the offset has minutes (-03:30 must not read as -03).
QString utcOffsetSuffix(int offsetSeconds);

} // namespace tarnwick
