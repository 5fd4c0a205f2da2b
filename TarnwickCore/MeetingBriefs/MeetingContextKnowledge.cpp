#include "MeetingBriefs/MeetingContextKnowledge.h"

namespace tarnwick::json {

Value Codec<MeetingContextKnowledge>::encode(const MeetingContextKnowledge& value, DateForm dates)
{
    return ObjectWriter(dates).field("profile", value.profile).field("facts", value.facts).take();
}

MeetingContextKnowledge Codec<MeetingContextKnowledge>::decode(const Node& node)
{
    return MeetingContextKnowledge{
        .profile = node.required<MeetingContextProfile>("profile"),
        .facts = node.required<std::vector<MeetingContextFact>>("facts"),
    };
}

} // namespace tarnwick::json
