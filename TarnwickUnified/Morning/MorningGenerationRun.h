#pragma once

#include "Morning/MorningGeneration.h"

#include <memory>

namespace tarnwick {

class MorningGenerationHost;

// The morning brief's generation: one run per refresh, from its checks
// through research, synthesis, evidence checks, review and at most two
// repairs to the published brief, or to one reported failure. Every run
// ends through the controller's common end. Main thread.
class MorningGenerationRun final : public MorningGenerating {
public:
    explicit MorningGenerationRun(std::weak_ptr<MorningGenerationHost> host) : m_host(std::move(host)) {}

    QCoro::Task<> generate(MorningGenerationRequest request) override;

private:
    std::weak_ptr<MorningGenerationHost> m_host;
};

} // namespace tarnwick
