#pragma once

#include <QWidget>

namespace tarnwick {

class AppModel;

// The General page: launch at login, the assistant switch and the meeting cost inputs.
class GeneralPage final : public QWidget {
    Q_OBJECT

public:
    explicit GeneralPage(AppModel& model, QWidget* parent = nullptr);
};

} // namespace tarnwick
