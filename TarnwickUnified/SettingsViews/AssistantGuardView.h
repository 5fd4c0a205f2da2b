#pragma once

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "Support/Instant.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace tarnwick {

// The state of the one assistant call guard: pause and resume every call,
// and, in its full form, the run limits of the command-line agents.
//
// The view keeps the guard's last snapshot and the limits being edited; the
// guard owns and stores the policy. While shown it reads the guard every two
// seconds; a hidden view reads nothing.
class AssistantGuardView final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // None, or `isFixture`: nothing is ever read from or asked of a guard.
        std::shared_ptr<LiveAssistantCallGuard> guard;
        bool isFixture = false;
        bool showsLimits = false;
        std::optional<LiveAssistantCallGuard::Snapshot> initialSnapshot;
        std::function<Instant()> now = Instant::now;
    };

    static constexpr std::chrono::milliseconds pollInterval{2000};

    explicit AssistantGuardView(Options options, QWidget* parent = nullptr);

    // Paused, or a pool stopped after repeated failures: the button resumes.
    bool isStopped() const;
    const LiveAssistantCallGuard::Snapshot& state() const { return m_state; }
    // The message of the last failed pause, resume or save; none after a success.
    const std::optional<QString>& error() const { return m_error; }
    // The user changed a limit and has not saved it yet: refreshes keep the
    // steppers as they are.
    bool editingLimits() const { return m_editingLimits; }

    // Reads the guard and draws; nothing is read in fixture mode.
    void refresh();
    // Resumes when stopped, else pauses; then reads the guard again.
    void togglePause();
    // Stores the steppers' limits; then reads the guard again.
    void saveLimits();

    QPushButton& pauseButton() { return *m_pause; }
    QLabel& title() { return *m_title; }
    QLabel& activeCount() { return *m_active; }
    QLabel& blockLine() { return *m_block; }
    QLabel& nextRunLine() { return *m_nextRun; }
    QLabel& noBlockLine() { return *m_noBlock; }
    QLabel& countsLine() { return *m_counts; }
    QLabel& errorLine() { return *m_errorLine; }
    const QTimer& pollTimer() const { return m_poll; }
    // Full form only; none in the compact form.
    QSpinBox* tenMinutesStepper() { return m_tenMinutes; }
    QSpinBox* hourStepper() { return m_hour; }
    QSpinBox* dayStepper() { return m_day; }
    QPushButton* saveButton() { return m_save; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A guard that may be read and asked: none in fixture mode.
    LiveAssistantCallGuard* readableGuard() const;
    QSpinBox* limitStepper(const QString& prefix, int maximum, QWidget* parent);
    void render();

    Options m_options;
    LiveAssistantCallGuard::Snapshot m_state;
    std::optional<QString> m_error;
    bool m_editingLimits = false;
    QTimer m_poll;

    QLabel* m_title = nullptr;
    QLabel* m_active = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_block = nullptr;
    QLabel* m_nextRun = nullptr;
    QLabel* m_noBlock = nullptr;
    QLabel* m_counts = nullptr;
    QSpinBox* m_tenMinutes = nullptr;
    QSpinBox* m_hour = nullptr;
    QSpinBox* m_day = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_errorLine = nullptr;
};

} // namespace tarnwick
