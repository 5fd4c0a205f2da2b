#pragma once

#include "Support/Json.h"

#include <QByteArray>

namespace tarnwick::json {

// Bytes travel as standard Base64 with padding; anything else is refused.
template <>
struct Codec<QByteArray> {
    static Value encode(const QByteArray& bytes);
    static QByteArray decode(const Node& node);
};

} // namespace tarnwick::json
