#include "MeetingBriefs/MeetingContextSnapshot.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

bool MeetingContextSnapshot::hasUserContext() const
{
    return !profile.isEmpty() || !facts.empty();
}

Result<QString, MeetingContextError> MeetingContextSnapshot::promptData() const
{
    const auto encoded = json::encode(*this, {.keyOrder = json::KeyOrder::Sorted,
                                              .slashes = json::SlashStyle::Escaped,
                                              .numbers = json::NumberStyle::Whole,
                                              .dates = json::DateForm::Iso8601});
    // A non-finite number has no JSON form; nothing the assistant could read.
    if (!encoded)
        return Failure{MeetingContextError::invalid};
    if (qsizetype(encoded->size()) > maximumPrompt)
        return Failure{MeetingContextError::budget};
    return QString::fromStdString(*encoded);
}

namespace json {

Value Codec<MeetingContextSnapshot>::encode(const MeetingContextSnapshot& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", value.id)
        .field("occurrenceID", value.occurrenceID)
        .field("title", value.title)
        .optional("seriesID", value.seriesID)
        .field("namespace", value.namespaceID)
        .field("createdAt", value.createdAt)
        .field("profile", value.profile)
        .field("people", value.people)
        .field("facts", value.facts)
        .field("omitted", value.omitted)
        .field("omittedPeople", value.omittedPeople)
        .field("schemaVersion", value.schemaVersion)
        .optional("contextDomain", value.contextDomain)
        .take();
}

MeetingContextSnapshot Codec<MeetingContextSnapshot>::decode(const Node& node)
{
    return MeetingContextSnapshot{
        .id = node.required<QUuid>("id"),
        .occurrenceID = node.required<QString>("occurrenceID"),
        .title = node.required<QString>("title"),
        .seriesID = node.optional<QString>("seriesID"),
        .namespaceID = node.required<QUuid>("namespace"),
        .createdAt = node.required<Instant>("createdAt"),
        .profile = node.required<MeetingContextProfile>("profile"),
        .people = node.required<std::vector<MeetingContextPerson>>("people"),
        .facts = node.required<std::vector<MeetingContextFact>>("facts"),
        .omitted = node.required<int>("omitted"),
        .omittedPeople = node.required<int>("omittedPeople"),
        .schemaVersion = node.required<int>("schemaVersion"),
        .contextDomain = node.optional<MeetingContextDomain>("contextDomain"),
    };
}

} // namespace json

} // namespace tarnwick
