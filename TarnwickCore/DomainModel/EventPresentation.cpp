#include "DomainModel/EventPresentation.h"

#include "Support/Text.h"

#include <QSet>

#include <algorithm>
#include <string_view>

namespace tarnwick::EventPresentation {

namespace {

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

bool titleColorsRefined(const Settings& settings)
{
    return settings.calendarSource == QLatin1String("google") && settings.useEventColors;
}

Event apply(Event event, const Settings& settings, const std::vector<CalendarInfo>& calendars)
{
    applyTo(event, settings, calendars);
    return event;
}

void applyTo(Event& event, const Settings& settings, const std::vector<CalendarInfo>& calendars)
{
    Presenter(settings, calendars).applyTo(event);
}

Presenter::Presenter(const Settings& settings, const std::vector<CalendarInfo>& calendars)
{
    for (const QString& address : settings.confirmedMailingListEmails)
        m_mailingLists.insert(Text::lowerPosix(Text::trimmed(address)));
    if (settings.rulesEnabled) {
        for (const QString& line : settings.contextRules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString keyword = trimmedSpacesAndTabs(line);
            if (!keyword.isEmpty())
                m_keywords << keyword;
        }
    }

    // Every calendar the settings or the calendars name; any other keeps
    // its events as they are.
    for (const auto& [id, role] : settings.roles)
        entry(id).role = role;
    if (!settings.useEventColors) {
        for (const CalendarInfo& calendar : calendars) {
            // The first calendar listed under an id gives the colour.
            Calendar& treatment = entry(calendar.id);
            if (!treatment.color)
                treatment.color = calendar.color;
        }
    }
    if (!titleColorsRefined(settings)) {
        for (const auto& [id, colour] : settings.colorOverrides) {
            if (!colour.isEmpty())
                entry(id).color = colour;
        }
    }
}

namespace {

// Any strict order serves the search: length first, then the UTF-16 units,
// compared inline, as most ids differ in length or early on.
bool presenterIDBefore(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    const QStringView left(a), right(b);
    return std::u16string_view(left.utf16(), std::size_t(left.size()))
        < std::u16string_view(right.utf16(), std::size_t(right.size()));
}

template <class Entries>
auto presenterFind(Entries& entries, const QString& calendarID)
{
    return std::lower_bound(entries.begin(), entries.end(), calendarID,
        [](const auto& entry, const QString& id) { return presenterIDBefore(entry.first, id); });
}

} // namespace

Presenter::Calendar& Presenter::entry(const QString& calendarID)
{
    const auto found = presenterFind(m_calendars, calendarID);
    if (found != m_calendars.end() && found->first == calendarID)
        return found->second;
    return m_calendars.insert(found, {calendarID, Calendar{}})->second;
}

const Presenter::Calendar& Presenter::calendar(const QString& calendarID) const
{
    const auto found = presenterFind(m_calendars, calendarID);
    return found != m_calendars.end() && found->first == calendarID ? found->second : m_unnamed;
}

void Presenter::applyTo(Event& event, const Calendar& calendar) const
{
    if (event.attendees && !m_mailingLists.isEmpty()) {
        for (Attendee& attendee : *event.attendees) {
            if (attendee.email && m_mailingLists.contains(Text::lowerPosix(Text::trimmed(*attendee.email))))
                attendee.isGroup = true;
        }
    }

    if (calendar.role == CalendarRole::context)
        event.category = Category::context;
    if (calendar.color)
        event.color = *calendar.color;

    for (const QString& keyword : m_keywords) {
        if (event.title.contains(keyword, Qt::CaseInsensitive)) {
            event.category = Category::context;
            break;
        }
    }
}

} // namespace tarnwick::EventPresentation
