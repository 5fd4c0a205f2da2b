#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class UpdateController;

// The updates section of the settings: the controller's caption, and while
// updates are available the two automatic switches and the check button,
// which turns into the retry of a paused installation. Follows the
// controller's changes; the controller outlives the view.
class UpdateSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateSettingsView(UpdateController& updates, QWidget* parent = nullptr);

    // The check button's title and whether it can be pressed; the tray menu
    // item follows the same rule.
    static QString checkTitle(bool installationPaused);
    static bool checkEnabled(bool canCheck, bool installationPaused) { return canCheck || installationPaused; }

    QLabel* statusLabel() { return m_status; }
    QCheckBox* automaticChecksToggle() { return m_checks; }
    QCheckBox* automaticDownloadsToggle() { return m_downloads; }
    QPushButton* checkButton() { return m_check; }

private:
    void refresh();

    UpdateController& m_updates;
    QLabel* m_status;
    QCheckBox* m_checks;
    QCheckBox* m_downloads;
    QPushButton* m_check;
};

} // namespace tarnwick
