#pragma once

#include "SettingsViews/BriefSettingsServices.h"

#include <QWidget>

namespace tarnwick {

class AppModel;
class BriefFeature;

// The welcome window's assistant step: the preferred assistant, sharing and
// automatic preparation edited as a draft, applied together.
class WelcomeAssistantView final : public QWidget {
    Q_OBJECT

public:
    WelcomeAssistantView(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services,
        QWidget* parent = nullptr);
};

} // namespace tarnwick
