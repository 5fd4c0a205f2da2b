#pragma once

#include "Briefs/AgentPreparing.h"

#include <chrono>

namespace tarnwick {

// The synthetic preparation behind the tests and the packaged self-checks:
// after `delay` it answers with the bundled "synthetic-brief", dated to the
// requested meeting, and the evidence that brief cites. It starts no
// process and involves neither the call guard nor the usage records, so its
// answer goes through validation and caching like a real one.
class FakeAgentPreparation final : public AgentPreparing {
public:
    static constexpr std::chrono::milliseconds defaultDelay{40};
    inline static const QString sessionID = QStringLiteral("synthetic-owned-session");
    // The meeting notes the bundled brief's first source cites.
    inline static const QString notesLink = QStringLiteral("https://notes.example.com/synthetic/prior-follow-up");

    explicit FakeAgentPreparation(std::chrono::milliseconds delay = defaultDelay) : m_delay(delay) {}

    std::chrono::milliseconds delay() const { return m_delay; }

    // A stop during the delay ends the run `cancelled`; the environment is ignored.
    QCoro::Task<Outcome> prepare(PrepRequest request, ContextProfile profile, AgentEnvironmentMap environment,
                                 AgentStreamCollector::Progress progress, std::stop_token stop) override;

private:
    std::chrono::milliseconds m_delay;
};

} // namespace tarnwick
