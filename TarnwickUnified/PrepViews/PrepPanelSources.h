#pragma once

#include "AdaptiveViews/AdaptiveViewSources.h"
#include "AppModel/ModelChanges.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

class AdaptiveLifecycle;
class AgentFeatureState;
class AgentLifecycle;
class BriefEntries;
class BriefFeatureControl;
class BrowserWorkspace;
class CalendarBindings;
class CalendarFeatureState;
class DaySchedules;
class EventActivation;
class MeetingJoining;
class MorningFeatures;
class MorningShortcutModel;
class PreparationFeatureState;
class PreparationLifecycle;
class PresentationClock;
class PresentationState;
class TitleColorLookup;
struct Settings;
struct WindowHooks;

// What the prep and morning panel's views read and call of the model: the
// preparation, agent and adaptive slices and lifecycles, the morning brief
// and its shortcut, the calendar's bindings, days and eligible events, the
// entries that prepare and select a meeting, the time, the window hooks, the
// browser and the model's change signals. Made once by the panel from the
// model, which owns all of it.
struct PrepPanelSources {
    PreparationFeatureState& preparation;
    AgentFeatureState& assistant;
    PreparationLifecycle& preparationLifecycle;
    AgentLifecycle& agentLifecycle;
    AdaptiveLifecycle& adaptiveLifecycle;
    MorningFeatures& morning;
    MorningShortcutModel& shortcut;
    // The meeting briefs' feature, made on first use.
    std::function<BriefFeatureControl&()> briefs;
    BriefEntries& briefEntries;
    CalendarFeatureState& calendar;
    const CalendarBindings& bindings;
    // The model's value, replaced in place by each change.
    const Settings& settings;
    PresentationClock& clock;
    PresentationState& presentation;
    DaySchedules& daySchedules;
    TitleColorLookup& titleColors;
    EventActivation& activation;
    MeetingJoining& joining;
    WindowHooks& hooks;
    BrowserWorkspace& browser;
    // The zone follows the system's, so it is read each time, as are its texts.
    std::function<QTimeZone()> zone;
    std::function<QString(Instant instant, bool dated)> timeText;
    ModelChanges changes;
    // What the adaptive preparation's content reads.
    AdaptiveViewSources adaptive;
    // The guest grid of an event's people, which follows the model's
    // expanded guests, a child of `parent`.
    std::function<QWidget*(const QString& eventID, std::optional<QList<Attendee>> attendees, QWidget* parent)>
        attendeeRow;
    bool checkRun = false;
    bool demo = false;
    // The model all of it belongs to: a click that lands after it ended does nothing.
    QPointer<QObject> owner;

    Instant now() const;
    bool reduceMotion() const;
};

} // namespace tarnwick
