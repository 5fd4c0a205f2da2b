#pragma once

#include "CalendarSources/Google/GoogleFailure.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <optional>

namespace tarnwick {

// The credential vault: the encoded credentials as one secret. Every failure
// is GoogleFailure::keychain; a load that finds nothing is not a failure.
//
// The plain operations never ask the user anything (background refreshes);
// the ones allowing interaction may ask to unlock the keyring, and only a
// sign-in the user started uses them.
class GoogleCredentialStore {
public:
    virtual ~GoogleCredentialStore() = default;

    virtual Result<std::optional<QByteArray>, GoogleFailure> load() = 0;
    virtual Result<void, GoogleFailure> save(const QByteArray& bytes) = 0;
    virtual Result<void, GoogleFailure> remove() = 0;
    virtual Result<std::optional<QByteArray>, GoogleFailure> loadAllowingInteraction() = 0;
    virtual Result<void, GoogleFailure> saveAllowingInteraction(const QByteArray& bytes) = 0;
    // Whether what is saved lives only until the program quits; the
    // settings tell the user so.
    virtual bool keepsOnlyForSession() { return false; }

    // The same pair for the main thread, which must not wait on the user: an
    // unlock prompt stays open as long as the user leaves it. The keyring
    // vault runs such calls on a worker thread; these defaults, for stores
    // that never prompt, run the calls above.
    virtual QCoro::Task<Result<std::optional<QByteArray>, GoogleFailure>> loadAllowingInteractionAsync()
    {
        co_return loadAllowingInteraction();
    }
    virtual QCoro::Task<Result<void, GoogleFailure>> saveAllowingInteractionAsync(QByteArray bytes)
    {
        co_return saveAllowingInteraction(bytes);
    }
};

} // namespace tarnwick
