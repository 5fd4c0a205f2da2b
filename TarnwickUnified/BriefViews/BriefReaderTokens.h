#pragma once

#include <QColor>
#include <QFont>

namespace tarnwick {

// The reader's shared constants: its two text sizes of the morning views, the
// font maker every brief text uses and the fill of citation badges.
namespace BriefReaderTokens {

inline constexpr double secondaryFontSize = 12.0;
inline constexpr double bodyFontSize = 14.0;

// White 0.55 at alpha 0.18.
QColor citationBadgeFill();

// The program's UI font, semibold or regular, italic if asked.
QFont readerFont(double size, bool semibold, bool italic);

} // namespace BriefReaderTokens

} // namespace tarnwick
