#include "AdaptiveStorage/MemoryAdaptiveWorkspaces.h"

namespace tarnwick {

QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> MemoryAdaptiveWorkspaces::workspace(QString binding)
{
    co_return Failure{AdaptiveWorkspaceError{QStringLiteral("not built yet")}};
}

void MemoryAdaptiveWorkspaces::store(AdaptiveWorkspace workspace)
{
    m_workspaces.push_back(std::move(workspace));
}

} // namespace tarnwick
