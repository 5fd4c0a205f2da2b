/*
 * Reads and replaces request header fields, matching names without regard to case.
 */
#include "CalendarSources/Google/GoogleHTTPTransport.h"

namespace tarnwick {

std::optional<QByteArray> GoogleRequest::header(const QByteArray& name) const
{
    for (const auto& [field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void GoogleRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Erasing before appending leaves one field of that name, now last in sending order.
    std::erase_if(headers, [&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.emplace_back(name, value);
}

} // namespace tarnwick
