#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {


// The Google source's block: connect, cancel a sign-in or disconnect, with
// the status, the load timings and where the credentials are kept. Used by
// the Calendars page and the welcome. It reads the Google source itself, not
// the active one, so it describes the account whatever the source; it
// updates in place whenever the model's calendar state changes.
class GoogleConnectionView final : public QWidget {
    Q_OBJECT

public:
    explicit GoogleConnectionView(CalendarPageModel calendars, QWidget* parent = nullptr);

private:
    void refresh();
    void showTimings(const std::vector<LoadTiming>& timings);
    void setTimingsExpanded(bool expanded);

    CalendarPageModel m_calendars;
    QPushButton* m_connect = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_disconnect = nullptr;
    QProgressBar* m_signingIn = nullptr;
    QProgressBar* m_loading = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_timingsToggle = nullptr;
    QWidget* m_timings = nullptr;
    QVBoxLayout* m_timingLines = nullptr;
    std::vector<QLabel*> m_timingLabels;
    QLabel* m_credentialNote = nullptr;
    // Asking the vault may cross the session bus: read when the block is
    // made and again whenever a sign-in ends.
    bool m_sessionOnly = false;
    bool m_wasConnecting = false;
};

} // namespace tarnwick
