#pragma once

#include <QMetaObject>
#include <QTimeZone>

#include <functional>

class QObject;

namespace tarnwick {

class AppModel;
class CalendarConnection;
class CalendarFeatureState;
class CalendarProvider;
class CalendarRefresh;
class GoogleCalendarProvider;
class PresentationClock;
class SettingsPersistence;

// What the settings pages read of the app model beside their features: the
// settings with their writes and changes, the presented time and zone, the
// model's coalesced changes, and whether it runs a demo or the scripted check,
// in which a page changes nothing outside the program.
struct SettingsPageModel {
    // Calls `react` on each of the model's `changes` while `receiver` lives;
    // for what sends no signal of its own (calendar access, the zone).
    using FollowChanges = std::function<QMetaObject::Connection(const QObject* receiver, std::function<void()> react)>;

    SettingsPersistence& settings;
    PresentationClock& clock;
    // The timeline's zone now; the model replaces it when the system's changes.
    std::function<QTimeZone()> zone;
    FollowChanges followChanges;
    bool demo = false;
    bool checkRun = false;

    // The pages' reading of `model`, which outlives them.
    static SettingsPageModel of(AppModel& model);
};

// What the calendar pages and the welcome window read of the app model: the
// connection's steps, the calendars' state, the reads and the sources.
struct CalendarPageModel {
    CalendarConnection& connection;
    CalendarFeatureState& state;
    CalendarRefresh& refresh;
    // The Google source, made on first use.
    std::function<GoogleCalendarProvider&()> google;
    // The source the settings select now.
    std::function<CalendarProvider&()> provider;
    // The selected source may be read, its last read worked and a calendar shows meetings.
    std::function<bool()> setupComplete;

    static CalendarPageModel of(AppModel& model);
};

} // namespace tarnwick
