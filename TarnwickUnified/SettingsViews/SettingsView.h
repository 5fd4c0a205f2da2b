#pragma once

#include "DomainModel/Settings.h"
#include "SettingsViews/SettingsPage.h"
#include "SettingsViews/SettingsPageModel.h"
#include "SettingsViews/SettingsServices.h"
#include "SettingsViews/WidgetPage.h"

#include <QWidget>

#include <map>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace tarnwick {

class AppModel;
class LaunchAtLogin;
class SettingsSidebar;

// The settings window's content: the sidebar of pages on the left, the
// shown page under its title and subtitle on the right. Pages are made when
// first shown and kept, each following the model itself.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // What the window reads and makes its own pages from.
    struct Model {
        SettingsPageModel page;
        CalendarPageModel calendars;
        WidgetPage::Model widget;
        LaunchAtLogin& launchAtLogin;

        static Model of(AppModel& model);
    };

    SettingsView(Model model, SettingsServices services, SettingsPage page, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Every move between pages goes through here: sidebar rows, back and
    // sub-page buttons, the features' own navigation, and the shell.
    void selectPage(SettingsPage page);
    SettingsPage page() const { return m_page; }

    SettingsSidebar& sidebar() { return *m_sidebar; }
    QString headerTitle() const;
    QString headerSubtitle() const;
    // The content of a page; null until it was first shown.
    QWidget* pageContent(SettingsPage page) const;

    QSize minimumSizeHint() const override { return {660, 520}; }

private:
    QWidget* makePage(SettingsPage page);
    std::unique_ptr<QWidget> makeContent(SettingsPage page);
    // The timeline is read again with the new choice of calendars: the
    // Google source reads only the calendars chosen.
    void settingsChanged();

    Model m_model;
    SettingsServices m_services;
    SettingsPage m_page;
    SettingsSidebar* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QStackedWidget* m_pages = nullptr;
    std::map<SettingsPage, QWidget*> m_made; // the scroll area of each page made
    CalendarRoles m_roles;
};

} // namespace tarnwick
