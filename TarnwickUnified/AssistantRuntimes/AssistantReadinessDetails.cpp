#include "AssistantRuntimes/AssistantReadinessDetails.h"

namespace tarnwick::json {

Value Codec<AssistantReadinessDetails>::encode(const AssistantReadinessDetails& value)
{
    return ObjectWriter()
        .field("installation", value.installation)
        .field("signIn", value.signIn)
        .field("preparation", value.preparation)
        .field("sources", value.sources)
        .take();
}

AssistantReadinessDetails Codec<AssistantReadinessDetails>::decode(const Node& node)
{
    using Status = AssistantReadinessDetails::Status;
    return AssistantReadinessDetails{
        .installation = node.required<Status>("installation"),
        .signIn = node.required<Status>("signIn"),
        .preparation = node.required<Status>("preparation"),
        .sources = node.required<Status>("sources"),
    };
}

} // namespace tarnwick::json
