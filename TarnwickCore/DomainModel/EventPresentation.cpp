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
    QSet<QString> lists;
    for (const QString& address : settings.confirmedMailingListEmails)
        lists.insert(Text::lowerPosix(Text::trimmed(address)));
    if (event.attendees) {
        for (Attendee& attendee : *event.attendees) {
            if (attendee.email && lists.contains(Text::lowerPosix(Text::trimmed(*attendee.email))))
                attendee.isGroup = true;
        }
    }

    const auto role = settings.roles.find(event.calendarID);
    if (role != settings.roles.end() && role->second == CalendarRole::context)
        event.category = Category::context;

    if (!settings.useEventColors) {
        const auto calendar = std::find_if(calendars.begin(), calendars.end(),
            [&](const CalendarInfo& c) { return c.id == event.calendarID; });
        if (calendar != calendars.end())
            event.color = calendar->color;
    }

    if (!titleColorsRefined(settings)) {
        const auto colour = settings.colorOverrides.find(event.calendarID);
        if (colour != settings.colorOverrides.end() && !colour->second.isEmpty())
            event.color = colour->second;
    }

    if (settings.rulesEnabled) {
        for (const QString& line : settings.contextRules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString keyword = trimmedSpacesAndTabs(line);
            if (!keyword.isEmpty() && event.title.contains(keyword, Qt::CaseInsensitive)) {
                event.category = Category::context;
                break;
            }
        }
    }
}

} // namespace tarnwick::EventPresentation
