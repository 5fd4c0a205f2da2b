#include "PreparationContract/JSONLFramer.h"

#include "Support/JsonInput.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace tarnwick {

Result<void, AgentPrepFailure> LineFramer::feed(std::string_view chunk, bool eof, std::vector<QByteArray>& lines)
{
    // 1. Count the chunk against the stream; an overflowing chunk is not kept.
    m_total += std::int64_t(chunk.size());
    if (m_total > streamLimit)
        return Failure{AgentPrepFailure::overflow};
    // 2. and 3. Cut complete lines. The pending bytes were all searched by
    // earlier calls (`m_scanned` covers them), so only the chunk is searched,
    // and lines that lie wholly inside it are copied straight out of it: each
    // byte is searched once and copied once.
    const char* data = chunk.data();
    const std::size_t size = chunk.size();
    std::size_t lineStart = 0;
    while (lineStart < size) {
        const auto* feed = static_cast<const char*>(std::memchr(data + lineStart, '\n', size - lineStart));
        if (!feed)
            break;
        const std::size_t end = std::size_t(feed - data);
        const std::size_t length = m_pending.size() + (end - lineStart);
        if (std::int64_t(length) > recordLimit)
            return Failure{AgentPrepFailure::overflow};
        if (!m_pending.empty()) {
            m_pending.append(data + lineStart, end - lineStart);
            lines.emplace_back(m_pending.data(), qsizetype(m_pending.size()));
            m_pending.clear();
        } else if (length > 0) {
            lines.emplace_back(data + lineStart, qsizetype(length));
        }
        lineStart = end + 1;
    }
    // 4. The rest is one unterminated line, searched now and kept.
    if (std::int64_t(m_pending.size() + (size - lineStart)) > recordLimit)
        return Failure{AgentPrepFailure::overflow};
    m_pending.append(data + lineStart, size - lineStart);
    m_scanned = m_pending.size();
    // 5. At the end of the stream the rest is the last record.
    if (eof && !m_pending.empty()) {
        lines.emplace_back(m_pending.data(), qsizetype(m_pending.size()));
        m_pending.clear();
        m_scanned = 0;
    }
    return Success{};
}

bool JSONLFramer::isJsonObject(std::string_view record)
{
    if (json::hasBytesOutsideJson(record))
        return false;
    const auto first = record.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || record[first] != '{')
        return false;
    // The reader checks UTF-8 inside strings; any other non-ASCII byte is a
    // syntax error. Accepting builds no document, so nesting costs no stack.
    return nlohmann::json::accept(record.begin(), record.end());
}

Result<std::vector<QByteArray>, AgentPrepFailure> JSONLFramer::feed(std::string_view chunk, bool eof)
{
    std::vector<QByteArray> records;
    if (auto cut = m_lines.feed(chunk, eof, records); !cut)
        return Failure{cut.error()};
    // 6. Every record must be a JSON object, or the whole call fails.
    for (const auto& record : records) {
        if (!isJsonObject(std::string_view(record.constData(), std::size_t(record.size()))))
            return Failure{AgentPrepFailure::malformed};
    }
    return records;
}

} // namespace tarnwick
