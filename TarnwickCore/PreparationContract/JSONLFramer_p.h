#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "Support/Result.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The cutting half of the JSON-lines framer: bytes in, lines out, limits
// enforced, nothing parsed. Each byte is searched for a line feed once,
// however many chunks its line arrives in; only an unterminated rest is kept
// between calls, so nothing is erased record by record.
class LineFramer {
public:
    static constexpr std::int64_t defaultRecordLimit = 2097152;
    static constexpr std::int64_t defaultStreamLimit = 33554432;

    // Appends the lines completed by this chunk (empty lines dropped) to `lines`.
    Result<void, AgentPrepFailure> feed(std::string_view chunk, bool eof, std::vector<QByteArray>& lines);

    std::int64_t total() const { return m_total; }
    std::int64_t scannedBytes() const { return std::int64_t(m_scanned); }
    std::size_t pendingBytes() const { return m_pending.size(); }

    std::int64_t recordLimit = defaultRecordLimit;
    std::int64_t streamLimit = defaultStreamLimit;

private:
    std::string m_pending;
    std::size_t m_scanned = 0; // leading bytes of m_pending known to hold no line feed
    std::int64_t m_total = 0;  // only grows: a stream past its limit fails for good
};

} // namespace tarnwick
