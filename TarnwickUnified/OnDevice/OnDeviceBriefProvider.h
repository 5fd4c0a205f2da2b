#pragma once

#include "AssistantRuntimes/BriefStream.h"
#include "OnDevice/AppleBriefWriter.h"
#include "PreparationContract/BriefProvider.h"

#include <stop_token>

namespace tarnwick {

// The user's sentence of a failed on-device draft, and the brief error it is
// when it is one (a stopped draft counts as `cancelled`).
BriefProviderFailure briefProviderFailure(const AppleBriefDraftError& error);

// The on-device model as a meeting-brief writer. It keeps no state: the job
// goes to the writer as it is, and the job's time-out is not used, since the
// writer holds its request to its own limit. Main thread.
class OnDeviceBriefProvider final : public BriefProvider {
public:
    inline static const QString writingProgress = QStringLiteral("Writing on device…");

    explicit OnDeviceBriefProvider(AppleBriefWriter writer) : m_writer(std::move(writer)) {}

    BriefWriter writer() const override { return BriefWriter::apple; }
    // The status line while the model can be asked; otherwise "Provider
    // unavailable.".
    QCoro::Task<Result<QString, BriefProviderFailure>> healthCheck() override;
    QCoro::Task<Result<BriefProviderOutput, BriefProviderFailure>> generate(BriefJob job, BriefProgress progress) override;

    // `generate` with the draft's own failure; `stop` cancels.
    QCoro::Task<Result<BriefProviderOutput, AppleBriefDraftError>> generateRun(BriefJob job, BriefStreamProgress progress,
                                                                                std::stop_token stop = {});

private:
    AppleBriefWriter m_writer;
};

} // namespace tarnwick
