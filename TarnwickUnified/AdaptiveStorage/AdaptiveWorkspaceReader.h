#pragma once

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tarnwick {

// Why a workspace could not be read or created.
struct AdaptiveWorkspaceError {
    QString description;
    bool operator==(const AdaptiveWorkspaceError&) const = default;
};

// The adaptive workspaces as the meeting briefs read them: the workspace of a
// calendar binding, created and stored when the binding has none yet.
// Started and awaited on the main thread.
class AdaptiveWorkspaceReader {
public:
    virtual ~AdaptiveWorkspaceReader() = default;
    virtual QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> workspace(QString binding) = 0;
};

} // namespace tarnwick
