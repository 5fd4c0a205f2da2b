#pragma once

#include <QMetaObject>

#include <functional>

class QObject;

namespace tarnwick {

class AgentFeatureState;
class AppModel;
class CalendarFeatureState;
class PreparationFeatureState;
class PreparationLifecycle;
class PresentationClock;
class SettingsPersistence;
struct Event;
struct WindowHooks;

// What a live meeting brief reads of the model and follows; all of it
// outlives the brief.
struct LiveBriefSources {
    CalendarFeatureState& calendar;
    PreparationFeatureState& preparation;
    AgentFeatureState& assistant;
    PresentationClock& clock;
    // Its `settingsChanged` is sent for every change of the settings.
    SettingsPersistence& settings;
    PreparationLifecycle& preparationLifecycle;
    const WindowHooks& hooks;
    // Connects `changed` to the model's own change signal, for as long as
    // `context` lives.
    std::function<QMetaObject::Connection(const QObject* context, std::function<void()> changed)> followChanges;
    std::function<bool()> demo;
    std::function<bool()> showingLastKnownEvents;
    std::function<void(const Event&)> openCalendarLink;

    // The model's own; its functions call back into the model, so they must
    // not outlive it.
    static LiveBriefSources read(AppModel& model);
};

} // namespace tarnwick
