#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace tarnwick {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

// The one UI font of the program. It is bundled (DejaVu Sans) rather than
// taken from the desktop so that text widths, and so every measured layout,
// are the same on every machine; its digits are tabular, which is what the
// monospaced-digits request asks for.
namespace TimelineTypeface {

// The family of the bundled font, loaded on first use. Needs a
// QGuiApplication. Falls back to the default family when the font file is
// missing.
QString family();

// The preferred size of a text style, in logical pixels.
double pointSize(TextStyle style);

QFont::Weight qtWeight(FontWeight weight);

// The UI font of a size in logical pixels and a weight. Digits are tabular in the bundled font
// whether or not `monospacedDigits` is asked for; the flag states the
// caller's need.
QFont systemFont(double size, FontWeight weight = FontWeight::regular, bool monospacedDigits = false,
                 bool italic = false);

// The UI font at a text style's size. Without a weight, headline is
// semibold and every other style regular.
QFont systemFont(TextStyle style, std::optional<FontWeight> weight = std::nullopt);

// The bundled monospaced face (DejaVu Sans Mono), regular, at a size in
// logical pixels; the desktop's fixed font when the file is missing.
QString monospacedFamily();
QFont monospacedFont(double size);

} // namespace TimelineTypeface

} // namespace tarnwick
