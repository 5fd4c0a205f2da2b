#pragma once

#include "DomainModel/Event.h"

#include <QString>

namespace tarnwick {

class AppModel;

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
QString label(AppModel& model, const Event& event, bool context, bool past);
// The calendar's title, or its id when the model knows no such calendar.
QString calendarTitle(AppModel& model, const QString& calendarID);
// The hint of the block's click.
QString hint(bool joinableNow);
QString attendanceWord(Attendance attendance);

} // namespace MeetingAccessibility

} // namespace tarnwick
