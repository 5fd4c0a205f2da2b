#include "DomainModel/Event.h"

#include "Support/Text.h"

#include <QRegularExpression>

#include <set>

namespace tarnwick {

bool Attendee::operator==(const Attendee&) const = default;

QString Attendee::initials() const
{
    // Any Unicode whitespace separates words, not just ASCII blanks: sources
    // deliver names with no-break spaces.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const auto words = name.split(whitespace, Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        letters += Text::graphemePrefix(words[i], 1);
    return letters.toUpper();
}

std::optional<QString> Attendee::identityKey() const
{
    if (email) {
        const QString address = Text::trimmed(*email).toLower();
        if (!address.isEmpty())
            return QStringLiteral("email:") + address;
    }
    if (!id.isEmpty())
        return QStringLiteral("id:") + id;
    return std::nullopt;
}

bool Event::eligible() const
{
    return !(end < start) && !cancelled && attendance != Attendance::declined;
}

bool Event::joinable() const
{
    return category == Category::meeting && (!links.empty() || demoJoinable);
}

std::optional<QString> Event::recurrenceLabel() const
{
    if (recurrenceWeeks == 1)
        return QStringLiteral("Repeats weekly");
    if (recurrenceWeeks == 2)
        return QStringLiteral("Repeats every 2 weeks");
    return std::nullopt;
}

std::optional<int> Event::recurrenceWeeksFromRules(const std::optional<QStringList>& rules)
{
    if (!rules || rules->size() != 1)
        return std::nullopt;
    const QString& rule = rules->front();
    static const QString prefix = QStringLiteral("RRULE:");
    if (!rule.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;

    const auto parts = rule.mid(prefix.size()).split(u';', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;

    std::set<QString> keys;
    std::optional<QString> frequency;
    std::optional<QString> interval;
    for (const auto& part : parts) {
        const auto equals = part.indexOf(u'=');
        if (equals <= 0 || equals == part.size() - 1)
            return std::nullopt; // a part without a key or without a value
        const QString key = part.left(equals);
        const QString value = part.mid(equals + 1);
        if (!keys.insert(key).second)
            return std::nullopt;
        if (key == u"FREQ")
            frequency = value;
        else if (key == u"INTERVAL")
            interval = value;
    }
    if (frequency != QStringLiteral("WEEKLY"))
        return std::nullopt;

    const QString text = interval.value_or(QStringLiteral("1"));
    // Anchored at the very end: "$" would also accept a final line break.
    static const QRegularExpression integerPattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!integerPattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong weeks = text.toLongLong(&ok);
    if (!ok || (weeks != 1 && weeks != 2))
        return std::nullopt;
    return int(weeks);
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<EventAttachment>::encode(const EventAttachment& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("title", value.title)
        .field("url", value.url)
        .optional("mimeType", value.mimeType)
        .take();
}

EventAttachment Codec<EventAttachment>::decode(const Node& node)
{
    return EventAttachment{
        .id = node.required<QString>("id"),
        .title = node.required<QString>("title"),
        .url = node.required<WebLink>("url"),
        .mimeType = node.optional<QString>("mimeType"),
    };
}

Value Codec<Attendee>::encode(const Attendee& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("name", value.name)
        .optional("email", value.email)
        .optional("googleProfileID", value.googleProfileID)
        .optional("response", value.response)
        .optional("isResource", value.isResource)
        .optional("isGroup", value.isGroup)
        .optional("members", value.members)
        .optional("membershipNote", value.membershipNote)
        .optional("organizer", value.organizer)
        .optional("attendance", value.attendance)
        .optional("isCurrentUser", value.isCurrentUser)
        .take();
}

Attendee Codec<Attendee>::decode(const Node& node)
{
    return Attendee{
        .id = node.required<QString>("id"),
        .name = node.required<QString>("name"),
        .email = node.optional<QString>("email"),
        .googleProfileID = node.optional<QString>("googleProfileID"),
        .response = node.optional<InvitationResponse>("response"),
        .isResource = node.optional<bool>("isResource"),
        .isGroup = node.optional<bool>("isGroup"),
        .members = node.optional<QList<Attendee>>("members"),
        .membershipNote = node.optional<QString>("membershipNote"),
        .organizer = node.optional<bool>("organizer"),
        .attendance = node.optional<Attendance>("attendance"),
        .isCurrentUser = node.optional<bool>("isCurrentUser"),
    };
}

Value Codec<Event>::encode(const Event& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("calendarID", value.calendarID)
        .field("title", value.title)
        .field("start", value.start)
        .field("end", value.end)
        .field("allDay", value.allDay)
        .field("cancelled", value.cancelled)
        .field("attendance", value.attendance)
        .field("category", value.category)
        .field("availability", value.availability)
        .field("color", value.color)
        .optional("hasExplicitEventColor", value.hasExplicitEventColor)
        .field("location", value.location)
        .field("links", value.links)
        .field("otherLinks", value.otherLinks)
        .field("demoJoinable", value.demoJoinable)
        .optional("attendees", value.attendees)
        .optional("detail", value.detail)
        .field("dialIn", value.dialIn)
        .field("reminders", value.reminders)
        .optional("recurrenceWeeks", value.recurrenceWeeks)
        .optional("seriesID", value.seriesID)
        .optional("providerEventID", value.providerEventID)
        .optional("calendarUID", value.calendarUID)
        .optional("organizerEmail", value.organizerEmail)
        .optional("organizerIsCurrentUser", value.organizerIsCurrentUser)
        .optional("responsesPartial", value.responsesPartial)
        .optional("calendarURL", value.calendarURL)
        .optional("attachments", value.attachments)
        .take();
}

Event Codec<Event>::decode(const Node& node)
{
    return Event{
        .id = node.required<QString>("id"),
        .calendarID = node.required<QString>("calendarID"),
        .title = node.required<QString>("title"),
        .start = node.required<Instant>("start"),
        .end = node.required<Instant>("end"),
        .allDay = node.required<bool>("allDay"),
        .cancelled = node.required<bool>("cancelled"),
        .attendance = node.required<Attendance>("attendance"),
        .category = node.required<Category>("category"),
        .availability = node.required<Availability>("availability"),
        .color = node.required<QString>("color"),
        .hasExplicitEventColor = node.optional<bool>("hasExplicitEventColor"),
        .location = node.required<QString>("location"),
        .links = node.required<std::vector<WebLink>>("links"),
        .otherLinks = node.required<std::vector<WebLink>>("otherLinks"),
        .demoJoinable = node.required<bool>("demoJoinable"),
        .attendees = node.optional<QList<Attendee>>("attendees"),
        .detail = node.optional<QString>("detail"),
        .dialIn = node.required<QStringList>("dialIn"),
        .reminders = node.required<QStringList>("reminders"),
        .recurrenceWeeks = node.optional<int>("recurrenceWeeks"),
        .seriesID = node.optional<QString>("seriesID"),
        .providerEventID = node.optional<QString>("providerEventID"),
        .calendarUID = node.optional<QString>("calendarUID"),
        .organizerEmail = node.optional<QString>("organizerEmail"),
        .organizerIsCurrentUser = node.optional<bool>("organizerIsCurrentUser"),
        .responsesPartial = node.optional<bool>("responsesPartial"),
        .calendarURL = node.optional<WebLink>("calendarURL"),
        .attachments = node.optional<std::vector<EventAttachment>>("attachments"),
    };
}

} // namespace tarnwick::json
