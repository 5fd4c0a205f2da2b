#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <vector>

namespace tarnwick {

class MeetingIntelligence;
class TimelineContextCaching;

// What the timeline's context summaries need of the model and nothing more:
// the meetings and the window shown, the settings and their writer, what
// gates generation, the on-device model and the summary cache. The model
// hands one in; tests hand a small fake.
class TimelineContextHost {
public:
    virtual ~TimelineContextHost() = default;

    // ---- Meetings and time ------------------------------------------------------
    // In event order; the reference stays valid until the model's next change.
    virtual const std::vector<Event>& eligibleEvents() = 0;
    // The window the timeline shows: frozen, else browsed, else live.
    virtual Viewport viewport() const = 0;
    virtual Instant currentDate() const = 0;

    // ---- Settings -----------------------------------------------------------------
    virtual const Settings& settings() const = 0;
    // Stores the settings and runs the model's change handling.
    virtual void writeSettings(Settings settings) = 0;

    // ---- Gates ----------------------------------------------------------------------
    // The active calendar source may read events in full.
    virtual bool calendarFullAccess() = 0;
    // After a failed read the timeline shows the events read before.
    virtual bool showingLastKnownEvents() const = 0;
    virtual bool preparingForUpdate() const = 0;
    virtual bool demo() const = 0;
    virtual bool backgroundStarted() const = 0;
    virtual bool stopped() const = 0;

    // ---- Services ---------------------------------------------------------------------
    // Both live as long as the model; a summary task reaches them again after
    // every wait, never through a reference kept across it.
    virtual MeetingIntelligence& intelligence() = 0;
    virtual TimelineContextCaching& cache() = 0;
};

} // namespace tarnwick
