#pragma once

#include "Support/Enum.h"
#include "Support/Result.h"

#include <QString>

#include <optional>
#include <variant>

namespace tarnwick {

// Every Google-related failure that reaches the user. The transports raise
// only `invalidResponse`; the rest come from sign-in, the vault and the
// classification of API answers.
enum class GoogleFailure {
    credentials,
    cancelled,
    callback,
    timeout,
    browser,
    keychain,
    invalidResponse,
    authorization,
    forbidden,
    quota,
    server,
};

template <>
struct EnumTraits<GoogleFailure> {
    static constexpr std::array entries{
        EnumEntry<GoogleFailure>{GoogleFailure::credentials, "credentials",
            "Google sign-in is unavailable in this build. Please update Pellmoor Calendar."},
        EnumEntry<GoogleFailure>{GoogleFailure::cancelled, "cancelled", "Google sign-in was cancelled."},
        EnumEntry<GoogleFailure>{GoogleFailure::callback, "callback",
            "Google sign-in could not verify its callback. Try connecting again."},
        EnumEntry<GoogleFailure>{GoogleFailure::timeout, "timeout", "Google sign-in timed out. Try connecting again."},
        EnumEntry<GoogleFailure>{GoogleFailure::browser, "browser", "Your default browser could not open Google sign-in."},
        EnumEntry<GoogleFailure>{GoogleFailure::keychain, "keychain",
            "Google sign-in could not access the keyring. Try connecting again."},
        EnumEntry<GoogleFailure>{GoogleFailure::invalidResponse, "invalidResponse",
            "Google returned an unreadable response. Try refreshing."},
        EnumEntry<GoogleFailure>{GoogleFailure::authorization, "authorization",
            "Google access expired or was revoked. Reconnect in Settings."},
        EnumEntry<GoogleFailure>{GoogleFailure::forbidden, "forbidden",
            "Google denied access. Try another account or contact your Workspace administrator."},
        EnumEntry<GoogleFailure>{GoogleFailure::quota, "quota",
            "Google's request limit was reached. Pellmoor Calendar will retry later."},
        EnumEntry<GoogleFailure>{GoogleFailure::server, "server", "Google Calendar is unavailable. Try refreshing later."},
    };
};

// The user-facing sentence of a failure.
inline QString errorDescription(GoogleFailure failure) { return enumTitle(failure); }

// A failure of the transfer itself (no connection, a time-out, a listener
// that could not be opened). It passes through unchanged instead of becoming
// a GoogleFailure, so callers can tell an offline machine from a bad answer.
struct GoogleTransportError {
    enum class Kind { timedOut, connection, other };
    Kind kind = Kind::other;
    QString message; // the platform's own description

    bool operator==(const GoogleTransportError&) const = default;
};

// The awaiting task was asked to stop (its stop token fired).
struct TaskCancellation {
    bool operator==(const TaskCancellation&) const = default;
};

// What a Google operation can fail with: a GoogleFailure, a transport error
// or the cancellation of the caller's task.
class GoogleError {
public:
    GoogleError() = default;
    GoogleError(GoogleFailure failure) : m_cause(failure) {}
    GoogleError(GoogleTransportError transport) : m_cause(std::move(transport)) {}
    GoogleError(TaskCancellation cancellation) : m_cause(cancellation) {}

    std::optional<GoogleFailure> failure() const
    {
        if (const auto* failure = std::get_if<GoogleFailure>(&m_cause))
            return *failure;
        return std::nullopt;
    }
    bool is(GoogleFailure failure) const { return this->failure() == failure; }
    const GoogleTransportError* transport() const { return std::get_if<GoogleTransportError>(&m_cause); }
    bool isTaskCancellation() const { return std::holds_alternative<TaskCancellation>(m_cause); }

    QString localizedDescription() const;

    bool operator==(const GoogleError&) const = default;

private:
    std::variant<GoogleFailure, GoogleTransportError, TaskCancellation> m_cause;
};

template <class T>
using GoogleResult = Result<T, GoogleError>;

// The failing side of a GoogleResult, from a GoogleFailure, a transport error
// or a cancellation alike (Failure{GoogleFailure::x} would deduce the wrong
// error type).
inline tarnwick::Failure<GoogleError> failWith(GoogleError error) { return tarnwick::Failure<GoogleError>{std::move(error)}; }

} // namespace tarnwick
