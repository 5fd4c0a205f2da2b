#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarnwick::Text {

// The text of bytes that are well-formed UTF-8 throughout, or nothing:
// overlong forms, encoded surrogates, values above U+10FFFF and a sequence
// cut short at the end all refuse the whole input instead of turning into
// U+FFFD. A leading byte-order mark is kept as U+FEFF, so the text encodes
// back to the same bytes.
std::optional<QString> fromStrictUtf8(QByteArrayView bytes);

} // namespace tarnwick::Text
