#pragma once

#include "SettingsViews/SettingsPageModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace tarnwick {

class LaunchAtLogin;
class SettingsSwitch;

// The General page: launch at login, the assistant switch and the meeting cost inputs.
class GeneralPage final : public QWidget {
    Q_OBJECT

public:
    GeneralPage(SettingsPageModel model, LaunchAtLogin& launchAtLogin, QWidget* parent = nullptr);

    // The hourly rate as its field shows it: the locale's digits, zero to two
    // fraction digits.
    static QString rateText(double rate);

    SettingsSwitch& launchAtLoginSwitch() { return *m_launch; }
    QLabel& loginMessageLabel() { return *m_loginMessage; }
    SettingsSwitch& assistantSwitch() { return *m_assistant; }
    SettingsSwitch& costSwitch() { return *m_cost; }
    QWidget& costRows() { return *m_costRows; }
    QSpinBox& participantsStepper() { return *m_participants; }
    QLineEdit& rateField() { return *m_rate; }

protected:
    // The login entry may have changed outside the program since the page was last seen.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void commitRate();

    SettingsPageModel m_model;
    LaunchAtLogin& m_launchAtLogin;
    SettingsSwitch* m_launch;
    QLabel* m_loginMessage;
    SettingsSwitch* m_assistant;
    SettingsSwitch* m_cost;
    QWidget* m_costRows;
    QSpinBox* m_participants;
    QLineEdit* m_rate;
};

} // namespace tarnwick
