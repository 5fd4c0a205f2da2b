#include "MeetingBriefs/MeetingContextProfile.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

bool MeetingContextProfile::isEmpty() const
{
    return name.isEmpty() && role.isEmpty() && organization.isEmpty() && responsibilities.isEmpty() && prepPreference.isEmpty();
}

Result<MeetingContextProfile, MeetingContextError> MeetingContextProfile::validated() const
{
    const auto bytes = [](const QString& text) { return text.toUtf8().size(); };
    if (bytes(name) > maximumShortText || bytes(role) > maximumShortText || bytes(organization) > maximumShortText)
        return Failure{MeetingContextError::budget};
    if (bytes(responsibilities) > maximumResponsibilities || bytes(prepPreference) > maximumPrepPreference)
        return Failure{MeetingContextError::budget};
    // Escapes can push a record within every field limit over the whole one.
    const auto encoded = json::encode(*this, {.slashes = json::SlashStyle::Escaped});
    if (!encoded || qsizetype(encoded->size()) > maximumJson)
        return Failure{MeetingContextError::budget};
    return *this;
}

namespace json {

Value Codec<MeetingContextProfile>::encode(const MeetingContextProfile& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("revision", value.revision)
        .field("name", value.name)
        .field("role", value.role)
        .field("organization", value.organization)
        .field("responsibilities", value.responsibilities)
        .field("prepPreference", value.prepPreference)
        .take();
}

MeetingContextProfile Codec<MeetingContextProfile>::decode(const Node& node)
{
    return MeetingContextProfile{
        .revision = node.required<QUuid>("revision"),
        .name = node.required<QString>("name"),
        .role = node.required<QString>("role"),
        .organization = node.required<QString>("organization"),
        .responsibilities = node.required<QString>("responsibilities"),
        .prepPreference = node.required<QString>("prepPreference"),
    };
}

} // namespace json

} // namespace tarnwick
