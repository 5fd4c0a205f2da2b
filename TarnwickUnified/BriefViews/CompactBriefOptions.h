#pragma once

#include "DomainModel/Participation.h"
#include "MeetingDetails/CalendarResponseSummary.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tarnwick {

// What turns a reader document into its compact form: the participation row,
// the attendance footer and the open disclosure rows. The live compact
// document fills every field on every evaluation; the reader surface puts
// its own `expandedDetails` in before building. Two values are equal only
// when every field is, since equality decides whether the surface renders
// again.
struct CompactBriefOptions {
    Participation participation = Participation::unknown; // the role the row shows
    bool participationSuggested = false;                  // the role shown is a suggestion, not a choice
    std::optional<QString> participationReason;           // absent: no reason line and the row's own tool tips
    bool participationEnabled = false;                    // the role can be changed now
    std::optional<QString> participationMessage;          // absent: no message line
    std::optional<CalendarResponseSummary> calendar;      // absent: no attendance footer
    bool calendarActionAvailable = false;                 // the meeting can be opened in its calendar
    bool expanded = false;
    // The three below draw nothing; they only make a changed brief render again.
    std::optional<QString> coverage;
    std::optional<QString> stalenessExplanation;
    bool contentReady = false;
    QSet<QString> expandedDetails; // ids of the open disclosure rows

    bool operator==(const CompactBriefOptions&) const = default;
};

} // namespace tarnwick
