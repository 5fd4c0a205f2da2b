#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// The reader's view of a brief. Only the user's role in the meeting is
// needed so far; it takes part in preparation requests and cache keys.
struct MeetingBriefReaderDocument {
    enum class Participation { unknown, listener, contributor, owner };
};

template <>
struct EnumTraits<MeetingBriefReaderDocument::Participation> {
    using P = MeetingBriefReaderDocument::Participation;
    static constexpr std::array entries{
        EnumEntry<P>{P::unknown, "unknown"},
        EnumEntry<P>{P::listener, "listener"},
        EnumEntry<P>{P::contributor, "contributor"},
        EnumEntry<P>{P::owner, "owner"},
    };
};

} // namespace tarnwick
