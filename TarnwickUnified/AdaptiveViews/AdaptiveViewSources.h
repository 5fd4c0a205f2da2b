#pragma once

#include "AppModel/ModelChanges.h"
#include "Support/Instant.h"

#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <functional>

namespace tarnwick {

class AdaptiveFeatures;
class AdaptiveLifecycle;
class AgentFeatureState;
class AgentLifecycle;
class BriefEntries;
class Clock;
class PreparationFeatureState;
class PresentationClock;

// What the adaptive preparation's views read and call of the model: the
// adaptive lifecycle and features, the prep event's slice, the agent's
// slice and selected profile, the entries that prepare a meeting, the time and the
// model's change signals. Made by the sheet binding from the model, which
// owns all of it.
struct AdaptiveViewSources {
    AdaptiveLifecycle& lifecycle;
    AdaptiveFeatures& features;
    PreparationFeatureState& preparation;
    AgentFeatureState& assistant;
    AgentLifecycle& agent;
    BriefEntries& briefEntries;
    PresentationClock& presentationClock;
    const Clock& clock;
    // The zone follows the system's, so it is read each time.
    std::function<QTimeZone()> zone;
    ModelChanges changes;
    bool demo = false;
    // The model all of it belongs to: a click that lands after it ended does nothing.
    QPointer<QObject> owner;

    // The presented time, which a test or a preview may move.
    Instant now() const;
};

} // namespace tarnwick
