#include "MeetingBriefs/MeetingBriefRoleContext.h"

#include <set>

namespace tarnwick {

const QString& MeetingBriefRoleContext::instructions()
{
    static const QString text = QStringLiteral(
        "Relationship context contains only a scoped, explicitly saved relationship or unknown.\n"
        "It does not establish listener/contributor/owner participation or decision authority.\n"
        "For a confirmed direct-report one-to-one, make suggested questions useful for support,\n"
        "follow-through and feedback. Growth ambitions, stress and performance concerns still\n"
        "require supplied evidence. For my_manager or peer, do not write as the attendee's manager.\n"
        "Unknown remains neutral. Never infer relationship from title, organizer or email domain.");
    return text;
}

MeetingBriefRoleContext MeetingBriefRoleContext::resolve(const Event& event, const AdaptiveScope& scope,
    const std::vector<ConfirmedRelationship>& relationships)
{
    const MeetingBriefRoleContext unknown;
    // 1. The scope was made for this very occurrence.
    if (event.id != scope.occurrenceID || event.start != scope.start)
        return unknown;
    // 2. It names a calendar and people.
    if (scope.calendarBinding.isEmpty() || scope.participants.isEmpty())
        return unknown;
    // 3. One-to-one meetings only.
    const auto& attendees = event.attendees ? *event.attendees : QList<Attendee>{};
    if (attendees.size() > 2)
        return unknown;
    // 4. The attendees' addresses are exactly the scope's people.
    std::set<QString> people;
    for (const Attendee& attendee : attendees) {
        if (attendee.email)
            people.insert(AdaptiveScope::person(*attendee.email));
    }
    if (people != std::set<QString>(scope.participants.begin(), scope.participants.end()))
        return unknown;
    // 5. Relationships of this workspace and these people, valid at the start.
    std::set<QString> personIDs;
    std::set<PrepRelationship> roles;
    for (const ConfirmedRelationship& relationship : relationships) {
        if (relationship.workspaceID != scope.workspaceID || !people.contains(relationship.personID))
            continue;
        if (relationship.validFrom > event.start || (relationship.validUntil && *relationship.validUntil <= event.start))
            continue;
        personIDs.insert(relationship.personID);
        roles.insert(relationship.role);
    }
    // 6. One person with one role; none or a conflict says nothing.
    if (personIDs.size() != 1 || roles.size() != 1)
        return unknown;
    // 7. A saved "unknown" says nothing either.
    if (*roles.begin() == PrepRelationship::unknown)
        return unknown;
    return {.relationship = *roles.begin(), .provenance = QStringLiteral("explicit_saved_relationship"),
        .personID = *personIDs.begin()};
}

Result<QString, json::EncodeError> MeetingBriefRoleContext::promptData() const
{
    auto encoded = json::encode(*this, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    if (!encoded)
        return Failure{encoded.error()};
    return QString::fromStdString(*encoded);
}

namespace json {

Value Codec<MeetingBriefRoleContext>::encode(const MeetingBriefRoleContext& context)
{
    return ObjectWriter()
        .field("relationship", context.relationship)
        .field("provenance", context.provenance)
        .optional("personID", context.personID)
        .take();
}

MeetingBriefRoleContext Codec<MeetingBriefRoleContext>::decode(const Node& node)
{
    return {
        .relationship = node.required<PrepRelationship>("relationship"),
        .provenance = node.required<QString>("provenance"),
        .personID = node.optional<QString>("personID"),
    };
}

} // namespace json

} // namespace tarnwick
