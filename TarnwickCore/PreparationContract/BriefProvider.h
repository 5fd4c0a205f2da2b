#pragma once

#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefJob.h"
#include "MeetingBriefs/BriefWriter.h"
#include "PreparationContract/BriefProviderOutput.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwick {

// Why a writer gave no brief. The preparation run records `message` and asks
// the next writer.
struct BriefProviderFailure {
    QString message;                // the user's sentence
    std::optional<BriefError> error; // absent: a failure of the writer's own kind

    bool operator==(const BriefProviderFailure&) const = default;

    static BriefProviderFailure of(BriefError error) { return {errorDescription(error), error}; }
};

// One line of progress for the brief's progress view.
using BriefProgress = std::function<void(const QString&)>;

// A brief writer: a command-line agent or the on-device model. Lives on the
// main thread; each call may suspend for as long as the writer needs, and
// serves one job.
class BriefProvider {
public:
    virtual ~BriefProvider() = default;
    virtual BriefWriter writer() const = 0;
    // Whether the writer can run now, as one line for the settings and
    // readiness views.
    virtual QCoro::Task<Result<QString, BriefProviderFailure>> healthCheck() = 0;
    virtual QCoro::Task<Result<BriefProviderOutput, BriefProviderFailure>> generate(BriefJob job, BriefProgress progress) = 0;
};

} // namespace tarnwick
