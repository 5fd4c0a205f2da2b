/*
 * Looks up a workspace by its binding through the history store and hands back either the
 * workspace or a failure put into words. The store is held by a guarded pointer, so a store
 * already destroyed becomes a storage failure and not a call. Both failure paths go through the
 * same wording function.
 */
#include "AdaptiveStorage/HistoryStoreWorkspaces.h"

#include "Support/Overloaded.h"

namespace tarnwick {

QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> HistoryStoreWorkspaces::workspace(QString binding)
{
    // Nothing after the suspension below reads a member: the result is a local and the wording
    // function is static.
    const QPointer<PrepHistoryStore> store = m_store;
    if (!store)
        co_return Failure{AdaptiveWorkspaceError{describe(AdaptiveError::storage)}};
    auto reading = store->workspace(std::move(binding));
    auto found = co_await std::move(reading);
    if (!found)
        co_return Failure{AdaptiveWorkspaceError{describe(found.error())}};
    co_return std::move(*found);
}

QString HistoryStoreWorkspaces::describe(const HistoryStoreError& error)
{
    return std::visit(Overloaded{
        [](AdaptiveError adaptive) -> QString {
            switch (adaptive) {
            case AdaptiveError::locked: return QStringLiteral("The adaptive history's key is not available: the keyring is locked or missing.");
            case AdaptiveError::corrupt: return QStringLiteral("The adaptive history could not be opened: a stored payload is damaged.");
            case AdaptiveError::budget: return QStringLiteral("The adaptive history is over its size limit.");
            // Takes the remaining cases, such as stale, scope and storage; a lookup without a
            // store therefore reads as this general sentence.
            default: return QStringLiteral("The adaptive history could not be read.");
            }
        },
        // Which store, then where and why: a folder refused under the rule
        // of every private store reads as such, not as a brief failure.
        [](const PrivateFiles::FileError& file) {
            return QStringLiteral("The adaptive history is unavailable: ") + file.description();
        },
        [](const json::DecodeError&) { return QStringLiteral("A stored adaptive workspace could not be read."); },
        [](const json::EncodeError&) { return QStringLiteral("An adaptive workspace could not be written."); },
    }, error);
}

} // namespace tarnwick
