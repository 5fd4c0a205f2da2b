#include "ContextStore/ContextRepositoryError.h"

#include <sqlite3.h>

#include <type_traits>

namespace tarnwick {

namespace {

template <class Variant>
ContextRepositoryError widen(const Variant& error)
{
    return std::visit([](const auto& failure) -> ContextRepositoryError {
        using Failure = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<Failure, KeyRequestCancelled>)
            return ContextOperationCancelled{};
        else
            return failure;
    }, error);
}

} // namespace

bool ContextStoreOpenFailure::filesRefused() const
{
    if (const auto* refused = std::get_if<MeetingContextError>(&cause))
        return *refused == MeetingContextError::storage;
    // A store file that is no database, or a damaged one, opens no better
    // on a retry: only moving it aside gets past it.
    if (const auto* sqlite = std::get_if<Sqlite::Error>(&cause)) {
        const int primary = sqlite->code & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }
    return false;
}

QString ContextStoreOpenFailure::description() const
{
    // A folder or file refused as it is: which store, then where and why.
    if (const auto* file = std::get_if<PrivateFiles::FileError>(&cause))
        return QStringLiteral("The meeting context store was not opened: ") + file->description();
    return tarnwick::describe(cause);
}

QString describe(const ContextRepositoryError& error)
{
    return std::visit(
        [](const auto& failure) -> QString {
            using Failure = std::decay_t<decltype(failure)>;
            if constexpr (std::is_same_v<Failure, MeetingContextError> || std::is_same_v<Failure, BriefError>)
                return errorDescription(failure);
            else if constexpr (std::is_same_v<Failure, ContextOperationCancelled>)
                return QStringLiteral("The operation was cancelled.");
            else if constexpr (std::is_same_v<Failure, AdaptiveError>)
                return errorDescription(failure == AdaptiveError::locked ? MeetingContextError::locked : MeetingContextError::storage);
            else if constexpr (std::is_same_v<Failure, SealedDataWrongSize> || std::is_same_v<Failure, SealAuthenticationFailure>)
                return QStringLiteral("A saved context record could not be opened under this account's key.");
            else if constexpr (std::is_same_v<Failure, CipherFailure>)
                return QStringLiteral("The cipher could not seal or open a saved context record.");
            else
                return failure.description();
        },
        error);
}

ContextRepositoryError repositoryError(const NativeContextStoreError& error) { return widen(error); }
ContextRepositoryError repositoryError(const SealedRowError& error) { return widen(error); }
ContextRepositoryError repositoryError(const AdaptiveKeyError& error) { return widen(error); }
ContextRepositoryError repositoryError(const MorningMutationError& error) { return widen(error); }
ContextRepositoryError repositoryError(const BriefDocument::WriteError& error) { return widen(error); }

} // namespace tarnwick
