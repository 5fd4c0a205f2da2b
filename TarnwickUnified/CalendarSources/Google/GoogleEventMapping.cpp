#include "CalendarSources/Google/GoogleEventMapping.h"

#include "CalendarSources/Google/GoogleCalendarTimestamp.h"
#include "MeetingJoin/ConferencePresentation.h"
#include "MeetingJoin/LinkResolver.h"
#include "Support/LocalTime.h"
#include "Support/Text.h"
#include "Support/TextPool.h"

#include <QDate>
#include <QTimeZone>

namespace tarnwick::GoogleEventMapping {

namespace {

using Record = GoogleEventRecord;

constexpr qsizetype detailLimit = 32768;
constexpr qsizetype attachmentTitleLimit = 160;

const QString busyTitle = QStringLiteral("Busy");
const QString unnamedParticipant = QStringLiteral("Unnamed participant");
const QString attachmentTitle = QStringLiteral("Attachment");

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// "yyyy-MM-dd" read strictly: two-digit month and day, a day that exists.
QDate allDayDate(const QString& text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return {};
    for (const qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(text[i]))
            return {};
    }
    const QStringView view(text);
    return QDate(view.mid(0, 4).toInt(), view.mid(5, 2).toInt(), view.mid(8, 2).toInt());
}

QTimeZone zoneNamed(const QString& identifier)
{
    if (!identifier.isEmpty()) {
        QTimeZone zone(identifier.toUtf8());
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::systemTimeZone();
}

Attendance attendance(const std::optional<QString>& responseStatus)
{
    if (!responseStatus)
        return Attendance::unknown;
    if (*responseStatus == u"accepted")
        return Attendance::accepted;
    if (*responseStatus == u"declined")
        return Attendance::declined;
    if (*responseStatus == u"needsAction" || *responseStatus == u"tentative")
        return Attendance::pending;
    return Attendance::unknown;
}

InvitationResponse response(const std::optional<QString>& responseStatus)
{
    if (!responseStatus)
        return InvitationResponse::unknown;
    if (*responseStatus == u"needsAction")
        return InvitationResponse::pending;
    return enumFromRaw<InvitationResponse>(*responseStatus).value_or(InvitationResponse::unknown);
}

Category category(const std::optional<QString>& eventType)
{
    const bool context = eventType
        && (*eventType == u"focusTime" || *eventType == u"workingLocation" || *eventType == u"outOfOffice");
    return context ? Category::context : Category::meeting;
}

// At most `limit` user-perceived characters; short texts are never scanned.
QString prefix(const QString& text, qsizetype limit)
{
    return text.size() <= limit ? text : Text::graphemePrefix(text, limit);
}

const std::vector<Record::Conference::Entry>& entryPoints(const Record& record)
{
    static const std::vector<Record::Conference::Entry> none;
    if (!record.conferenceData || !record.conferenceData->entryPoints)
        return none;
    return *record.conferenceData->entryPoints;
}

ExtractedLinks links(const Record& record)
{
    QStringList texts{record.location.value_or(QString()), record.description.value_or(QString()),
        record.hangoutLink.value_or(QString())};
    for (const auto& entry : entryPoints(record)) {
        if (entry.entryPointType == u"video" && entry.uri)
            texts.append(*entry.uri);
    }
    return LinkResolver::extract(std::nullopt, texts);
}

QStringList dialIn(const Record& record)
{
    QStringList lines;
    for (const auto& entry : entryPoints(record)) {
        if (entry.entryPointType != u"phone" || !entry.uri || !entry.uri->startsWith(u"tel:"))
            continue;
        QString line = entry.label ? *entry.label : QString(*entry.uri).remove(QStringLiteral("tel:"));
        if (entry.pin)
            line += QStringLiteral(" · PIN: ") + *entry.pin;
        lines.append(line);
    }
    return lines;
}

QStringList reminders(const Record& record, const GoogleCalendarRecord& calendar)
{
    QStringList lines;
    if (!record.reminders)
        return lines;
    const auto& list = record.reminders->useDefault == true ? calendar.defaultReminders : record.reminders->overrides;
    if (!list)
        return lines;
    for (const auto& reminder : *list) {
        if (!reminder.minutes || *reminder.minutes < 0)
            continue;
        QString line = ConferencePresentation::reminder(*reminder.minutes);
        if (reminder.method == u"email")
            line += QStringLiteral(" · Email");
        lines.append(line);
    }
    return lines;
}

std::vector<EventAttachment> attachments(const Record& record)
{
    std::vector<EventAttachment> result;
    if (!record.attachments)
        return result;
    for (const auto& file : *record.attachments) {
        if (!file.fileUrl)
            continue;
        auto url = LinkResolver::parse(*file.fileUrl);
        if (!url || !LinkResolver::safeHTTPS(url->url()))
            continue;
        result.push_back(EventAttachment{
            .id = file.fileId.value_or(*file.fileUrl),
            .title = prefix(file.title.value_or(attachmentTitle), attachmentTitleLimit),
            .url = *std::move(url),
            .mimeType = file.mimeType,
        });
    }
    return result;
}

struct Colour {
    QString text;
    bool explicitColor = false;
};

Colour colour(const Record& record, const CalendarContext& context)
{
    const auto label = context.labelColors.find(record.eventLabelId.value_or(QString()));
    if (label != context.labelColors.end())
        return {label->second, true};
    if (context.eventColors) {
        const auto swatch = context.eventColors->find(record.colorId.value_or(QString()));
        if (swatch != context.eventColors->end()) {
            if (auto normalized = GoogleCalendarList::normalizedHexColor(swatch->second.background))
                return {*normalized, true};
        }
    }
    return {context.calendarColor, false};
}

std::optional<WebLink> calendarURL(const std::optional<QString>& htmlLink)
{
    if (!htmlLink || !htmlLink->startsWith(u"https:"))
        return std::nullopt;
    auto link = LinkResolver::parse(*htmlLink);
    // QUrl folds the host's case; the check must not.
    if (!link || link->url().scheme() != u"https" || link->writtenHost() != calendarWebHost)
        return std::nullopt;
    return link;
}

QList<Attendee> attendees(const std::vector<Record::Person>& people, bool userKnown, TextPool& texts)
{
    QList<Attendee> result;
    result.reserve(people.size());
    for (std::size_t position = 0; position < people.size(); ++position) {
        const auto& person = people[position];
        std::optional<bool> isCurrentUser = person.self;
        if (!isCurrentUser && userKnown)
            isCurrentUser = false;
        result.push_back(Attendee{
            .id = texts.shared(QStringLiteral("participant-") + QString::number(position)),
            .name = texts.shared(person.displayName.value_or(person.email.value_or(unnamedParticipant))),
            .email = texts.shared(person.email),
            .googleProfileID = person.id,
            .response = response(person.responseStatus),
            .isResource = person.resource,
            .isGroup = std::nullopt,
            .members = std::nullopt,
            .membershipNote = std::nullopt,
            .organizer = person.organizer,
            .attendance = attendance(person.responseStatus),
            .isCurrentUser = isCurrentUser,
        });
    }
    return result;
}

std::optional<Event> event(const Record& record, const CalendarContext& context, const QString& calendarKey, TextPool& texts)
{
    if (record.status == u"cancelled")
        return std::nullopt;
    const auto& calendarZone = context.calendar.timeZone;
    const auto start = date(record.start, calendarZone);
    const auto end = date(record.end, calendarZone);
    if (!start || !end || *end < *start)
        return std::nullopt;

    // Who the user is: the first attendee marked as self decides the event's
    // attendance, whatever the organizer says.
    const Record::Person* self = nullptr;
    if (record.attendees) {
        for (const auto& person : *record.attendees) {
            if (person.self == true) {
                self = &person;
                break;
            }
        }
    }
    const bool userKnown = self || (record.organizer && record.organizer->self == true);

    QString id = context.binding + u'|' + calendarKey + u'|' + record.id;
    if (const auto originalStart = date(record.originalStartTime, calendarZone))
        id += u'|' + Text::shortestDecimal(originalStart->unixSeconds());

    auto [conferenceLinks, otherLinks] = links(record);
    const Colour color = colour(record, context);

    Event event{
        .id = std::move(id),
        .calendarID = calendarKey,
        .title = record.summary.value_or(busyTitle),
        .start = *start,
        .end = *end,
        .allDay = record.start && record.start->date.has_value(),
        .cancelled = false,
        .attendance = self ? attendance(self->responseStatus) : Attendance::unknown,
        .category = category(record.eventType),
        .availability = record.transparency == u"transparent" ? Availability::free : Availability::busy,
        .color = color.text,
        .hasExplicitEventColor = color.explicitColor,
        .location = record.location.value_or(QString()),
        .links = std::move(conferenceLinks),
        .otherLinks = std::move(otherLinks),
        .demoJoinable = false,
        .attendees = std::nullopt,
        .detail = std::nullopt,
        .dialIn = dialIn(record),
        .reminders = reminders(record, context.calendar),
        .recurrenceWeeks = Event::recurrenceWeeksFromRules(record.recurrence),
        .seriesID = std::nullopt,
        .providerEventID = record.id,
        .calendarUID = record.iCalUID,
        .organizerEmail = std::nullopt,
        .organizerIsCurrentUser = std::nullopt,
        .responsesPartial = record.attendeesOmitted,
        .calendarURL = calendarURL(record.htmlLink),
        .attachments = attachments(record),
    };
    if (record.attendees)
        event.attendees = attendees(*record.attendees, userKnown, texts);
    if (record.description)
        event.detail = prefix(*record.description, detailLimit);
    if (record.recurringEventId)
        event.seriesID = context.binding + u'|' + calendarKey + u'|' + *record.recurringEventId;
    if (record.organizer) {
        event.organizerEmail = texts.shared(record.organizer->email);
        event.organizerIsCurrentUser = record.organizer->self;
    }
    return event;
}

} // namespace

std::optional<Instant> date(const std::optional<GoogleEventRecord::Moment>& moment,
    const std::optional<QString>& calendarTimeZone)
{
    if (!moment)
        return std::nullopt;
    if (moment->dateTime)
        return GoogleCalendarTimestamp::parse(*moment->dateTime, moment->timeZone);
    if (!moment->date)
        return std::nullopt;
    const QDate day = allDayDate(*moment->date);
    if (!day.isValid())
        return std::nullopt;
    const QString zone = moment->timeZone.value_or(calendarTimeZone.value_or(QString()));
    return LocalTime::startOfDay(day, zoneNamed(zone));
}

std::optional<std::vector<Event>> events(const std::vector<GoogleEventRecord>& records,
    const CalendarContext& context, std::stop_token stop)
{
    const QString calendarKey = QStringLiteral("google:") + context.calendar.id;
    std::vector<Event> result;
    result.reserve(records.size());
    // The same guests come to many of a calendar's meetings: their texts are held once.
    TextPool texts;
    for (const auto& record : records) {
        if (stop.stop_requested())
            return std::nullopt;
        if (auto mapped = event(record, context, calendarKey, texts))
            result.push_back(std::move(*mapped));
    }
    return result;
}

} // namespace tarnwick::GoogleEventMapping
