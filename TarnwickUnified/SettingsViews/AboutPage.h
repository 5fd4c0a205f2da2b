#pragma once

#include "SettingsViews/SettingsServices.h"

#include <QWidget>

namespace tarnwick {

class AppModel;

// The About page: version, updates, author and privacy, with the legal sheet.
class AboutPage final : public QWidget {
    Q_OBJECT

public:
    explicit AboutPage(AppModel& model, const SettingsServices& services, QWidget* parent = nullptr);
};

} // namespace tarnwick
