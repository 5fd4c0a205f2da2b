#pragma once

#include <QString>

namespace tarnwick::Text {

// The longest start of `text` whose UTF-8 form fits in `bytes`: a character
// that the limit would cut is left out whole, so the result never ends in a
// broken byte sequence. A leading U+FEFF is kept.
QString utf8Prefix(const QString& text, qsizetype bytes);

} // namespace tarnwick::Text
