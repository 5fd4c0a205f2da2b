#pragma once

#include "SettingsViews/SettingsServices.h"

#include <QWidget>

#include <functional>

namespace tarnwick {

class AppModel;

// The welcome window's content: connect a calendar source, then choose the
// calendars of the timeline, with the assistant setup below. The step is
// not stored: it follows the model's access to the chosen source.
class FirstRunView final : public QWidget {
    Q_OBJECT

public:
    // `finish`: both footer buttons; the shell marks onboarding seen and
    // closes the window.
    FirstRunView(AppModel& model, const SettingsServices& services, std::function<void()> finish, QWidget* parent = nullptr);

    // Step 2 ("Choose calendars") is current.
    static bool calendarConnected(AppModel& model);

private:
    std::function<void()> m_finish;
};

} // namespace tarnwick
