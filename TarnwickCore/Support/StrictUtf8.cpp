#include "Support/StrictUtf8.h"

#include <QStringDecoder>

namespace tarnwick::Text {

std::optional<QString> fromStrictUtf8(QByteArrayView bytes)
{
    // Stateless: an incomplete sequence at the end is an error, not a
    // remainder kept for the next chunk.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace tarnwick::Text
