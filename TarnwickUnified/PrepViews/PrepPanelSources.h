#pragma once

#include "Support/Instant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace tarnwick {

class AdaptiveLifecycle;
class AgentFeatureState;
class AgentLifecycle;
class BrowserWorkspace;
class CalendarBindings;
class CalendarFeatureState;
class EventActivation;
class MeetingJoining;
class MorningFeatures;
class PreparationFeatureState;
class PreparationLifecycle;
class PresentationClock;
class PresentationState;
struct Settings;
struct WindowHooks;

// What the prep panel's views read and call of the model: the preparation,
// agent and adaptive slices and lifecycles, the morning panel's flag, the
// calendar's bindings and eligible events, the time, the window hooks and
// the browser. Made once by the panel from the model, which owns all of it.
struct PrepPanelSources {
    PreparationFeatureState& preparation;
    AgentFeatureState& assistant;
    PreparationLifecycle& preparationLifecycle;
    AgentLifecycle& agentLifecycle;
    AdaptiveLifecycle& adaptiveLifecycle;
    MorningFeatures& morning;
    CalendarFeatureState& calendar;
    const CalendarBindings& bindings;
    // The model's value, replaced in place by each change.
    const Settings& settings;
    PresentationClock& clock;
    PresentationState& presentation;
    EventActivation& activation;
    MeetingJoining& joining;
    WindowHooks& hooks;
    BrowserWorkspace& browser;
    // The zone follows the system's, so it is read each time, as are its texts.
    std::function<QTimeZone()> zone;
    std::function<QString(Instant instant, bool dated)> timeText;
    bool checkRun = false;
    bool demo = false;
    // The model all of it belongs to: a click that lands after it ended does nothing.
    QPointer<QObject> owner;

    Instant now() const;
    bool reduceMotion() const;
};

} // namespace tarnwick
