#pragma once

#include "SettingsViews/SettingsServices.h"

#include <QWidget>

namespace tarnwick {

class AppModel;

// The Widget page (`widget`) and its sub-page (`widgetAppearance`): how far
// ahead the timeline looks, what meeting blocks say, width, display; and
// the details width, ruler, morning shortcut, block style and hover look.
class WidgetPage final : public QWidget {
    Q_OBJECT

public:
    WidgetPage(AppModel& model, const SettingsServices& services, SettingsPage page, SettingsServices::Navigate navigate,
        QWidget* parent = nullptr);
};

} // namespace tarnwick
