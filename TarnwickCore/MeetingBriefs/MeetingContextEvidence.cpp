#include "MeetingBriefs/MeetingContextEvidence.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

MeetingContextEvidence MeetingContextEvidence::make(Source source, QString locator, Instant observedAt)
{
    return MeetingContextEvidence{.source = source, .locator = std::move(locator), .observedAt = observedAt};
}

namespace json {

Value Codec<MeetingContextEvidence>::encode(const MeetingContextEvidence& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", value.id)
        .field("source", value.source)
        .field("locator", value.locator)
        .field("observedAt", value.observedAt)
        .take();
}

MeetingContextEvidence Codec<MeetingContextEvidence>::decode(const Node& node)
{
    return MeetingContextEvidence{
        .id = node.required<QUuid>("id"),
        .source = node.required<MeetingContextEvidence::Source>("source"),
        .locator = node.required<QString>("locator"),
        .observedAt = node.required<Instant>("observedAt"),
    };
}

} // namespace json

} // namespace tarnwick
