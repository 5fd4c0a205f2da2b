#pragma once

#include "SettingsViews/BriefSettingsSection.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tarnwick {

class AppModel;
class NativeMeetingContextController;
class SettingsSwitch;

// On the meeting prep page: the "Local context" switch and, while it is on,
// what is saved for one calendar account: the controller's status line, the
// user's profile, the saved facts one by one, and the ways to clear the
// account or to reset store files that could not be opened.
class LocalContextSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    LocalContextSection(AppModel& model, QWidget* parent = nullptr);

    void refresh() override;

    // The account bindings of the connected calendars, each with its title.
    static std::vector<std::pair<QString, QString>> accounts(const AppModel& model);

private:
    void setEnabled(bool on);
    void chooseAccount(int index);
    void saveProfile();
    void removeFact(const QUuid& id);
    void clearAccount();
    void resetStore();
    // `anotherAccount`: the controller holds another binding than last shown.
    void rebuildFacts(bool anotherAccount);
    void showProfile(bool anotherAccount);

    AppModel& m_model;
    QPointer<NativeMeetingContextController> m_controller;
    SettingsSwitch* m_enable = nullptr;
    QWidget* m_rows = nullptr;
    QComboBox* m_account = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_role = nullptr;
    QLineEdit* m_organization = nullptr;
    QPlainTextEdit* m_responsibilities = nullptr;
    QPlainTextEdit* m_preference = nullptr;
    QPushButton* m_saveProfile = nullptr;
    QWidget* m_facts = nullptr;
    QVBoxLayout* m_factRows = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_reset = nullptr;
    // What the form and the list were last filled from.
    std::vector<std::pair<QString, QString>> m_shownAccounts;
    QString m_shownBinding;
    QUuid m_shownProfile;
    std::vector<QUuid> m_shownFacts;
};

} // namespace tarnwick
