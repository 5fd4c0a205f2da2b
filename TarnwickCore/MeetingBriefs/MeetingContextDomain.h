#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// Whether a meeting context belongs to work or personal life.
enum class MeetingContextDomain { unassigned, personal, work };

// The context choice for one calendar; `automatic` means no saved choice.
enum class MeetingContextSelection { automatic, personal, work, unassigned };

template <>
struct EnumTraits<MeetingContextDomain> {
    static constexpr std::array entries{
        EnumEntry<MeetingContextDomain>{MeetingContextDomain::unassigned, "unassigned"},
        EnumEntry<MeetingContextDomain>{MeetingContextDomain::personal, "personal"},
        EnumEntry<MeetingContextDomain>{MeetingContextDomain::work, "work"},
    };
};

template <>
struct EnumTraits<MeetingContextSelection> {
    static constexpr std::array entries{
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::automatic, "automatic"},
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::personal, "personal"},
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::work, "work"},
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::unassigned, "unassigned"},
    };
};

} // namespace tarnwick
