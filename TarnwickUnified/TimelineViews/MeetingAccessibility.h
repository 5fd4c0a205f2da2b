#pragma once

#include "DomainModel/Event.h"

#include <QString>

namespace tarnwick {

class AppModel;

// What a screen reader says for one meeting block: its own title (not the
// displayed one, so a pending invitation's "? " is not read), its times, its
// calendar, the reply and the place, then whether it is over.
namespace MeetingAccessibility {

QString label(AppModel& model, const Event& event, bool context, bool past);
// The hint of the block's click.
QString hint(bool joinableNow);
QString attendanceWord(Attendance attendance);

} // namespace MeetingAccessibility

} // namespace tarnwick
