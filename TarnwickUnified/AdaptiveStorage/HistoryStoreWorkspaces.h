#pragma once

#include "AdaptiveStorage/AdaptiveWorkspaceReader.h"
#include "AdaptiveStorage/HistoryStoreError.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include <QPointer>

namespace tarnwick {

// The meeting briefs' way to the workspaces of the encrypted history store.
class HistoryStoreWorkspaces final : public AdaptiveWorkspaceReader {
public:
    explicit HistoryStoreWorkspaces(QPointer<PrepHistoryStore> store) : m_store(std::move(store)) {}
    QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> workspace(QString binding) override;

    // A store failure in words, for the diagnostic log; nothing of a payload.
    static QString describe(const HistoryStoreError& error);

private:
    QPointer<PrepHistoryStore> m_store;
};

} // namespace tarnwick
