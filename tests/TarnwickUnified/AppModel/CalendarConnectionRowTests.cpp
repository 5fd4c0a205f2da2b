/*
 * Checks in one table how CalendarConnectionRow::make turns a setup state, a connecting flag and a
 * read-state sentence into the row's texts, action and flags. The loop builds a row for each case
 * with the same sentence, so a case that expects it shows where make passes the argument through
 * and does not use a text of its own. The loading flag and the accessible label have no column:
 * the loop derives them from the case.
 */
#include "AppModel/CalendarConnectionRow.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(CalendarConnectionRow, EachStateHasItsTextsActionAndEnabledState)
{
    using S = CalendarSetupState;
    // No other expected text equals this sentence, so finding it in a detail or tooltip proves
    // that it came from the argument.
    const QString reading = QStringLiteral("Reading 3 calendars…");
    const QString choose = QStringLiteral("Choose Google Calendar or Desktop Calendar to connect.");
    struct Case {
        const char* name;
        // An empty state must give the same row as connect, so the first two cases differ in
        // nothing but this field.
        std::optional<S> state;
        bool connecting;
        const char* headline;
        QString detail;
        QString tooltip;
        const char* action;
        QString hint;
        bool chevron;
        bool enabled;
    };
    // Connecting is set in two cases. With connect it changes detail and tooltip and disables the
    // row, but leaves the action and the chevron; with loading it changes nothing.
    const Case cases[] = {
        {"absent reads as connect", std::nullopt, false, "Your meetings, beside your panel",
            "Connect your calendar to get started.", "Connect your calendar to get started.", "Connect", choose, true, true},
        {"connect", S::connect, false, "Your meetings, beside your panel", "Connect your calendar to get started.",
            "Connect your calendar to get started.", "Connect", choose, true, true},
        {"connect while connecting", S::connect, true, "Your meetings, beside your panel", "Waiting for calendar access…",
            "Waiting for calendar access…", "Connect", choose, true, false},
        {"permission unavailable: the read state as tooltip", S::permissionUnavailable, false,
            "Your meetings, beside your panel", "Calendar access is unavailable", reading, "Connect", choose, true, true},
        {"unread", S::unread, false, "Your meetings, beside your panel", "Your calendar has not been read yet",
            "Your calendar has not been read yet", "Retry", "Retry calendars.", false, true},
        {"loading: the read state, disabled", S::loading, false, "Loading your meetings…", reading, reading, "Loading",
            "Loading calendars.", false, false},
        {"loading wins over connecting", S::loading, true, "Loading your meetings…", reading, reading, "Loading",
            "Loading calendars.", false, false},
        {"read failed", S::readFailed, false, "Your meetings, beside your panel", "Calendar read failed · retry",
            "Calendar read failed · retry", "Retry", "Retry calendars.", false, true},
        {"no calendars", S::noCalendars, false, "Your meetings, beside your panel", "No calendars found in this source",
            "No calendars found in this source", "Settings", "Settings calendars.", false, true},
        {"choose calendars", S::chooseCalendars, false, "Your meetings, beside your panel",
            "Select a calendar for meetings", "Select a calendar for meetings", "Choose", "Choose calendars.", false, true},
    };
    for (const Case& c : cases) {
        // The cases share the expectation lines below, so a failure message needs the name to tell
        // which one broke.
        SCOPED_TRACE(c.name);
        const CalendarConnectionRow row = CalendarConnectionRow::make(c.state, c.connecting, reading);
        EXPECT_EQ(row.headline, QString::fromUtf8(c.headline));
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.tooltip, c.tooltip);
        EXPECT_EQ(row.actionTitle, QString::fromUtf8(c.action));
        EXPECT_EQ(row.accessibleHint, c.hint);
        EXPECT_EQ(row.offersProviderChoice, c.chevron);
        EXPECT_EQ(row.enabled, c.enabled);
        // An empty optional does not equal loading, so the absent state expects false here.
        EXPECT_EQ(row.loading, c.state == S::loading);
        // The tagline, not the loading headline, in every label.
        EXPECT_EQ(row.accessibleLabel,
            QString::fromUtf8(c.action) + QStringLiteral(" calendar. Your meetings, beside your panel. ") + c.detail);
    }
}
