#include "Support/Utf8Prefix.h"

#include "Support/Text.h"

#include <QByteArray>

#include <string_view>

namespace tarnwick::Text {

QString utf8Prefix(const QString& text, qsizetype bytes)
{
    const QByteArray encoded = text.toUtf8();
    if (bytes <= 0)
        return QString();
    if (encoded.size() <= bytes)
        return text;
    // The byte at the limit opens the first character left out; while it is a
    // continuation byte, the character it belongs to started earlier.
    qsizetype cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(encoded[cut]) & 0xC0) == 0x80)
        --cut;
    return fromStd(std::string_view(encoded.constData(), std::size_t(cut)));
}

} // namespace tarnwick::Text
