#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptiveStorage/AdaptiveKeys.h"
#include "ContextStore/NativeContextSession.h"
#include "ContextStore/SealedContextRows.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "MorningBrief/MorningFailure.h"
#include "MorningBrief/MorningMutation.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <variant>

namespace tarnwick {

// The caller's stop token was requested before the operation wrote anything.
struct ContextOperationCancelled {
    bool operator==(const ContextOperationCancelled&) const = default;
};

// The store could not be opened; the next operation tries again. `cause` is
// `MeetingContextError::storage` when its files were refused as they are and
// kept untouched, and SQLite's "not a database" or "corrupt" when the store
// file is no readable database: only a reset of the store gets past either.
struct ContextStoreOpenFailure {
    NativeContextStoreError cause;

    bool filesRefused() const;
    QString description() const;
    bool operator==(const ContextStoreOpenFailure&) const = default;
};

// Everything a repository operation fails with: its own conditions as
// `MeetingContextError`, and the errors of the key provider, the cipher, the
// rows, the morning checks and the store's files passed on unchanged.
using ContextRepositoryError = std::variant<MeetingContextError, ContextOperationCancelled, ContextStoreOpenFailure, AdaptiveError,
    SealedDataWrongSize, SealAuthenticationFailure, CipherFailure, json::EncodeError, json::DecodeError, Sqlite::Error,
    PrivateFiles::FileError, BriefError, MorningFailure>;

QString describe(const ContextRepositoryError& error);

// The conversions from the errors of the layers below.
ContextRepositoryError repositoryError(const NativeContextStoreError& error);
ContextRepositoryError repositoryError(const SealedRowError& error);
ContextRepositoryError repositoryError(const AdaptiveKeyError& error);
ContextRepositoryError repositoryError(const MorningMutationError& error);
ContextRepositoryError repositoryError(const BriefDocument::WriteError& error);

template <class T>
using ContextResult = Result<T, ContextRepositoryError>;

template <class T>
using ContextTask = QCoro::Task<ContextResult<T>>;

} // namespace tarnwick
