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
    // 2. Keep it.
    m_pending.append(chunk);
    // 3. Cut complete lines, searching only bytes not searched before.
    const char* data = m_pending.data();
    const std::size_t size = m_pending.size();
    std::size_t lineStart = 0;
    std::size_t from = m_scanned;
    const auto consume = [&] {
        m_pending.erase(0, lineStart);
        m_scanned = 0;
    };
    while (from < size) {
        const auto* feed = static_cast<const char*>(std::memchr(data + from, '\n', size - from));
        if (!feed)
            break;
        const std::size_t end = std::size_t(feed - data);
        const std::size_t length = end - lineStart;
        if (std::int64_t(length) > recordLimit) {
            consume();
            return Failure{AgentPrepFailure::overflow};
        }
        if (length > 0)
            lines.emplace_back(data + lineStart, qsizetype(length));
        lineStart = end + 1;
        from = lineStart;
    }
    // 4. Drop the consumed bytes once; the rest is one unterminated line.
    if (lineStart > 0)
        m_pending.erase(0, lineStart);
    m_scanned = m_pending.size();
    if (std::int64_t(m_pending.size()) > recordLimit)
        return Failure{AgentPrepFailure::overflow};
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
