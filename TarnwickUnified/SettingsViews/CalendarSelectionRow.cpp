#include "SettingsViews/CalendarSelectionRow.h"

namespace tarnwick {

CalendarSelectionRow::CalendarSelectionRow(AppModel& model, CalendarInfo calendar, QWidget* parent)
    : QWidget(parent), m_model(model), m_calendar(std::move(calendar))
{
}

} // namespace tarnwick
