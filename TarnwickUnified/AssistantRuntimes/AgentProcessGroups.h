#pragma once

#include "AssistantRuntimes/AgentChildProcess.h"

#include <QSocketNotifier>

#include <chrono>
#include <memory>
#include <vector>

namespace tarnwick {

// The process groups of the agent runs under way. The application owns one
// and hands it to its runners, and its termination path stops every group
// before the program quits: an agent must not outlive the program that
// started it. It outlives every runner it is handed to. Main thread only.
class AgentProcessGroups {
public:
    static constexpr std::chrono::milliseconds termGrace{300};
    static constexpr std::chrono::milliseconds reapPatience{1000};

    AgentProcessGroups() = default;
    ~AgentProcessGroups();
    AgentProcessGroups(const AgentProcessGroups&) = delete;
    AgentProcessGroups& operator=(const AgentProcessGroups&) = delete;

    // The termination path: SIGTERM to every group, `termGrace`, SIGKILL to
    // every group, then each leader collected within `reapPatience`. Blocks
    // for that long at most, which only the program's last moments may.
    // Later runs are refused.
    void stopAll();
    bool isClosed() const { return m_closed; }

    // A stopped child whose leader could not be collected in time: reaped
    // when its pidfd reports the end, never left a zombie.
    void reapLater(std::unique_ptr<AgentChildProcess> child);

    // Children registered, those waiting to be reaped later among them.
    std::size_t count() const { return m_children.size(); }

private:
    friend class AgentChildProcess;
    void add(AgentChildProcess* child);
    void remove(AgentChildProcess* child);
    void reapLate(AgentChildProcess* child);

    struct LateChild {
        std::unique_ptr<AgentChildProcess> child;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    std::vector<AgentChildProcess*> m_children;
    std::vector<LateChild> m_late;
    bool m_closed = false;
};

} // namespace tarnwick
