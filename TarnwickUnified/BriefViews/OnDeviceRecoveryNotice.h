#pragma once

// Usage: the failure notice makes one for a failure that names an on-device
// case, feeds it with `setState` whenever the feature changes, and connects
// `recheckRequested`, `troubleshootRequested` and `dismissRequested`.

#include "OnDevice/OnDeviceRecovery.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace tarnwick {

class BriefChromeButton;
class BriefUnderlinedButton;

// What to do when the on-device model could not prepare a meeting. Nothing
// can be opened on this desktop to set the model up, so unlike the notice's
// other cases there is no settings button: only checking again, reading the
// troubleshooting sheet and dismissing.
class OnDeviceRecoveryNotice final : public QWidget {
    Q_OBJECT

public:
    struct State {
        std::optional<QString> retention; // absent: no previous brief was kept
        bool calendarOnly = false;        // a calendar-only preparation is shown below
        bool checking = false;            // an availability check runs now
        bool recheckDisabled = false;
        bool operator==(const State&) const = default;
    };

    explicit OnDeviceRecoveryNotice(OnDeviceRecovery recovery, QWidget* parent = nullptr);

    OnDeviceRecovery recovery() const { return m_recovery; }
    const State& state() const { return m_state; }
    void setState(const State& state);

    // "Checking…" while a check runs, else "Check again".
    static QString checkTitle(bool checking);

Q_SIGNALS:
    void recheckRequested();
    void troubleshootRequested();
    void dismissRequested();

private:
    OnDeviceRecovery m_recovery;
    State m_state;
    QLabel* m_retention = nullptr;
    BriefChromeButton* m_check = nullptr; // none when retrying cannot help
    BriefUnderlinedButton* m_calendarOnly = nullptr;
};

} // namespace tarnwick
