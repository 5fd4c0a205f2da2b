#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// The kind of meeting a brief is written for. `focus_block` is time a person
// holds for themselves and is never prepared; `unknown` is the type when no
// rule applies. Stored by raw value, which equals the case name.
enum class BriefMeetingType {
    one_on_one,
    skip_level_or_manager,
    team_sync,
    cross_team,
    hiring_interview,
    candidate_debrief,
    external,
    all_hands_or_large,
    focus_block,
    unknown,
};

template <>
struct EnumTraits<BriefMeetingType> {
    static constexpr std::array entries{
        EnumEntry<BriefMeetingType>{BriefMeetingType::one_on_one, "one_on_one"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::skip_level_or_manager, "skip_level_or_manager"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::team_sync, "team_sync"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::cross_team, "cross_team"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::hiring_interview, "hiring_interview"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::candidate_debrief, "candidate_debrief"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::external, "external"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::all_hands_or_large, "all_hands_or_large"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::focus_block, "focus_block"},
        EnumEntry<BriefMeetingType>{BriefMeetingType::unknown, "unknown"},
    };
};

} // namespace tarnwick
