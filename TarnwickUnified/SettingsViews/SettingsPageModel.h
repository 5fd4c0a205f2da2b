#pragma once

#include <QMetaObject>
#include <QTimeZone>

#include <functional>

class QObject;

namespace tarnwick {

class AppModel;
class PresentationClock;
class SettingsPersistence;

// What the settings pages read of the app model beside their features: the
// settings with their writes and changes, the presented time and zone, the
// model's coalesced changes and whether it runs a demo, in which a page
// changes nothing outside the program.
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

    // The pages' reading of `model`, which outlives them.
    static SettingsPageModel of(AppModel& model);
};

} // namespace tarnwick
