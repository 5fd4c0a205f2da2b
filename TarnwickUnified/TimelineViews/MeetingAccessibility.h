#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"

#include <QString>

#include <vector>

namespace tarnwick {

// What a screen reader says for one meeting block: its own title (not the
// displayed one, so a pending invitation's "? " is not read), its times, its
// calendar, the reply and the place, then whether it is over.
namespace MeetingAccessibility {

// The texts of the label that come from the model, and what follows the
// place: the context caption on its own line (only when there is one) and
// the count of the other meetings of an overlap stack.
struct LabelTexts {
    QString calendarTitle;
    QString startText; // dated
    QString endText;
    bool showContext = false;
    QString contextHelp;
    int additionalCount = 0;
};

QString label(const Event& event, bool context, bool past, const LabelTexts& texts);
// The calendar's title, or its id when `calendars` has no such calendar.
QString calendarTitle(const std::vector<CalendarInfo>& calendars, const QString& calendarID);
// The hint of the block's click.
QString hint(bool joinableNow);
QString attendanceWord(Attendance attendance);

} // namespace MeetingAccessibility

} // namespace tarnwick
