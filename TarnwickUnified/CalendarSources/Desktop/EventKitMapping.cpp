/*
 * Turns libical VEVENT components into the application's calendars, occurrences, attendees and
 * events. Data runs in stages: `occurrence` reads a component's interval, `identityOf` names it,
 * and `eventOf` joins both with the calendar's context into an Event; `makeEvent` does this for
 * one occurrence, while `SeriesEvents` reuses the first result for further occurrences of the same
 * component. Components and properties are borrowed from the caller's tree, so that tree has to
 * outlive the occurrences and the `SeriesEvents` made from it. Dates go through one shared
 * `ICalTimeResolver`, which turns raw property values into instants. Missing or unusable input
 * mostly ends as an empty optional or a fixed fallback text.
 */
#include "CalendarSources/Desktop/EventKitMapping.h"

#include "MeetingJoin/ConferencePresentation.h"
#include "MeetingJoin/LinkResolver.h"
#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"
#include "Support/Text.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringBuilder>
#include <QStringDecoder>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace tarnwick::EventKitMapping {

namespace {

QString text(const char* utf8)
{
    // libical returns null for a property that is not there; here that becomes an empty string, so
    // callers test `isEmpty()`. Use `optionalText` where absent and empty must stay apart.
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

std::optional<QString> optionalText(const char* utf8)
{
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// Gives 0 to 15 for a digit of either case, so 'B' is 11, and -1 for another byte. `emailAddress`
// relies on the negative value to reject a broken escape.
int hexDigit(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The calendar's own colour components in [0, 1], or none.
std::optional<std::array<double, 3>> colorComponents(const QString& color)
{
    // GNOME writes "rgb(r,g,b)" (gdk_rgba_to_string), which QColor does not read.
    static const QRegularExpression cssRGB(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(rgba?\(\s*([0-9.]+)(%?)\s*,\s*([0-9.]+)(%?)\s*,\s*([0-9.]+)(%?)\s*(?:,\s*[0-9.]+%?\s*)?\))")),
        QRegularExpression::CaseInsensitiveOption);
    // Once the text has this form the answer is final: a number that cannot be read or is out of
    // range gives none, without a second try by QColor. The alpha part is matched but not
    // captured, so it has no effect on the colour.
    if (const auto match = cssRGB.match(color); match.hasMatch()) {
        std::array<double, 3> rgb{};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            // Captures come in pairs, number then percent sign: 1 and 2 for red, 3 and 4 for
            // green, 5 and 6 for blue. With a sign the full value is 100, without it 255, so "50%"
            // gives 0.5 and a plain "300" is refused.
            const double value = match.captured(1 + 2 * i).toDouble(&ok);
            const double scale = match.captured(2 + 2 * i).isEmpty() ? 255.0 : 100.0;
            if (!ok || value > scale)
                return std::nullopt;
            rgb[size_t(i)] = value / scale;
        }
        return rgb;
    }
    const QColor parsed = QColor::fromString(color);
    if (!parsed.isValid())
        return std::nullopt;
    // A colour may be held in another model, such as HSV, so it is converted before its red, green
    // and blue are read.
    const QColor rgb = parsed.toRgb();
    return std::array<double, 3>{rgb.redF(), rgb.greenF(), rgb.blueF()};
}

// The coarser of two readings of PARTSTAT: a tentative answer counts as pending here, while
// `responseOf` keeps it apart. An attendee carries both, so a new status needs a case in each
// switch. Statuses without a case, "none" included, become unknown.
Attendance attendanceOf(icalparameter_partstat status)
{
    switch (status) {
    case ICAL_PARTSTAT_NEEDSACTION:
        return Attendance::pending;
    case ICAL_PARTSTAT_ACCEPTED:
        return Attendance::accepted;
    case ICAL_PARTSTAT_DECLINED:
        return Attendance::declined;
    case ICAL_PARTSTAT_TENTATIVE:
        return Attendance::pending;
    default:
        return Attendance::unknown;
    }
}

InvitationResponse responseOf(icalparameter_partstat status)
{
    switch (status) {
    case ICAL_PARTSTAT_NEEDSACTION:
        return InvitationResponse::pending;
    case ICAL_PARTSTAT_ACCEPTED:
        return InvitationResponse::accepted;
    case ICAL_PARTSTAT_DECLINED:
        return InvitationResponse::declined;
    case ICAL_PARTSTAT_TENTATIVE:
        return InvitationResponse::tentative;
    default:
        return InvitationResponse::unknown;
    }
}

// A missing PARTSTAT is libical's "none", which counts as unknown.
icalparameter_partstat partStat(icalproperty* property)
{
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER);
    return parameter ? icalparameter_get_partstat(parameter) : ICAL_PARTSTAT_NONE;
}

// The event's organizer as its calendar address and, when that is a mail
// address, the address.
struct Organizer {
    // The ORGANIZER value as written, scheme included; `is` falls back to it when either side has
    // no mail address.
    QString address;
    std::optional<QString> email;

    // The same person: mail addresses equal without regard to case, or (for
    // other schemes) equal texts.
    bool is(const QString& otherAddress, const std::optional<QString>& otherEmail) const
    {
        // Mail addresses decide alone when both sides have one, so two spellings of the "mailto:"
        // prefix or an escaped character do not make two people. Otherwise the whole calendar
        // addresses must match exactly, case included.
        if (email && otherEmail)
            return email->compare(*otherEmail, Qt::CaseInsensitive) == 0;
        return address == otherAddress;
    }
};

// The entries of `userAddresses` must already be lower case: the guest's address is lowered before
// the lookup, and an entry with a capital would not be found.
bool isCurrentUser(const std::optional<QString>& email, const QSet<QString>& userAddresses)
{
    return email && userAddresses.contains(email->toLower());
}

// Builds one guest from an ATTENDEE property. `index` is the guest's position in the event and
// makes the id, "participant-0" for the first, so ids are unique within one event but repeat
// across events.
Attendee attendeeFrom(icalproperty* property, int index, const std::optional<Organizer>& organizer,
    const QSet<QString>& userAddresses)
{
    const QString address = text(icalproperty_get_attendee(property));
    const auto email = emailAddress(address);
    QString name;
    if (icalparameter* cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        name = Text::trimmed(text(icalparameter_get_cn(cn)));
    // Without a name the address stands in, as the Google source does, and
    // the views make a readable name of it; the placeholder only for a guest
    // that has neither.
    if (name.isEmpty())
        name = email ? Text::trimmed(*email) : QString();
    // Reached with an empty name when the address is not a mail address, or when nothing but white
    // space follows the "mailto:".
    if (name.isEmpty())
        name = QStringLiteral("Unnamed participant");

    icalparameter_cutype type = ICAL_CUTYPE_NONE;
    if (icalparameter* cutype = icalproperty_get_first_parameter(property, ICAL_CUTYPE_PARAMETER))
        type = icalparameter_get_cutype(cutype);

    // One read of PARTSTAT feeds both `response` and `attendance`, so the two cannot disagree
    // about the source value. `organizer` stays empty, rather than false, when the event names no
    // organizer.
    const auto status = partStat(property);
    const bool currentUser = isCurrentUser(email, userAddresses);
    return Attendee{
        .id = QStringLiteral("participant-") + QString::number(index),
        .name = name,
        .email = email,
        .response = responseOf(status),
        .isResource = type == ICAL_CUTYPE_ROOM || type == ICAL_CUTYPE_RESOURCE,
        .isGroup = type == ICAL_CUTYPE_GROUP,
        .organizer = organizer ? std::optional<bool>(organizer->is(address, email)) : std::nullopt,
        .attendance = attendanceOf(status),
        .isCurrentUser = currentUser,
    };
}

std::optional<Organizer> organizerOf(icalcomponent* event)
{
    icalproperty* organizer = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY);
    if (!organizer)
        return std::nullopt;
    Organizer found{.address = text(icalproperty_get_organizer(organizer))};
    found.email = emailAddress(found.address);
    return found;
}

std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind)
{
    // libical keeps its iteration position inside the component, so any other property lookup on
    // the same component moves it. Collecting the pointers first lets the caller look up other
    // properties while it walks the list. The pointers still belong to the component.
    std::vector<icalproperty*> found;
    for (icalproperty* property = icalcomponent_get_first_property(component, kind); property;
         property = icalcomponent_get_next_property(component, kind))
        found.push_back(property);
    return found;
}

// An alarm's own date: the locale's abbreviated date ("Dec 11, 2024") and short
// time. Qt has no abbreviated date style, so ICU's medium style gives it; the
// wall-clock time comes from the shared zone resolver and ICU only names it.
QString alarmDateText(Instant at, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime local = LocalTime::localDateTime(at, zone);
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, IcuBridge::locale(locale)));
    if (!format)
        return locale.toString(local, QLocale::ShortFormat);
    // The wall-clock time is handed to ICU as if it were UTC and formatted in UTC, so ICU shifts
    // nothing: 09:30 in `zone` becomes 09:30 UTC and prints as 09:30. Changing just one of the two
    // to the real zone would move the text by the zone's offset. The formatter takes ownership of
    // the new time zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    const double wallClockMs = double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString text;
    format->format(wallClockMs, text);
    return IcuBridge::fromIcu(text);
}

// The invitation's description. Mail programs that write HTML invitations
// may leave DESCRIPTION empty and put the text in X-ALT-DESC as HTML; that
// is the description then, which the readers strip to text.
std::optional<QString> eventDescription(icalcomponent* event)
{
    // `plain` is kept even when blank, because it is also the answer when no HTML alternative has
    // text: an empty DESCRIPTION then stays an empty text and a missing one stays none.
    std::optional<QString> plain = optionalText(icalcomponent_get_description(event));
    if (plain && !plain->trimmed().isEmpty())
        return plain;
    for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); property;
         property = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        // The component is asked for every X property, so the name has to be compared here. It is
        // compared without regard to case, as iCalendar names are, and the format must be HTML; a
        // property without FMTTYPE is passed over.
        const char* name = icalproperty_get_x_name(property);
        if (!name || qstricmp(name, "X-ALT-DESC") != 0)
            continue;
        icalparameter* type = icalproperty_get_first_parameter(property, ICAL_FMTTYPE_PARAMETER);
        const char* format = type ? icalparameter_get_fmttype(type) : nullptr;
        if (!format || qstricmp(format, "text/html") != 0)
            continue;
        // An X property keeps its TEXT escapes: "\n" and "\N" are line
        // breaks; "\,", "\;" and "\\" the characters themselves.
        const QString raw = optionalText(icalproperty_get_x(property)).value_or(QString());
        QString html;
        html.reserve(raw.size());
        // Undoes the escapes in one pass, left to right, so that an escaped backslash is not read
        // again as the start of another escape: the four characters `\\n,` give `\n,` with a real
        // backslash, not a line break. A backslash that ends the text has nothing to escape and is
        // kept.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
                html.append(c);
                continue;
            }
            const QChar next = raw.at(++i);
            html.append(next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next);
        }
        if (!html.trimmed().isEmpty())
            return html;
    }
    return plain;
}

// Shortens just the text stored as the event's detail. `eventOf` passes the full description to
// the link search, so a meeting link beyond the cut is still found.
QString detailPrefix(const QString& description)
{
    constexpr qsizetype limit = 2048;
    // Never more grapheme clusters than UTF-16 units.
    if (description.size() <= limit)
        return description;
    return Text::graphemePrefix(description, limit);
}

} // namespace

CalendarInfo makeCalendar(const CalendarSource& source)
{
    return CalendarInfo{
        .id = source.uid,
        .title = source.title,
        .account = source.accountTitle,
        .accountID = source.accountID,
        .accountAddress = source.accountAddress,
        .color = hexColor(source.color),
        .contextAccountHint = contextAccountHint(source.backendName, source.accountTitle),
        .isPrimary = false,
    };
}

std::optional<QString> accountAddress(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.count(u'@') != 1)
        return std::nullopt;
    return trimmed;
}

std::optional<MeetingContextDomain> contextAccountHint(const QString& backendName, const QString& accountTitle)
{
    struct Row {
        QLatin1String backend;
        std::optional<MeetingContextDomain> hint;
    };
    // "contacts" is the birthdays-and-anniversaries calendar; "ews" and
    // "microsoft365" are Exchange accounts.
    static constexpr std::array rows{
        Row{QLatin1String("local"), MeetingContextDomain::personal},
        Row{QLatin1String("contacts"), MeetingContextDomain::personal},
        Row{QLatin1String("ews"), MeetingContextDomain::work},
        Row{QLatin1String("microsoft365"), MeetingContextDomain::work},
    };
    // Backend names are compared exactly, case included. A backend outside the table, such as a
    // CalDAV account not titled "iCloud" in some mix of case, gives no hint rather than a guess.
    for (const auto& row : rows) {
        if (backendName == row.backend)
            return row.hint;
    }
    if (backendName == QLatin1String("caldav") && accountTitle.toLower() == QLatin1String("icloud"))
        return MeetingContextDomain::personal;
    return std::nullopt;
}

// The result is six upper-case hex digits without "#". For example "rgb(98,0,255)" gives 98, 0 and
// 255, hence "6200FF", and "rgb(50%,0%,100%)" gives 127.5 for red, cut to 127, hence "7F00FF". A
// missing or unreadable colour gives `fallbackColor`.
QString hexColor(const std::optional<QString>& color)
{
    if (!color)
        return fallbackColor;
    const auto rgb = colorComponents(color->trimmed());
    if (!rgb)
        return fallbackColor;
    QString hex;
    for (const double component : *rgb) {
        // Truncated, as the components are; the epsilon keeps 98/255 at 98.
        const int value = std::clamp(int(std::floor(component * 255.0 + 1e-9)), 0, 255);
        hex += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
    return hex;
}

// Reads when the component takes place; none when it has no usable start or would end before it
// starts. The end comes from DTEND, else from DURATION, else it is the next day for an all-day
// event and the start itself for a timed one, so a zero-length occurrence is valid.
std::optional<Occurrence> occurrence(icalcomponent* event, ICalTimeResolver& times)
{
    icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    // The raw values: the resolver finds and caches their zones itself, which
    // is much cheaper than libical's lookup on every read.
    const icaltimetype start = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
        return std::nullopt;
    // A DTSTART that is a date without a time is what makes the event all-day.
    const bool allDay = start.is_date;
    const Instant startInstant = times.instant(startProperty, start);

    Instant endInstant = startInstant;
    if (icalproperty* endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        endInstant = times.instant(endProperty, icalproperty_get_dtend(endProperty));
    } else if (icalproperty* durationProperty = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        // Days and weeks are nominal (the same wall-clock time that many days
        // on); hours, minutes and seconds are exact.
        const icaldurationtype duration = icalproperty_get_duration(durationProperty);
        // The sign is applied twice, to the day part through `nominal.is_neg` and to the exact
        // part by multiplication, since libical keeps the amounts unsigned beside a flag. A
        // negative total puts the end before the start and is refused below.
        const int sign = duration.is_neg ? -1 : 1;
        const int days = int(duration.weeks * 7 + duration.days);
        const double exact = double(duration.hours) * 3600 + duration.minutes * 60 + duration.seconds;
        icaldurationtype nominal = icaldurationtype_null_duration();
        nominal.days = unsigned(days);
        nominal.is_neg = duration.is_neg;
        // Days are added to the wall-clock value and the sum is resolved again in the start's
        // zone; seconds are added to the instant. With a duration of one day and two hours from
        // 09:00, across a night when clocks change, the day leads to 09:00 and the 7200 seconds to
        // 11:00. Adding 93600 seconds to the start would be an hour off.
        const Instant dayShifted = days == 0 ? startInstant : times.instant(startProperty, icaltime_add(start, nominal));
        endInstant = dayShifted + sign * exact;
    } else if (allDay) {
        // One day is added to the date before it is resolved, so the event ends where the next
        // date starts even when the day has 23 or 25 hours.
        endInstant = times.instant(startProperty, icaltime_add(start, icaldurationtype_from_int(86400)));
    }
    if (endInstant < startInstant)
        return std::nullopt;
    return Occurrence{.component = event, .start = startInstant, .end = endInstant, .allDay = allDay};
}

// None for a calendar address of another scheme, which callers take as "this person has no known
// mail address". Percent escapes are decoded; one broken escape refuses the whole address instead
// of leaving a half-decoded one.
std::optional<QString> emailAddress(const QString& calAddress)
{
    static const QString scheme = QStringLiteral("mailto:");
    if (!calAddress.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    if (!calAddress.contains(u'%'))
        return calAddress.mid(scheme.size());
    const QByteArray encoded = calAddress.mid(scheme.size()).toUtf8();
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.append(encoded[i]);
            continue;
        }
        // Both digits must lie inside the text, so a "%" with fewer than two characters after it
        // fails. For "%2B" the digits are 2 and 11, which make 43, the plus sign.
        const int high = i + 2 < encoded.size() ? hexDigit(uchar(encoded[i + 1])) : -1;
        const int low = i + 2 < encoded.size() ? hexDigit(uchar(encoded[i + 2])) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded.append(char(high * 16 + low));
        i += 2;
    }
    // The bytes are decoded together after the loop because one character may span several
    // escapes: "%C3%A9" is two bytes but the single letter "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString address = utf8(decoded);
    if (utf8.hasError())
        return std::nullopt;
    return address;
}

QStringList recurrenceRules(icalcomponent* event)
{
    QStringList rules;
    for (icalproperty* rule : properties(event, ICAL_RRULE_PROPERTY)) {
        // The `_r` form returns a buffer that the caller owns; it is copied into the list before
        // it is freed. The value comes without its property name, so "RRULE:" is put in front.
        char* value = icalproperty_get_value_as_string_r(rule);
        rules.append(QStringLiteral("RRULE:") + text(value));
        icalmemory_free_buffer(value);
    }
    return rules;
}

Attendee makeAttendee(icalproperty* attendee, int index, icalcomponent* event, const QSet<QString>& userAddresses)
{
    // Looking up the organizer moves the libical property position of `event`. A caller that walks
    // the attendees with `icalcomponent_get_next_property` has to collect them before it calls
    // this.
    return attendeeFrom(attendee, index, organizerOf(event), userAddresses);
}

// One text for each alarm that has a usable trigger, in the component's order. The occurrence is
// passed beside the event because an alarm may count from its end, so occurrences of different
// length can get different texts.
QStringList reminders(icalcomponent* event, const Occurrence& occurrence, ICalTimeResolver& times, const QLocale& locale)
{
    QStringList texts;
    for (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype value = icalproperty_get_trigger(trigger);
        // A trigger is either a moment or an offset; libical leaves the time null for an offset. A
        // moment is shown as a date, as it need not relate to this occurrence's start.
        if (!icaltime_is_null_time(value.time)) {
            const Instant at = times.instant(trigger, value.time);
            texts.append(alarmDateText(at, times.localZone(), locale));
            continue;
        }
        double offset = icaldurationtype_as_int(value.duration);
        icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
        // Offsets are brought to the start, negative meaning before it. An alarm 45 minutes before
        // the end of a 30-minute meeting is -2700 + 1800 = -900 seconds, so 15 minutes before the
        // start; one 10 minutes before the end comes to +1200 and is left out below.
        if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
            offset += occurrence.end - occurrence.start;
        if (offset > 0)
            continue;
        // Part of a minute is rounded up: 90 seconds before the start is shown as 2 minutes. An
        // alarm at the start itself gives 0.
        texts.append(ConferencePresentation::reminder(int(std::ceil(-offset / 60.0))));
    }
    return texts;
}

namespace {

// What names an occurrence: the component's UID, and the series' key with
// the occurrence's original start for a series or a detached occurrence.
struct Identity {
    QString uid;
    // The component's own rules, or those of its series when it has none.
    QStringList rules;
    // Account, calendar and UID joined by "|". It is filled for single events too, where it serves
    // as the whole event id.
    QString series;
    bool recurring = false;
};

Identity identityOf(const Occurrence& occurrence, const EventContext& context)
{
    Identity identity{.uid = text(icalcomponent_get_uid(occurrence.component)), .rules = recurrenceRules(occurrence.component)};
    // A detached occurrence has no RRULE of its own, so the rules its series handed over stand in;
    // without them it would not count as recurring. A series listed purely by RDATE has no rule at
    // all, hence the second test.
    if (identity.rules.isEmpty())
        identity.rules = occurrence.seriesRules;
    identity.recurring = !identity.rules.isEmpty()
        || icalcomponent_get_first_property(occurrence.component, ICAL_RDATE_PROPERTY);
    // Built at its exact size: one is kept for every event read.
    identity.series = context.accountID % u'|' % context.calendarID % u'|' % identity.uid;
    return identity;
}

// The original date keeps a moved occurrence's identity.
QString occurrenceID(const Identity& identity, const Occurrence& occurrence, ICalTimeResolver& times)
{
    icalproperty* recurrenceID = icalcomponent_get_first_property(occurrence.component, ICAL_RECURRENCEID_PROPERTY);
    // A single event needs no date in its id, so moving it to another time keeps the id.
    if (!identity.recurring && !recurrenceID)
        return identity.series;
    // The start is the last resort. The original date given with the occurrence comes first, then
    // the component's RECURRENCE-ID; using the start of a moved occurrence would change its id
    // with each move.
    Instant occurrenceDate = occurrence.start;
    if (occurrence.recurrenceID)
        occurrenceDate = *occurrence.recurrenceID;
    else if (recurrenceID)
        occurrenceDate = times.instant(recurrenceID, icalproperty_get_recurrenceid(recurrenceID));
    return identity.series + u'|' + Text::shortestDecimal(occurrenceDate.unixSeconds());
}

Event eventOf(const Occurrence& occurrence, const Identity& identity, const EventContext& context, ICalTimeResolver& times,
    const QLocale& locale, TextPool* texts)
{
    icalcomponent* event = occurrence.component;
    const QString& uid = identity.uid;
    const QStringList& rules = identity.rules;
    const bool recurring = identity.recurring;
    const QString& series = identity.series;
    const QString id = occurrenceID(identity, occurrence, times);

    const auto organizer = organizerOf(event);
    std::optional<QList<Attendee>> attendees;
    Attendance attendance = Attendance::unknown;
    if (const auto found = properties(event, ICAL_ATTENDEE_PROPERTY); !found.empty()) {
        attendees.emplace();
        attendees->reserve(found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            Attendee& attendee = attendees->emplace_back(attendeeFrom(found[i], int(i), organizer, context.userAddresses));
            // The pool is optional. With one, equal texts such as "participant-0" or a colleague's
            // name can be kept once for many events.
            if (texts) {
                attendee.id = texts->shared(attendee.id);
                attendee.name = texts->shared(attendee.name);
                attendee.email = texts->shared(attendee.email);
            }
        }
        // The user's own answer is that of the first guest with one of the user's addresses. It
        // stays unknown when the user is not among the guests or there are none.
        for (const auto& attendee : *attendees) {
            if (attendee.isCurrentUser == true) {
                attendance = attendee.attendance.value_or(Attendance::unknown);
                break;
            }
        }
    }

    const QString title = text(icalcomponent_get_summary(event));
    const QString location = text(icalcomponent_get_location(event));
    const auto description = eventDescription(event);
    std::optional<WebLink> url;
    if (icalproperty* urlProperty = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY))
        url = LinkResolver::parse(text(icalproperty_get_url(urlProperty)));
    auto links = LinkResolver::extract(url, {location, description.value_or(QString())});

    std::optional<QString> organizerEmail = organizer ? organizer->email : std::nullopt;
    if (texts)
        organizerEmail = texts->shared(organizerEmail);

    icalproperty* transparency = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY);
    // An event without TRANSP counts as busy, which is iCalendar's default. A calendar that does
    // not support availability overrides either result with unknown.
    const bool free = transparency && icalproperty_get_transp(transparency) == ICAL_TRANSP_TRANSPARENT;
    Availability availability = free ? Availability::free : Availability::busy;
    if (!context.supportsAvailability)
        availability = Availability::unknown;

    // `seriesID` needs a UID: without one, `series` would be just the account and calendar, and
    // unrelated recurring events would be grouped as one series.
    return Event{
        .id = id,
        .calendarID = context.calendarID,
        .title = title.isEmpty() ? QStringLiteral("Untitled event") : title,
        .start = occurrence.start,
        .end = occurrence.end,
        .allDay = occurrence.allDay,
        .cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED,
        .attendance = attendance,
        .category = Category::meeting,
        .availability = availability,
        .color = context.color,
        .location = location,
        .links = std::move(links.conference),
        .otherLinks = std::move(links.other),
        .demoJoinable = false,
        .attendees = std::move(attendees),
        .detail = description ? std::optional<QString>(detailPrefix(*description)) : std::nullopt,
        .dialIn = {},
        .reminders = reminders(event, occurrence, times, locale),
        .recurrenceWeeks = Event::recurrenceWeeksFromRules(rules.isEmpty() ? std::nullopt : std::optional(rules)),
        .seriesID = recurring && !uid.isEmpty() ? std::optional(series) : std::nullopt,
        .providerEventID = uid,
        .calendarUID = uid.isEmpty() ? std::nullopt : std::optional(uid),
        .organizerEmail = organizerEmail,
        .organizerIsCurrentUser = organizer ? std::optional(isCurrentUser(organizerEmail, context.userAddresses)) : std::nullopt,
        .attachments = std::vector<EventAttachment>{},
    };
}

} // namespace

Event makeEvent(const Occurrence& occurrence, const EventContext& context, ICalTimeResolver& times, const QLocale& locale,
    TextPool* texts)
{
    return eventOf(occurrence, identityOf(occurrence, context), context, times, locale, texts);
}

SeriesEvents::SeriesEvents(const EventContext& context, ICalTimeResolver& times, const QLocale& locale, TextPool* texts)
    : m_context(context), m_times(times), m_locale(locale), m_texts(texts)
{
}

Event SeriesEvents::make(const Occurrence& occurrence)
{
    // The cache is keyed by the component's address, not its UID, so a detached occurrence with
    // its own component gets its own entry. Components must stay alive and unchanged while this
    // object is used; a new component at a freed address would be given the old one's texts.
    auto made = m_made.find(occurrence.component);
    if (made == m_made.end()) {
        Identity identity = identityOf(occurrence, m_context);
        Event event = eventOf(occurrence, identity, m_context, m_times, m_locale, m_texts);
        m_made.emplace(occurrence.component,
            Made{.event = event, .series = std::move(identity.series), .recurring = identity.recurring});
        return event;
    }
    // Everything but the occurrence's own interval, identity and alarms is
    // the component's, so the copy shares its text with the first.
    const Made& first = made->second;
    Event event = first.event;
    // `occurrenceID` reads just these two fields of the identity, so the others are left empty. If
    // it comes to need another, `Made` has to keep that one too.
    event.id = occurrenceID(Identity{.series = first.series, .recurring = first.recurring}, occurrence, m_times);
    event.start = occurrence.start;
    event.end = occurrence.end;
    event.allDay = occurrence.allDay;
    QStringList reminders = EventKitMapping::reminders(occurrence.component, occurrence, m_times, m_locale);
    // The list is replaced just when it differs, so that occurrences with the same alarms go on
    // sharing the first one's list instead of each holding an equal copy.
    if (reminders != event.reminders)
        event.reminders = std::move(reminders);
    return event;
}

} // namespace tarnwick::EventKitMapping
