#pragma once

#include "AppModel/CalendarConnection.h"

#include <QString>

#include <optional>

namespace tarnwick {

// What the widget's calendar connection row says and offers in a setup
// state. An absent state reads as `connect`. Pressing the row always goes
// through `AppModel::resolveCalendarSetup`; these are only its words.
struct CalendarConnectionRow {
    CalendarSetupState state = CalendarSetupState::connect;
    QString headline;
    QString detail;
    QString tooltip;
    QString accessibleLabel;
    QString accessibleHint;
    QString actionTitle;
    // `connect` and `permissionUnavailable` open the provider chooser.
    bool offersProviderChoice = false;
    // Disabled while a connection is under way or the calendars load.
    bool enabled = true;
    // The icon tile shows a busy indicator in place of the calendar.
    bool loading = false;

    bool operator==(const CalendarConnectionRow&) const = default;

    // `lastFailure`: why the last read failed, if it did.
    static CalendarConnectionRow make(std::optional<CalendarSetupState> state, bool connecting, const QString& readState,
        std::optional<CalendarSourceErrorCode> lastFailure = std::nullopt);
};

} // namespace tarnwick
