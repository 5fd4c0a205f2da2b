#include "AdaptiveStorage/MemoryAdaptiveWorkspaces.h"

#include <algorithm>

namespace tarnwick {

namespace {
// As many workspaces as the encrypted store reads in one pass; a binding whose
// workspace lies further back gets a new one there too.
constexpr std::size_t workspacesLookedAt = 100;
} // namespace

QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> MemoryAdaptiveWorkspaces::workspace(QString binding)
{
    const auto lookedAt = m_workspaces.begin() + std::ptrdiff_t(std::min(m_workspaces.size(), workspacesLookedAt));
    if (const auto found = std::find_if(m_workspaces.begin(), lookedAt,
            [&](const AdaptiveWorkspace& workspace) { return workspace.calendarBinding == binding; });
        found != lookedAt)
        co_return AdaptiveWorkspace(*found);
    // Reading a binding that has none creates and keeps one.
    AdaptiveWorkspace created(binding);
    m_workspaces.push_back(created);
    co_return created;
}

void MemoryAdaptiveWorkspaces::store(AdaptiveWorkspace workspace)
{
    m_workspaces.push_back(std::move(workspace));
}

} // namespace tarnwick
