#pragma once

#include <QObject>

namespace tarnwick {

// The settings' two checks of the chosen assistant's profile: its
// installation, or its work context through one preparation of a made-up
// meeting. The check runs in the agent task slot, so it never runs beside
// an agent preparation.
class AgentContextCheck final {
public:
    AgentContextCheck() = default;
    AgentContextCheck(const AgentContextCheck&) = delete;
    AgentContextCheck& operator=(const AgentContextCheck&) = delete;

    // `workContext`: the work-context strength, asked of the user first.
    void start(bool workContext) { (void)workContext; }
};

} // namespace tarnwick
