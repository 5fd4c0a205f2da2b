#include "DomainModel/EventPresentation.h"

#include "Support/Text.h"

#include <QSet>

#include <algorithm>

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
        m_calendars[id].role = role;
    if (!settings.useEventColors) {
        for (const CalendarInfo& calendar : calendars) {
            // The first calendar listed under an id gives the colour.
            Calendar& treatment = m_calendars[calendar.id];
            if (!treatment.color)
                treatment.color = calendar.color;
        }
    }
    if (!titleColorsRefined(settings)) {
        for (const auto& [id, colour] : settings.colorOverrides) {
            if (!colour.isEmpty())
                m_calendars[id].color = colour;
        }
    }
}

const Presenter::Calendar& Presenter::calendar(const QString& calendarID) const
{
    const auto found = m_calendars.constFind(calendarID);
    return found == m_calendars.constEnd() ? m_unnamed : *found;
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
