#pragma once

#include "SettingsViews/SettingsServices.h"

#include <QWidget>

namespace tarnwick {

class AppModel;

// The Calendars page: the source, its connection and the calendars grouped into selected and hidden.
class CalendarsPage final : public QWidget {
    Q_OBJECT

public:
    explicit CalendarsPage(AppModel& model, const SettingsServices& services, QWidget* parent = nullptr);
};

} // namespace tarnwick
