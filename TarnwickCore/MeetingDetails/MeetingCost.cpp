#include "MeetingDetails/MeetingCost.h"

#include "Support/Text.h"

#include <cmath>
#include <map>
#include <set>

namespace tarnwick {

namespace {

constexpr int highParticipants = 12;

const QLocale& usEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Between zero and two fraction digits, in the locale's digits and grouping.
QString upToTwoFractionDigits(const QLocale& locale, double value)
{
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (!text.contains(point))
        return text;
    const QString zero = locale.zeroDigit();
    while (text.endsWith(zero))
        text.chop(zero.size());
    if (text.endsWith(point))
        text.chop(point.size());
    return text;
}

QString usd(const QString& magnitude, bool negative)
{
    return (negative ? QStringLiteral("-$") : QStringLiteral("$")) + magnitude;
}

// Trimmed and lower-cased; blank gives none.
std::optional<QString> normalizedAddress(const std::optional<QString>& email)
{
    if (!email)
        return std::nullopt;
    QString address = Text::trimmed(*email).toLower();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }

bool declines(const Attendee& entry)
{
    return entry.response == InvitationResponse::declined || entry.attendance == Attendance::declined;
}

} // namespace

double MeetingCost::amount() const
{
    return hourlyRateUSD * (durationMinutes * participants / 60.0);
}

bool MeetingCost::isHigh() const
{
    return participants > highParticipants;
}

QString MeetingCost::formattedAmount() const
{
    return dollars(amount());
}

QString MeetingCost::formattedRate() const
{
    if (!std::isfinite(hourlyRateUSD))
        return QStringLiteral("USD");
    return usd(upToTwoFractionDigits(usEnglish(), std::fabs(hourlyRateUSD)), hourlyRateUSD < 0);
}

QString MeetingCost::explanation(const QLocale& locale) const
{
    QString text;
    if (usesCurrentGroupMembership)
        text += QStringLiteral("Based on current group membership; unavailable RSVPs are included. ");
    text += QString::number(participants) + QStringLiteral(" participants · ");
    text += upToTwoFractionDigits(locale, durationMinutes) + QStringLiteral(" scheduled minutes · ");
    text += formattedRate() + QStringLiteral(" per participant/hour. Actual costs may differ.");
    return text;
}

QString MeetingCost::dollars(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("USD");
    // Halves away from zero, so 2.5 is $3.
    const double whole = std::round(std::fabs(value));
    return usd(usEnglish().toString(whole, 'f', 0), value < 0 && whole != 0);
}

std::optional<MeetingCost> MeetingCost::estimate(const Event& event, const Settings& settings)
{
    return estimate(event, settings.meetingCostHourlyRateUSD, settings.meetingCostEnabled, settings.meetingCostMinimumParticipants);
}

std::optional<MeetingCost> MeetingCost::estimate(const Event& event, std::optional<double> hourlyRateUSD, bool enabled,
    qint64 minimumParticipants)
{
    // 1-5: a live, timed meeting with a length, a rate and guests.
    if (!enabled)
        return std::nullopt;
    if (event.allDay || event.cancelled || event.category != Category::meeting)
        return std::nullopt;
    const double seconds = event.end - event.start;
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    if (!hourlyRateUSD || !std::isfinite(*hourlyRateUSD) || *hourlyRateUSD <= 0)
        return std::nullopt;
    if (!event.attendees || event.attendees->empty())
        return std::nullopt;
    const auto& attendees = *event.attendees;

    // 6-7: groups count only with their members known.
    std::vector<const Attendee*> groups;
    for (const auto& attendee : attendees) {
        if (isSet(attendee.isGroup))
            groups.push_back(&attendee);
    }
    for (const Attendee* group : groups) {
        if (!group->members || group->membershipNote)
            return std::nullopt;
    }
    if (groups.empty() && isSet(event.responsesPartial))
        return std::nullopt;

    // 8: people listed directly, then group members (one level).
    std::vector<const Attendee*> entries;
    for (const auto& attendee : attendees) {
        if (!isSet(attendee.isGroup))
            entries.push_back(&attendee);
    }
    for (const Attendee* group : groups) {
        for (const auto& member : *group->members)
            entries.push_back(&member);
    }

    // 9: an id stands for one address at most.
    std::map<QString, std::set<QString>> addressesByID;
    for (const Attendee* entry : entries) {
        if (entry->id.isEmpty())
            continue;
        auto& addresses = addressesByID[entry->id];
        if (const auto address = normalizedAddress(entry->email))
            addresses.insert(*address);
        if (addresses.size() > 1)
            return std::nullopt;
    }

    // 10: the organizer and the user, by address where one is known.
    std::optional<QString> organizerKey = normalizedAddress(event.organizerEmail);
    if (!organizerKey) {
        for (const Attendee* entry : entries) {
            if (isSet(entry->organizer)) {
                if (auto address = normalizedAddress(entry->email)) {
                    organizerKey = address;
                    break;
                }
            }
        }
    }
    std::optional<QString> selfKey;
    for (const Attendee* entry : entries) {
        if (isSet(entry->isCurrentUser)) {
            if (auto address = normalizedAddress(entry->email)) {
                selfKey = address;
                break;
            }
        }
    }
    if (!selfKey && isSet(event.organizerIsCurrentUser))
        selfKey = organizerKey;

    // 11-12: one person per key; a declining entry or a resource removes the
    // whole person.
    std::map<QString, bool> attendsByPerson;
    for (const Attendee* entry : entries) {
        std::optional<QString> key = normalizedAddress(entry->email);
        if (!key && !entry->id.isEmpty()) {
            const auto found = addressesByID.find(entry->id);
            if (found != addressesByID.end() && found->second.size() == 1)
                key = *found->second.begin();
        }
        if (!key && isSet(entry->organizer))
            key = organizerKey.value_or(QStringLiteral("role:organizer"));
        else if (!key && isSet(entry->isCurrentUser))
            key = selfKey.value_or(QStringLiteral("role:self"));
        if (!key && !entry->id.isEmpty())
            key = QStringLiteral("id:") + entry->id;
        if (!key)
            return std::nullopt;
        const bool attends = !isSet(entry->isResource) && !declines(*entry);
        const auto [person, added] = attendsByPerson.try_emplace(*key, attends);
        if (!added)
            person->second = person->second && attends;
    }
    int participants = 0;
    for (const auto& [key, attends] : attendsByPerson)
        participants += attends ? 1 : 0;

    // 13: an organizer known only from the event still attends.
    if (const auto organizer = normalizedAddress(event.organizerEmail)) {
        bool listed = attendsByPerson.contains(*organizer);
        for (const Attendee* group : groups)
            listed = listed || normalizedAddress(group->email) == organizer;
        for (const Attendee* entry : entries)
            listed = listed || isSet(entry->organizer);
        bool userIsOrganizer = false;
        if (isSet(event.organizerIsCurrentUser)) {
            for (const Attendee* entry : entries)
                userIsOrganizer = userIsOrganizer || isSet(entry->isCurrentUser);
        }
        if (!listed && !userIsOrganizer)
            ++participants;
    }

    // 14-15. Too few people, or a cost beyond reach, is no estimate.
    if (participants < std::max<qint64>(minimumParticipants, 1))
        return std::nullopt;
    const double minutes = seconds / 60.0;
    if (!std::isfinite(minutes / 60.0 * participants * *hourlyRateUSD))
        return std::nullopt;

    return MeetingCost{
        .participants = participants,
        .durationMinutes = minutes,
        .hourlyRateUSD = *hourlyRateUSD,
        .usesCurrentGroupMembership = !groups.empty(),
    };
}

} // namespace tarnwick
