#include "MeetingBriefs/BriefRun.h"

#include "Support/JsonUuid.h"

namespace tarnwick::json {

Value Codec<BriefRun>::encode(const BriefRun& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("eventID", value.eventID)
        .field("provider", value.provider)
        .field("reason", value.reason)
        .field("start", value.start)
        .field("end", value.end)
        .field("status", value.status)
        .field("message", value.message)
        .take();
}

BriefRun Codec<BriefRun>::decode(const Node& node)
{
    return BriefRun{
        .id = node.required<QUuid>("id"),
        .eventID = node.required<QString>("eventID"),
        .provider = node.required<BriefWriter>("provider"),
        .reason = node.required<QString>("reason"),
        .start = node.required<Instant>("start"),
        .end = node.required<Instant>("end"),
        .status = node.required<QString>("status"),
        .message = node.required<QString>("message"),
    };
}

} // namespace tarnwick::json
