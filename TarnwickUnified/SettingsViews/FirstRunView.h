#pragma once

#include "DomainModel/CalendarInfo.h"
#include "SettingsViews/SettingsPageModel.h"
#include "SettingsViews/SettingsServices.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnwick {

class CalendarListView;

// The welcome window's content: connect a calendar source, then choose the
// calendars of the timeline, with the assistant setup below. The step is
// not stored: it follows the model's access to the chosen source.
class FirstRunView final : public QWidget {
    Q_OBJECT

public:
    // `finish`: both footer buttons; the shell marks onboarding seen and
    // closes the window.
    FirstRunView(SettingsPageModel model, CalendarPageModel calendars, const SettingsServices& services,
        std::function<void()> finish, QWidget* parent = nullptr);
    ~FirstRunView() override;

    // Step 2 ("Choose calendars") is current.
    static bool calendarConnected(const CalendarPageModel& calendars);

    // Sets every text, visibility and enabled state from the model; the
    // calendar rows are remade only when the ordered calendars change.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader(QVBoxLayout& root);
    void buildStepIndicator(QVBoxLayout& root);
    QWidget* buildBody();
    void buildFooter(QVBoxLayout& root);
    QWidget* buildDesktopBlock(QWidget* parent);
    void refreshStepIndicator(bool connected);
    void refreshDesktopBlock(bool connected);
    void refreshCalendarList(bool connected);

    SettingsPageModel m_model;
    CalendarPageModel m_calendars;
    SettingsServices m_services;
    std::function<void()> m_finish;

    QLabel* m_connectSymbol = nullptr;
    QLabel* m_connectStep = nullptr;
    QLabel* m_chooseSymbol = nullptr;
    QLabel* m_chooseStep = nullptr;
    QWidget* m_stepIndicator = nullptr;
    std::optional<bool> m_shownStep; // none: not drawn yet

    QLabel* m_title = nullptr;
    QLabel* m_resizeHint = nullptr;
    QLabel* m_statusMenuHint = nullptr;
    QButtonGroup* m_sourceGroup = nullptr;
    QWidget* m_sourcePicker = nullptr;
    QWidget* m_googleBlock = nullptr;
    QWidget* m_desktopBlock = nullptr;
    QWidget* m_waitingRow = nullptr;
    QWidget* m_connectedRow = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_connectButton = nullptr;
    QLabel* m_accessHint = nullptr;
    QLabel* m_readState = nullptr;

    QWidget* m_refreshingRow = nullptr;
    QLabel* m_refreshingText = nullptr;
    QWidget* m_noCalendars = nullptr;
    CalendarListView* m_calendarList = nullptr;
    std::vector<CalendarInfo> m_read; // as the model last gave them
    QLabel* m_meetingsNote = nullptr;

    QPushButton* m_finishButton = nullptr;
};

} // namespace tarnwick
