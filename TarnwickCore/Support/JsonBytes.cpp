#include "Support/JsonBytes.h"

namespace tarnwick {

namespace json {

Value Codec<QByteArray>::encode(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

QByteArray Codec<QByteArray>::decode(const Node& node)
{
    const auto text = Codec<std::string>::decode(node);
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Padding is required, as the standard form writes it.
    if (!decoded || text.size() % 4 != 0)
        node.fail(DecodeError::Kind::InvalidValue, "expected Base64 text");
    return *decoded;
}

} // namespace json

} // namespace tarnwick
