#pragma once

#include <QString>

namespace tarnwick {

// The key a learned title kind is saved under: the 64 lowercase hexadecimal
// digits of the SHA-256 of "title-color-v2:" and the title's key, so titles
// that differ only in case, accents or spacing share one entry and the saved
// settings hold no title text.
QString titleColorCacheKey(const QString& title);

} // namespace tarnwick
