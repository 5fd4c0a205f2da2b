#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/SettingsPageModel.h"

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

class CalendarBindings;
class CalendarFeatureState;
class MeetingContextController;
class NativeMeetingContextController;
class SettingsSwitch;

// On the meeting prep page: the "Local context" switch and, while it is on,
// what is saved for one calendar account: the controller's status line, the
// user's profile, the saved facts one by one, and the ways to clear the
// account or to reset store files that could not be opened.
class LocalContextSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    // `calendars` and `bindings` give the accounts to choose from; `controller`
    // keeps what is saved for them.
    LocalContextSection(SettingsPageModel model, const CalendarFeatureState& calendars, const CalendarBindings& bindings,
        MeetingContextController& controller, QWidget* parent = nullptr);

    void refresh() override;

    // The account bindings of the connected calendars, each with its title.
    static std::vector<std::pair<QString, QString>> accounts(
        const CalendarFeatureState& calendars, const CalendarBindings& bindings);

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

    SettingsPageModel m_model;
    const CalendarFeatureState& m_calendars;
    const CalendarBindings& m_bindings;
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
