#pragma once

#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextProfile.h"
#include "Support/Json.h"

#include <vector>

namespace tarnwick {

// Everything saved for one account: the user's profile and every fact, in
// stored order. The default is the empty knowledge of a fresh profile.
struct MeetingContextKnowledge {
    MeetingContextProfile profile;
    std::vector<MeetingContextFact> facts;

    bool operator==(const MeetingContextKnowledge&) const = default;
};

namespace json {
template <>
struct Codec<MeetingContextKnowledge> {
    static Value encode(const MeetingContextKnowledge& value, DateForm dates = DateForm::ReferenceSeconds);
    static MeetingContextKnowledge decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
