#include "MeetingBriefs/MeetingContextClassifier.h"

#include "MeetingBriefs/MeetingContextPolicy.h"

namespace tarnwick::MeetingContextClassifier {

QString calendarKey(const CalendarInfo& calendar, const QString& account)
{
    const QString text = QString::number(account.toUtf8().size()) + QLatin1Char(':') + account + calendar.id;
    return QStringLiteral("calendar-context-v1:") + MeetingContextPolicy::identifierText(text);
}

MeetingContextClassification resolve(const CalendarInfo& calendar, const QString& provider, const QString& account,
    const Settings& settings)
{
    // 1. A saved choice for this calendar.
    const auto choice = settings.meetingCalendarContextChoices.find(calendarKey(calendar, account));
    if (choice != settings.meetingCalendarContextChoices.end()) {
        if (const auto domain = domainOf(choice->second))
            return {.domain = *domain, .automatic = false, .reason = QStringLiteral("Saved calendar choice")};
        return automatic(calendar, provider);
    }
    // 2. A saved choice for the whole account.
    const auto accountChoice = settings.meetingContextDomains.find(account);
    if (accountChoice != settings.meetingContextDomains.end())
        return {.domain = accountChoice->second, .automatic = false, .reason = QStringLiteral("Saved account choice")};
    // 3. Detection.
    return automatic(calendar, provider);
}

MeetingContextClassification automatic(const CalendarInfo&, const QString&)
{
    return {.domain = MeetingContextDomain::unassigned, .automatic = true,
        .reason = QStringLiteral("Automatic classification unavailable")};
}

} // namespace tarnwick::MeetingContextClassifier
