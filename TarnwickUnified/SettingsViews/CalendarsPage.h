#pragma once

#include "DomainModel/CalendarInfo.h"
#include "SettingsViews/SettingsPageModel.h"
#include "SettingsViews/SettingsServices.h"

#include <QWidget>

#include <map>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

class CalendarListView;
class GoogleConnectionView;
class SettingsGroup;

// The Calendars page: the source, its connection and the calendars grouped into selected and hidden.
// It shows the model as it is on each change and keeps only its widgets; each
// group is a list that makes rows only for the calendars in sight.
class CalendarsPage final : public QWidget {
    Q_OBJECT

public:
    CalendarsPage(SettingsPageModel model, CalendarPageModel calendars, const SettingsServices& services, QWidget* parent = nullptr);

private:
    void refresh();
    void refreshSourceBox(const QString& permission);
    void refreshCalendars(const QString& permission);
    void chooseSource(int index);

    SettingsPageModel m_model;
    CalendarPageModel m_calendars;
    std::optional<OnlineAccountsSettings> m_onlineAccounts;

    SettingsGroup* m_sourceBox = nullptr;
    QComboBox* m_sourcePicker = nullptr;
    GoogleConnectionView* m_google = nullptr; // made when the Google source is first shown
    QWidget* m_desktopDetails = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_checkAccess = nullptr;
    QLabel* m_readState = nullptr;
    QLabel* m_unreachable = nullptr;
    QWidget* m_refreshRow = nullptr;
    QPushButton* m_refresh = nullptr;
    QProgressBar* m_refreshing = nullptr;
    QLabel* m_refreshNote = nullptr;

    SettingsGroup* m_selected = nullptr;
    SettingsGroup* m_hidden = nullptr;
    // What the groups were last made from.
    std::optional<std::vector<CalendarInfo>> m_groupedCalendars;
    CalendarRoles m_groupedRoles;
    // Each group's calendars, rows made for those in sight.
    CalendarListView* m_selectedList = nullptr;
    CalendarListView* m_hiddenList = nullptr;

    QLabel* m_footer = nullptr;
    QWidget* m_noCalendars = nullptr;
};

} // namespace tarnwick
