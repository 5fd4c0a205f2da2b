#include "MeetingBriefs/MeetingContextPerson.h"

#include "Support/JsonUuid.h"

namespace tarnwick::json {

Value Codec<MeetingContextPerson>::encode(const MeetingContextPerson& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", value.id)
        .field("email", value.email)
        .field("name", value.name)
        .field("observedAt", value.observedAt)
        .take();
}

MeetingContextPerson Codec<MeetingContextPerson>::decode(const Node& node)
{
    return MeetingContextPerson{
        .id = node.required<QUuid>("id"),
        .email = node.required<QString>("email"),
        .name = node.required<QString>("name"),
        .observedAt = node.required<Instant>("observedAt"),
    };
}

} // namespace tarnwick::json
