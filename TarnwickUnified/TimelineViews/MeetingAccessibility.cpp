#include "TimelineViews/MeetingAccessibility.h"

#include "AppModel/AppModel.h"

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

QString calendarTitle(AppModel& model, const QString& calendarID)
{
    for (const CalendarInfo& info : model.calendars()) {
        if (info.id == calendarID)
            return info.title;
    }
    return calendarID;
}

QString label(const Event& event, bool context, bool past, const LabelTexts& texts)
{
    const bool reminder = event.start == event.end;
    QString text;
    if (context)
        text += QStringLiteral("Context: ");
    text += event.title + QStringLiteral(" · ");
    if (reminder)
        text += QStringLiteral("Reminder · ");
    text += texts.startText + QStringLiteral("\u2013") + texts.endText;
    text += QStringLiteral(" · ") + texts.calendarTitle + QStringLiteral(" · ") + attendanceWord(event.attendance);
    if (!event.location.isEmpty())
        text += QStringLiteral(" · ") + event.location;
    // A line break with nothing after it would be read out as an empty line.
    if (texts.showContext && !texts.contextHelp.isEmpty())
        text += QStringLiteral("\n") + texts.contextHelp;
    if (past)
        text += reminder ? QStringLiteral("; Reminder time passed") : QStringLiteral("; Scheduled meeting ended");
    if (texts.additionalCount >= 1) {
        text += QStringLiteral("; ") + QString::number(texts.additionalCount)
            + QStringLiteral(" additional events in overlap group. Use the overlap chooser.");
    }
    return text;
}

QString label(AppModel& model, const Event& event, bool context, bool past)
{
    return label(event, context, past,
        {.calendarTitle = calendarTitle(model, event.calendarID),
            .startText = model.timeText(event.start, true),
            .endText = model.timeText(event.end, true)});
}

QString hint(bool joinableNow)
{
    return joinableNow ? QStringLiteral("Click to open the conference; hold for half a second to show meeting details")
                       : QStringLiteral("Opens event details");
}

} // namespace tarnwick::MeetingAccessibility
