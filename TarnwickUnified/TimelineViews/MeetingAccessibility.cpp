/*
 * Builds the spoken texts of a meeting block. label() joins the event's own fields with the texts
 * the caller has prepared, in a fixed order, and uses attendanceWord() for the reply;
 * calendarTitle() can supply the calendar name it expects.
 */
#include "TimelineViews/MeetingAccessibility.h"

namespace tarnwick::MeetingAccessibility {

QString attendanceWord(Attendance attendance)
{
    switch (attendance) {
    case Attendance::accepted: return QStringLiteral("accepted");
    case Attendance::pending: return QStringLiteral("pending");
    case Attendance::declined: return QStringLiteral("declined");
    case Attendance::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enum, which is then read as unknown.
    return QStringLiteral("unknown");
}

// The first calendar with the id wins.
QString calendarTitle(const std::vector<CalendarInfo>& calendars, const QString& calendarID)
{
    for (const CalendarInfo& info : calendars) {
        if (info.id == calendarID)
            return info.title;
    }
    return calendarID;
}

// A plain meeting reads "Standup · 09:00–09:15 · Work · accepted". An event that starts and ends
// at the same moment counts as a reminder, yet still gets both times.
QString label(const Event& event, bool context, bool past, const LabelTexts& texts)
{
    // Built in place: a crowded strip labels thousands of tiles a minute.
    const bool reminder = event.start == event.end;
    QString text;
    // The extra 160 characters cover the fixed words and separators, so the appends should seldom
    // need to grow the buffer.
    text.reserve(event.title.size() + texts.startText.size() + texts.endText.size() + texts.calendarTitle.size()
        + event.location.size() + texts.contextHelp.size() + 160);
    if (context)
        text += QLatin1StringView("Context: ");
    text += event.title;
    text += QStringLiteral(" · ");
    if (reminder)
        text += QStringLiteral("Reminder · ");
    text += texts.startText;
    text += QChar(0x2013);
    text += texts.endText;
    text += QStringLiteral(" · ");
    text += texts.calendarTitle;
    text += QStringLiteral(" · ");
    text += attendanceWord(event.attendance);
    if (!event.location.isEmpty()) {
        text += QStringLiteral(" · ");
        text += event.location;
    }
    // A line break with nothing after it would be read out as an empty line.
    if (texts.showContext && !texts.contextHelp.isEmpty()) {
        text += QChar(u'\n');
        text += texts.contextHelp;
    }
    if (past)
        text += reminder ? QLatin1StringView("; Reminder time passed") : QLatin1StringView("; Scheduled meeting ended");
    // A count of zero or less adds nothing.
    if (texts.additionalCount >= 1) {
        text += QLatin1StringView("; ");
        text += QString::number(texts.additionalCount);
        text += QLatin1StringView(" additional events in overlap group. Use the overlap chooser.");
    }
    return text;
}

QString hint(bool joinableNow)
{
    return joinableNow ? QStringLiteral("Click to open the conference; hold for half a second to show meeting details")
                       : QStringLiteral("Opens event details");
}

} // namespace tarnwick::MeetingAccessibility
