#pragma once

#include "CalendarSources/CalendarProvider.h"

#include <QString>

#include <optional>

namespace tarnwick {

// What the Google block reads from the model and the Google source.
struct GoogleConnectionInputs {
    bool connecting = false;
    bool refreshing = false;
    bool available = false; // a client from the build, or stored credentials
    QString permission;     // the Google source's, not the active source's
    std::optional<QString> error;
    QString readState;
    bool sessionOnly = false; // the vault keeps access only until the program quits

    bool operator==(const GoogleConnectionInputs&) const = default;
};

// The one button the block shows.
enum class GoogleConnectionAction {
    cancelSignIn, // beside a busy indicator, while a sign-in runs
    disconnect,
    connect,
};

// What the Google block shows for its inputs. The rules are ordered: a
// running sign-in wins over everything, then the Google permission decides
// between disconnecting and connecting; a stored error wins over the read
// state, and an unavailable sign-in is told only when no error is stored.
struct GoogleConnectionState {
    struct StatusLine {
        QString text;
        bool selectable = false;

        bool operator==(const StatusLine&) const = default;
    };

    GoogleConnectionAction action = GoogleConnectionAction::connect;
    bool actionEnabled = true;
    bool loading = false; // a read runs outside a sign-in
    std::optional<StatusLine> status; // absent: no status line
    QString credentialNote;

    bool operator==(const GoogleConnectionState&) const = default;

    static GoogleConnectionState read(const GoogleConnectionInputs& inputs);
    static QString actionTitle(GoogleConnectionAction action);
    // "stage · 1234 ms · HTTP 200"; without a status the line ends after "ms".
    static QString timingLine(const LoadTiming& timing);
};

} // namespace tarnwick
