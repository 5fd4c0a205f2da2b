#pragma once

#include "AssistantRuntimes/BriefCLI.h"
#include "PreparationContract/BriefProvider.h"

#include <chrono>
#include <functional>

namespace tarnwick {

// The user's sentence of a brief run's failure, and the brief error it is
// when it is one (a cancellation counts as `cancelled`).
BriefProviderFailure briefProviderFailure(const BriefRunFailure& failure);

// The command-line agent as a meeting-brief writer. A researched Claude run
// that read no source at all is run once more, told to read first, when
// enough of the job's time is left. Main thread; keeps no state between jobs.
class BriefCLIProvider final : public BriefProvider {
public:
    using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

    inline static const QString retryProgress = QStringLiteral("Claude skipped source reads · retrying research once…");
    static constexpr std::int64_t minimumRetrySeconds = 10;

    explicit BriefCLIProvider(BriefCLI writer, MonotonicNow now = std::chrono::steady_clock::now);

    BriefWriter writer() const override { return m_writer.writer; }
    QCoro::Task<Result<QString, BriefProviderFailure>> healthCheck() override;
    QCoro::Task<Result<BriefProviderOutput, BriefProviderFailure>> generate(BriefJob job, BriefProgress progress) override;

    // `generate` with the run's own failure; `stop` cancels.
    QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>> generateRun(BriefJob job, BriefStreamProgress progress,
                                                                           std::stop_token stop = {});

private:
    BriefCLI m_writer;
    MonotonicNow m_now;
};

} // namespace tarnwick
