/*
 * Derives what the Google connection section displays from a snapshot of inputs, and formats its
 * button title and load timing text. Everything here is a pure function of its arguments, so a
 * caller gets a new state by calling read() again.
 */
#include "SettingsViews/GoogleConnectionState.h"

#include "CalendarSources/Google/GoogleFailure.h"

namespace tarnwick {

// The button and the status line are decided separately: an error during a sign-in shows the error
// text while the button still offers to cancel.
GoogleConnectionState GoogleConnectionState::read(const GoogleConnectionInputs& inputs)
{
    // Any permission short of full access counts as not connected, so the button offers to
    // connect.
    const bool connected = inputs.permission == CalendarPermission::fullAccess;
    GoogleConnectionState state;

    // 1. The button: a running sign-in, else the account's permission.
    if (inputs.connecting)
        state.action = GoogleConnectionAction::cancelSignIn;
    else if (connected)
        state.action = GoogleConnectionAction::disconnect;
    else
        state.action = GoogleConnectionAction::connect;
    // Unavailability disables only connecting; cancelling and disconnecting stay possible.
    state.actionEnabled = state.action != GoogleConnectionAction::connect || inputs.available;

    // 2. The loading indicator, which a sign-in's own indicator replaces.
    state.loading = inputs.refreshing && !inputs.connecting;

    // 3. The status line, the first rule that applies.
    if (inputs.error)
        state.status = StatusLine{.text = *inputs.error, .selectable = true};
    else if (inputs.available && (inputs.connecting || connected))
        state.status = StatusLine{.text = inputs.readState, .selectable = true};
    else if (!inputs.available)
        state.status = StatusLine{.text = errorDescription(GoogleFailure::credentials), .selectable = false};

    // 5. Where the access is kept.
    state.credentialNote = inputs.sessionOnly
        ? QStringLiteral("Google access is kept only until Pellmoor Calendar quits: no keyring is available.")
        : QStringLiteral("Google access is saved in your keyring and reused across restarts and updates.");
    // With no error, access available and neither a sign-in nor a connection, the status keeps its
    // default.
    return state;
}

QString GoogleConnectionState::actionTitle(GoogleConnectionAction action)
{
    switch (action) {
    case GoogleConnectionAction::cancelSignIn:
        return QStringLiteral("Cancel sign-in");
    case GoogleConnectionAction::disconnect:
        return QStringLiteral("Disconnect");
    case GoogleConnectionAction::connect:
        break;
    }
    return QStringLiteral("Connect Google");
}

QString GoogleConnectionState::timingLine(const LoadTiming& timing)
{
    // A stage "events" of 123.6 ms with status 200 gives "events · 124 ms · HTTP 200"; without a
    // status the line ends after "ms".
    QString line = timing.stage + QStringLiteral(" · ") + QString::asprintf("%.0f ms", timing.milliseconds);
    if (timing.status)
        line += QStringLiteral(" · HTTP ") + QString::number(*timing.status);
    return line;
}

} // namespace tarnwick
