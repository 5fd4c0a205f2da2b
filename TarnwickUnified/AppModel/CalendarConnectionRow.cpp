/*
 * Derives the words and flags of one calendar row from a setup state, the connecting flag and the
 * read's status text, keeping nothing between calls. The state is settled first, and the flags,
 * button title and detail follow from it. The tooltip and accessibility texts come last because
 * they reuse those results.
 */
#include "AppModel/CalendarConnectionRow.h"

namespace tarnwick {

namespace {

QString connectionRowActionTitle(CalendarSetupState state)
{
    // Without a default case, a compiler that checks enum switches can report a state added
    // without a title.
    switch (state) {
    case CalendarSetupState::connect:
    case CalendarSetupState::permissionUnavailable: return QStringLiteral("Connect");
    case CalendarSetupState::unread:
    case CalendarSetupState::readFailed: return QStringLiteral("Retry");
    case CalendarSetupState::loading: return QStringLiteral("Loading");
    case CalendarSetupState::noCalendars: return QStringLiteral("Settings");
    case CalendarSetupState::chooseCalendars: return QStringLiteral("Choose");
    }
    return {};
}

} // namespace

CalendarConnectionRow CalendarConnectionRow::make(std::optional<CalendarSetupState> setup, bool connecting, const QString& readState,
    std::optional<CalendarSourceErrorCode> lastFailure)
{
    const QString tagline = QStringLiteral("Your meetings, beside your panel");
    CalendarConnectionRow row;
    row.state = setup.value_or(CalendarSetupState::connect);
    row.loading = row.state == CalendarSetupState::loading;
    row.offersProviderChoice
        = row.state == CalendarSetupState::connect || row.state == CalendarSetupState::permissionUnavailable;
    row.enabled = !connecting && !row.loading;
    row.actionTitle = connectionRowActionTitle(row.state);
    row.headline = row.loading ? QStringLiteral("Loading your meetings…") : tagline;
    // The detail: the read's progress while loading, then a connection in
    // progress, then the state's own words.
    if (row.loading)
        row.detail = readState;
    else if (connecting)
        row.detail = QStringLiteral("Waiting for calendar access…");
    else if (row.state == CalendarSetupState::connect)
        row.detail = QStringLiteral("Connect your calendar to get started.");
    else
        row.detail = CalendarConnection::setupTitle(row.state, lastFailure);
    // Only without permission can the tooltip differ from the detail: it keeps the read state even
    // while the detail says a connection is waiting.
    row.tooltip = row.state == CalendarSetupState::permissionUnavailable ? readState : row.detail;
    // For `connect` with no connection under way: "Connect calendar. Your meetings, beside your
    // panel. Connect your calendar to get started."
    row.accessibleLabel = row.actionTitle + QStringLiteral(" calendar. ") + tagline + QStringLiteral(". ") + row.detail;
    row.accessibleHint = row.offersProviderChoice
        ? QStringLiteral("Choose Google Calendar or Desktop Calendar to connect.")
        : row.actionTitle + QStringLiteral(" calendars.");
    return row;
}

} // namespace tarnwick
