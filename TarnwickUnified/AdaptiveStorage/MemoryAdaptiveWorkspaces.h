#pragma once

#include "AdaptiveStorage/AdaptiveWorkspaceReader.h"

#include <vector>

namespace tarnwick {

// Workspaces kept in memory only: the program's until the encrypted history
// store exists, and the demo's after.
class MemoryAdaptiveWorkspaces final : public AdaptiveWorkspaceReader {
public:
    QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> workspace(QString binding) override;

    // In the order stored.
    const std::vector<AdaptiveWorkspace>& stored() const { return m_workspaces; }
    void store(AdaptiveWorkspace workspace);

private:
    std::vector<AdaptiveWorkspace> m_workspaces;
};

} // namespace tarnwick
