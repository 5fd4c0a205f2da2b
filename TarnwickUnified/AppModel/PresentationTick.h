#pragma once

#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// Whether the displayed time must follow the clock on this tick. The clock
// advances every second, but the views redraw only when something visible
// changed: the marker moved by most of a device pixel, the minute turned, an
// event started or ended or reached its five-minute mark, or a countdown of a
// watched event changed its minute.
namespace PresentationTick {

struct Inputs {
    Instant now;
    Instant shown;               // the displayed time so far
    double scale = 2.0;          // device pixels per point
    double plotWidth = 0;        // points
    double spanSeconds = 0;      // of the shown interval
    // Asked only when the cheap tests did not decide: the events the
    // timeline presents, and the ids of the selected, hovered, current and
    // next ones.
    // shared, not copied: asked every second.
    std::function<std::shared_ptr<const std::vector<Event>>()> events;
    std::function<QSet<QString>()> watched;
};

bool displayMustFollow(const Inputs& inputs);

// The minutes a countdown shows: none under a minute.
int countdownMinutes(double seconds);

// The largest device-pixel ratio of the connected screens; 2 without any,
// or without a GUI.
double screenScale();

} // namespace PresentationTick

} // namespace tarnwick
