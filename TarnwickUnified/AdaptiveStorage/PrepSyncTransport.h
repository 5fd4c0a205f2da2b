#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Support/Result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace tarnwick {

// Carries sync envelopes to and from the server, one account namespace at a
// time. An envelope of another namespace is never stored under this one.
class PrepSyncTransport {
public:
    virtual ~PrepSyncTransport() = default;
    virtual QCoro::Task<Result<void, AdaptiveError>> send(std::vector<SyncEnvelope> envelopes, QString accountNamespace) = 0;
    // Every envelope the namespace holds, in arrival order.
    virtual QCoro::Task<Result<std::vector<SyncEnvelope>, AdaptiveError>> fetch(QString accountNamespace) = 0;
};

} // namespace tarnwick
