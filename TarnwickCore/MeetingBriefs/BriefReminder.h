#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "Support/Instant.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarnwick {

// A notification shortly before a meeting that has a saved brief, showing
// the brief's first line. The reminder scheduler delivers it under
// `identifier` and compares `signature` to tell whether a pending one still
// matches its brief.
struct BriefReminder {
    static constexpr std::int64_t maximumLeadMinutes = 60;

    Event event;
    BriefDocument document;
    Instant fireDate;

    bool operator==(const BriefReminder&) const = default;

    // For an eligible, timed meeting and a brief written for that very
    // occurrence, the lead held to 0 … 60 minutes before its start.
    static std::optional<BriefReminder> plan(const Event& event, const BriefDocument& document, std::int64_t leadMinutes);
    // The same, only while it still lies ahead of `now`.
    static std::optional<BriefReminder> make(const Event& event, const BriefDocument& document, Instant now,
        std::int64_t leadMinutes);

    // "meeting-brief:" and the file key of the event's id: one per occurrence,
    // whichever brief it shows.
    QString identifier() const;
    // The fire time, the brief's generation time, and the file key of the
    // title and preview, joined with "|": it changes when the meeting moves,
    // the lead changes, the brief is written again, or what is shown changes.
    QString signature() const;
};

} // namespace tarnwick
