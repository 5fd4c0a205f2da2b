#pragma once

#include "DomainModel/CalendarInfo.h"

#include <QWidget>

namespace tarnwick {

class AppModel;

// The one-line editor of one calendar: shown or not, Meetings or Context,
// its colour and a reset of it. Used by the Calendars page and the welcome.
class CalendarSelectionRow final : public QWidget {
    Q_OBJECT

public:
    CalendarSelectionRow(AppModel& model, CalendarInfo calendar, QWidget* parent = nullptr);

    const CalendarInfo& calendar() const { return m_calendar; }

private:
    AppModel& m_model;
    CalendarInfo m_calendar;
};

} // namespace tarnwick
