#pragma once

#include "AdaptiveStorage/AdaptiveKeys.h"

#include "MeetingBriefs/MeetingContextError.h"

#include <QString>
#include <QtGlobal>

#include <variant>

namespace tarnwick {

// An account key that exists, or should, but cannot be read without asking
// the user. Its text tells the user that nothing was replaced.
struct NativeContextKeyAccessError {
    // The status codes of the keychain family, kept so the texts and the
    // callers' logs read the same on every desktop.
    static constexpr qint32 itemNotFound = -25300;
    static constexpr qint32 interactionNotAllowed = -25308; // a locked item, or a keyring call that failed
    static constexpr qint32 decode = -26275;                // an item without data, or not 32 bytes long

    qint32 status = 0;
    // The keyring's own words for the failure; empty when it gave none.
    QString message;

    QString description() const
    {
        if (status == itemNotFound) {
            return QStringLiteral("The encryption key for this saved account could not be found in the keyring. Retrying cannot "
                                  "recreate it safely. Existing saved data is preserved. Keychain status: %1.")
                .arg(status);
        }
        const QString reason = message.isEmpty() ? QStringLiteral("Unknown keyring error") : message;
        // One pass, so a "%2" in the keyring's words stays as it is.
        return QStringLiteral("The keyring could not unlock the existing saved-context key: %1 (%2). Existing saved data is preserved.")
            .arg(reason, QString::number(status));
    }

    bool operator==(const NativeContextKeyAccessError&) const = default;
};

// Why an account key was not handed over: the store's own `locked`, an
// existing key that cannot be read silently, or the caller's stop.
using ContextKeyError = std::variant<MeetingContextError, NativeContextKeyAccessError, KeyRequestCancelled>;

inline QString errorDescription(const ContextKeyError& error)
{
    if (const auto* access = std::get_if<NativeContextKeyAccessError>(&error))
        return access->description();
    if (const auto* store = std::get_if<MeetingContextError>(&error))
        return errorDescription(*store);
    return QString();
}

} // namespace tarnwick
