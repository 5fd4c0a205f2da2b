#include "ContextStore/NativeContextRecord.h"

#include <optional>

namespace tarnwick {

namespace {

// Hyphenated UUID text in either case; the nil UUID is a UUID too.
std::optional<QUuid> cipherRowUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace

Result<CipherRow, MeetingContextError> CipherRow::from(const NativeContextRecord& record)
{
    const auto id = cipherRowUuid(record.id);
    const auto namespaceID = id ? cipherRowUuid(record.namespaceID) : std::nullopt;
    if (!id || !namespaceID)
        return Failure{MeetingContextError::storage};
    return CipherRow{.id = *id, .namespaceID = *namespaceID, .data = record.payload};
}

} // namespace tarnwick
