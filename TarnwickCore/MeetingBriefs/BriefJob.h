#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefDocument.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarnwick {

// Everything a preparation run hands to one writer for one attempt. A
// command-line agent reads the prompt, the instructions and the time-out;
// the on-device writer reads everything but the time-out.
struct BriefJob {
    static constexpr std::int64_t minimumTimeout = 20;
    static constexpr std::int64_t maximumTimeout = 300;

    Event event;
    QString prompt;       // the meeting-specific prompt the run assembled
    QString instructions; // the writer's standing instructions, kept apart from the prompt
    std::optional<BriefDocument> previous; // absent: the meeting has no saved brief
    std::int64_t timeout = 180;            // seconds the writer may take
    // The on-device writer's structured answer form: 2 on the usual path, 1
    // where a custom prompt format is kept.
    int outputSchema = 2;
    Participation participation = Participation::unknown;
    bool localContextAvailable = false; // the prompt carries saved local context

    bool operator==(const BriefJob&) const = default;

    // The configured time-out held to 20 … 300 seconds: an agent cut off too
    // early never answers, and one left too long holds up the next writer.
    static std::int64_t timeoutFor(const BriefConfiguration& config);

    // The one repair of a rejected draft: the same job with the repair request
    // as its prompt.
    BriefJob repair(const QString& repairPrompt) const;
};

} // namespace tarnwick
