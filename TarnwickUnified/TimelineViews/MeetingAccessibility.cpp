#include "TimelineViews/MeetingAccessibility.h"

#include "AppShell/AppModel.h"

namespace tarnwick::MeetingAccessibility {

QString attendanceWord(Attendance attendance)
{
    switch (attendance) {
    case Attendance::accepted: return QStringLiteral("accepted");
    case Attendance::pending: return QStringLiteral("pending");
    case Attendance::declined: return QStringLiteral("declined");
    case Attendance::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

QString label(AppModel& model, const Event& event, bool context, bool past)
{
    const bool reminder = event.start == event.end;
    QString text;
    if (context)
        text += QStringLiteral("Context: ");
    text += event.title + QStringLiteral(" · ");
    if (reminder)
        text += QStringLiteral("Reminder · ");
    text += model.timeText(event.start, true) + QStringLiteral("\u2013") + model.timeText(event.end, true);
    QString calendar = event.calendarID;
    for (const CalendarInfo& info : model.calendars()) {
        if (info.id == event.calendarID) {
            calendar = info.title;
            break;
        }
    }
    text += QStringLiteral(" · ") + calendar + QStringLiteral(" · ") + attendanceWord(event.attendance);
    if (!event.location.isEmpty())
        text += QStringLiteral(" · ") + event.location;
    if (past)
        text += reminder ? QStringLiteral("; Reminder time passed") : QStringLiteral("; Scheduled meeting ended");
    return text;
}

QString hint(bool joinableNow)
{
    return joinableNow ? QStringLiteral("Click to open the conference; hold for half a second to show meeting details")
                       : QStringLiteral("Opens event details");
}

} // namespace tarnwick::MeetingAccessibility
