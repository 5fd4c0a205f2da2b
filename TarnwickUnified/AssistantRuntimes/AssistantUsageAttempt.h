#pragma once

#include "AssistantRuntimes/AssistantTokenUsage.h"
#include "Support/ThreadAffinity.h"

#include <QByteArrayView>

#include <optional>

namespace tarnwick {

// The token counts of one agent run, collected while its stream is read:
// the last report of the run wins, reports are not added up. Written by the
// task that reads the stream and read once at the end. Main thread.
class AssistantUsageAttempt {
public:
    // Reads one stream line; when it reports counts they replace the kept
    // ones. Gives what the line reported.
    std::optional<AssistantTokenUsage> observe(QByteArrayView line);
    // The counts kept so far; none while no line has reported any.
    std::optional<AssistantTokenUsage> usage() const;

private:
    std::optional<AssistantTokenUsage> m_usage;
    ThreadAffinity m_thread;
};

} // namespace tarnwick
