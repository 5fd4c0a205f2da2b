#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/WebLink.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// Which of the details' actions are offered for an event: the action row
// (Join, Meeting prep, the cost badge), the footer's buttons and the items
// of the "More meeting actions" menu. Pure.
namespace MeetingActionRow {

// Joinable, at most one conference link, eligible, timed and not over. With
// two or more links the conferencing rows join instead.
bool primaryJoinShown(const Event& event, Instant now);
// A meeting, preparation on, and the very event among the eligible ones.
bool prepOffered(const Event& event, const Settings& settings, const std::vector<Event>& eligible);
// A meeting that has started and not ended.
bool inProgress(const Event& event, Instant now);
// The action area shows when any of its three members would.
bool actionAreaShown(const Event& event, Instant now, const Settings& settings, const std::vector<Event>& eligible);
// "Join " and the provider, e.g. "Join Zoom".
QString joinTitle(const Event& event, bool demo);
// "Open in Calendar" from a content width of 460, else "Calendar".
QString calendarTitle(double contentWidth);
// A context entry that is neither joinable nor has a calendar page.
bool hideShown(const Event& event);

enum class OverflowAction { allDetails, openMeetingLink, copyMeetingLink, hide, useAsFocus, openResource };

struct OverflowItem {
    QString title;
    QString symbol; // empty: none
    OverflowAction action = OverflowAction::allDetails;
    std::optional<WebLink> link; // the resource of `openResource`

    bool operator==(const OverflowItem&) const = default;
};

std::vector<OverflowItem> overflowItems(const Event& event, Instant now);

} // namespace MeetingActionRow

template <>
struct EnumTraits<MeetingActionRow::OverflowAction> {
    using Action = MeetingActionRow::OverflowAction;
    static constexpr std::array entries{
        EnumEntry<Action>{Action::allDetails, "allDetails"},
        EnumEntry<Action>{Action::openMeetingLink, "openMeetingLink"},
        EnumEntry<Action>{Action::copyMeetingLink, "copyMeetingLink"},
        EnumEntry<Action>{Action::hide, "hide"},
        EnumEntry<Action>{Action::useAsFocus, "useAsFocus"},
        EnumEntry<Action>{Action::openResource, "openResource"},
    };
};

} // namespace tarnwick
