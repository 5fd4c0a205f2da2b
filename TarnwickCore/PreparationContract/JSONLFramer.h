#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/JSONLFramer_p.h"
#include "Support/Result.h"

#include <QByteArray>

#include <vector>

namespace tarnwick {

// Cuts an agent's standard output into JSON-lines records. A record is the
// bytes between two line feeds, carriage returns included; every record it
// releases is UTF-8 holding one JSON object. One framer per agent run; it is
// not reset after a failure.
class JSONLFramer {
public:
    // The chunk just read; `eof` once more with an empty chunk when the output
    // closes, which releases an unterminated last line.
    Result<std::vector<QByteArray>, AgentPrepFailure> feed(std::string_view chunk, bool eof = false);

    std::int64_t total() const { return m_lines.total(); }
    std::int64_t scannedBytes() const { return m_lines.scannedBytes(); }
    void setRecordLimit(std::int64_t limit) { m_lines.recordLimit = limit; }
    void setStreamLimit(std::int64_t limit) { m_lines.streamLimit = limit; }

    // Valid UTF-8 whose JSON top level is an object.
    static bool isJsonObject(std::string_view record);

private:
    LineFramer m_lines;
};

} // namespace tarnwick
