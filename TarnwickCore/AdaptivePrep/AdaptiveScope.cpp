/*
 * Reduces a calendar event to the values the adaptive layer compares, and derives from them the
 * text keys under which other data is filed. Addresses pass through one normalising step, used
 * both for an event's guests and for a confirmed relationship, so the two can be matched as plain
 * strings. The JSON codecs at the end copy fields as they are: decoding neither normalises nor
 * sorts again.
 */
#include "AdaptivePrep/AdaptiveScope.h"

#include "DomainModel/Event.h"
#include "Support/Text.h"

#include <algorithm>

namespace tarnwick {

AdaptiveScope AdaptiveScope::make(const QUuid& workspaceID, const QString& calendarBinding, const Event& event)
{
    QStringList participants;
    if (event.attendees) {
        // An empty address still counts as an address.
        for (const auto& attendee : *event.attendees) {
            // A guest without an address is left out, because there is nothing to build a person
            // key from.
            if (attendee.email)
                participants.append(person(*attendee.email));
        }
    }
    std::sort(participants.begin(), participants.end(), Text::codePointLess);
    return AdaptiveScope{
        .workspaceID = workspaceID,
        .calendarBinding = calendarBinding,
        .occurrenceID = event.id,
        .seriesID = event.seriesID,
        .participants = std::move(participants),
        .start = event.start,
    };
}

QString AdaptiveScope::person(const QString& email)
{
    // Composing first lets an accented letter typed as one character match the same letter typed
    // as base plus combining mark.
    return Text::lowerPosix(Text::nfc(email));
}

QString AdaptiveScope::instructionScope() const
{
    // All occurrences of a series share one key, as the occurrence id is not used here. The prefix
    // keeps equal ids of the two kinds apart: "series:42" is not "occurrence:42".
    if (seriesID)
        return QStringLiteral("series:") + *seriesID;
    return QStringLiteral("occurrence:") + occurrenceID;
}

ConfirmedRelationship ConfirmedRelationship::make(const QUuid& workspaceID, const QString& personID,
                                                  PrepRelationship role, Instant validFrom,
                                                  std::optional<Instant> validUntil)
{
    // Each call draws a new id, so confirming the same person twice gives two unequal records.
    return ConfirmedRelationship{
        .id = QUuid::createUuid(),
        .workspaceID = workspaceID,
        .personID = AdaptiveScope::person(personID),
        .role = role,
        .validFrom = validFrom,
        .validUntil = validUntil,
    };
}

namespace json {

Value Codec<AdaptiveScope>::encode(const AdaptiveScope& s)
{
    return ObjectWriter()
        .field("workspaceID", s.workspaceID)
        .field("calendarBinding", s.calendarBinding)
        .field("occurrenceID", s.occurrenceID)
        .optional("seriesID", s.seriesID)
        .field("participants", s.participants)
        .field("start", s.start)
        .take();
}

AdaptiveScope Codec<AdaptiveScope>::decode(const Node& n)
{
    // An absent series id has to come back absent rather than empty, or instructionScope() would
    // switch from the "occurrence:" key to a "series:" one.
    return AdaptiveScope{
        .workspaceID = n.required<QUuid>("workspaceID"),
        .calendarBinding = n.required<QString>("calendarBinding"),
        .occurrenceID = n.required<QString>("occurrenceID"),
        .seriesID = n.optional<QString>("seriesID"),
        .participants = n.required<QStringList>("participants"),
        .start = n.required<Instant>("start"),
    };
}

Value Codec<ConfirmedRelationship>::encode(const ConfirmedRelationship& r)
{
    return ObjectWriter()
        .field("id", r.id)
        .field("workspaceID", r.workspaceID)
        .field("personID", r.personID)
        .field("role", r.role)
        .field("validFrom", r.validFrom)
        .optional("validUntil", r.validUntil)
        .take();
}

ConfirmedRelationship Codec<ConfirmedRelationship>::decode(const Node& n)
{
    return ConfirmedRelationship{
        .id = n.required<QUuid>("id"),
        .workspaceID = n.required<QUuid>("workspaceID"),
        .personID = n.required<QString>("personID"),
        .role = n.required<PrepRelationship>("role"),
        .validFrom = n.required<Instant>("validFrom"),
        .validUntil = n.optional<Instant>("validUntil"),
    };
}

Value Codec<RecipeAssignment>::encode(const RecipeAssignment& a)
{
    return ObjectWriter().field("scopeID", a.scopeID).field("recipeID", a.recipeID).take();
}

RecipeAssignment Codec<RecipeAssignment>::decode(const Node& n)
{
    return RecipeAssignment{.scopeID = n.required<QString>("scopeID"), .recipeID = n.required<QString>("recipeID")};
}

} // namespace json

} // namespace tarnwick
