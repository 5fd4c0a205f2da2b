#include "MeetingBriefs/BriefRules.h"

#include "Support/Digest.h"
#include "Support/Text.h"

#include <algorithm>

namespace tarnwick::BriefRules {

namespace {

// Composed form, whitespace runs (line breaks included) as one blank, ends
// trimmed.
QString norm(const QString& text)
{
    return Text::collapsedWhitespace(Text::nfc(text));
}

int organizerRank(const std::optional<bool>& organizer)
{
    return !organizer ? 0 : (*organizer ? 2 : 1);
}

bool guestLess(const Guest& a, const Guest& b)
{
    if (const int byEmail = Text::codePointCompare(a.email, b.email); byEmail != 0)
        return byEmail < 0;
    if (const int byName = Text::codePointCompare(a.name, b.name); byName != 0)
        return byName < 0;
    return organizerRank(a.organizer) < organizerRank(b.organizer);
}

// Sorted keys, no whitespace, "/" written as "\/", UTF-8: the byte form the
// keys of saved briefs were computed over. A document that cannot be written
// hashes as no bytes at all.
QString hashedDocument(const json::Value& document)
{
    const auto text = json::serialize(document, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    const QByteArray bytes = text ? QByteArray::fromStdString(*text) : QByteArray();
    return hexDigest(sha256(bytes));
}

} // namespace

QString contentKey(const Event& event)
{
    std::vector<Guest> guests;
    for (const Attendee& attendee : event.attendees.value_or(std::vector<Attendee>{})) {
        guests.push_back(Guest{
            .email = Text::lowerPosix(norm(attendee.email.value_or(QString()))),
            .name = norm(attendee.name),
            .organizer = attendee.organizer,
        });
    }
    std::stable_sort(guests.begin(), guests.end(), guestLess);

    const Content content{
        .title = norm(event.title),
        .attendees = std::move(guests),
        .notes = norm(event.detail.value_or(QString())),
        .location = norm(event.location),
    };
    return QStringLiteral("v2:") + hashedDocument(json::toValue(content));
}

QString legacyContentKey(const Event& event)
{
    const auto document = json::ObjectWriter()
                              .field("title", event.title)
                              .field("attendees", event.attendees.value_or(std::vector<Attendee>{}))
                              .field("notes", event.detail.value_or(QString()))
                              .field("location", event.location)
                              .take();
    return hashedDocument(document);
}

} // namespace tarnwick::BriefRules

namespace tarnwick::json {

Value Codec<BriefRules::Guest>::encode(const BriefRules::Guest& value)
{
    return ObjectWriter()
        .field("email", value.email)
        .field("name", value.name)
        .optional("organizer", value.organizer)
        .take();
}

BriefRules::Guest Codec<BriefRules::Guest>::decode(const Node& node)
{
    return BriefRules::Guest{
        .email = node.required<QString>("email"),
        .name = node.required<QString>("name"),
        .organizer = node.optional<bool>("organizer"),
    };
}

Value Codec<BriefRules::Content>::encode(const BriefRules::Content& value)
{
    return ObjectWriter()
        .field("title", value.title)
        .field("attendees", value.attendees)
        .field("notes", value.notes)
        .field("location", value.location)
        .take();
}

BriefRules::Content Codec<BriefRules::Content>::decode(const Node& node)
{
    return BriefRules::Content{
        .title = node.required<QString>("title"),
        .attendees = node.required<std::vector<BriefRules::Guest>>("attendees"),
        .notes = node.required<QString>("notes"),
        .location = node.required<QString>("location"),
    };
}

} // namespace tarnwick::json
