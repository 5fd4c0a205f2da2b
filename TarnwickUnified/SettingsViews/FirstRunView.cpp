#include "SettingsViews/FirstRunView.h"

#include "AppModel/AppModel.h"

namespace tarnwick {

FirstRunView::FirstRunView(AppModel&, const SettingsServices&, std::function<void()> finish, QWidget* parent)
    : QWidget(parent), m_finish(std::move(finish))
{
}

bool FirstRunView::calendarConnected(AppModel& model)
{
    return model.calendarProvider().permission() == CalendarPermission::fullAccess;
}

} // namespace tarnwick
