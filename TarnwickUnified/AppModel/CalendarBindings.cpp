/*
 * Turns a calendar or an event into the key its preparation is filed under. An event is first
 * matched to its calendar, the calendar gives an account binding, and the classified domain is
 * then joined to that binding. Settings, calendars and revision are read through the `Sources`
 * functions at each call, so a key follows the current choices.
 */
#include "AppModel/CalendarBindings.h"

#include "MeetingBriefs/MeetingContextClassifier.h"

#include <QUuid>

namespace tarnwick {

CalendarBindings::CalendarBindings(Sources sources, Classifier classify)
    : m_sources(std::move(sources)),
      m_classify(classify ? std::move(classify) : Classifier(&MeetingContextClassifier::resolve)),
      m_unverifiedSession(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

std::optional<QString> CalendarBindings::contextBinding(const CalendarInfo& calendar) const
{
    return calendar.contextBinding(m_sources.settings().calendarSource);
}

MeetingContextClassification CalendarBindings::contextClassification(const CalendarInfo& calendar) const
{
    // Without an account the classifier is not asked at all.
    const auto account = contextBinding(calendar);
    if (!account)
        return MeetingContextClassification{.domain = MeetingContextDomain::unassigned, .automatic = true,
            .reason = QStringLiteral("Verified account identity unavailable")};
    const Settings& settings = m_sources.settings();
    return m_classify(calendar, settings.calendarSource, *account, settings);
}

std::optional<QString> CalendarBindings::calendarBinding(const CalendarInfo& calendar) const
{
    const auto account = contextBinding(calendar);
    if (!account)
        return std::nullopt;
    return domainBinding(contextClassification(calendar).domain, *account);
}

std::optional<QString> CalendarBindings::calendarBinding(const Event& event) const
{
    // An event whose calendar is not in the current list has no binding.
    for (const CalendarInfo& calendar : m_sources.calendars()) {
        if (calendar.id == event.calendarID)
            return calendarBinding(calendar);
    }
    return std::nullopt;
}

std::optional<QString> CalendarBindings::assignedCalendarBinding(const Event& event) const
{
    const auto binding = calendarBinding(event);
    // A known account alone is not enough: a key of the unassigned domain is dropped here, though
    // `calendarBinding` returns it.
    if (!binding || domainOfBinding(*binding) == MeetingContextDomain::unassigned)
        return std::nullopt;
    return binding;
}

QString CalendarBindings::preparationBinding(const Event& event) const
{
    if (auto binding = calendarBinding(event))
        return *binding;
    // At revision 3, calendar "c1" gives "unverified:<session>:3:c1". The id is filled in last, so
    // a percent sign in it is not taken for a place marker.
    return QStringLiteral("unverified:%1:%2:%3").arg(m_unverifiedSession).arg(m_sources.sourceRevision()).arg(event.calendarID);
}

} // namespace tarnwick
