#pragma once

#include <QTextFormat>

namespace tarnwick {

// Decorations the builder asks the text view to paint behind the glyphs of a
// run: character-format properties holding a QColor. A run whose value is not
// a colour gets nothing.
enum class BriefTextProperty : int {
    citationBadge = QTextFormat::UserProperty + 0x4201, // a rounded badge behind a citation number
    quoteRule = QTextFormat::UserProperty + 0x4202,     // a 2-point bar left of a quoted item
    sourceRule = QTextFormat::UserProperty + 0x4203,    // a hairline across the text above "Sources"
};

constexpr int propertyID(BriefTextProperty property) { return static_cast<int>(property); }

} // namespace tarnwick
