#pragma once

#include "Briefs/BriefFeature.h"
#include "Support/Instant.h"
#include "TimelineViews/DisplayOptions.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace tarnwick {

class BriefChromeButton;
class Clock;
class BriefLoadingIndicator;
class BriefLoadingText;
class BriefRemainingTime;

// The status row of one meeting while its brief is prepared ("Preparing your
// brief…", the current step, the finished steps with when each ended, the
// time left and Cancel) or while it waits in the queue ("Preparation
// queued", why it waits, Cancel queued). Neither: the row is empty and
// takes no space, so callers place it unconditionally.
//
//   auto* progress = new BriefPreparationProgress(feature, model.clock(), event.id, body);
//   progress->setDisplayOptions(display);
//
// It follows the feature's change signals only; the remaining-time label
// inside it is the one piece that redraws every second. The running and
// queued rows are named "brief-preparing-status" and "brief-queued-status".
class BriefPreparationProgress final : public QWidget {
    Q_OBJECT

public:
    enum class State { none, running, queued };

    inline static const QString preparingTitle = QStringLiteral("Preparing your brief…");
    inline static const QString preparingRowName = QStringLiteral("brief-preparing-status");
    inline static const QString queuedRowName = QStringLiteral("brief-queued-status");

    // `clock` tells the remaining time; it outlives the row.
    BriefPreparationProgress(BriefFeature& feature, const Clock& clock, QString eventID, QWidget* parent = nullptr);

    const QString& eventID() const { return m_eventID; }
    State state() const { return m_state; }
    void setDisplayOptions(const DisplayOptions& options);

    // What the row shows now, for the reading view and tests.
    QString currentStepText() const;
    QStringList stepLinesShown() const;
    QString queuedText() const;
    BriefRemainingTime& remainingTime() const { return *m_remaining; }

    static State state(const std::optional<QString>& running, const QString& eventID, std::optional<int> queuePosition);
    // "Checking providers…" before the first step.
    static QString currentStep(const QString& progress);
    // "1m 5s · Reading the calendar", oldest first: the time from the start
    // to each step's end (0 for a step dated before the start). None without
    // a start.
    static QStringList stepLines(const std::optional<Instant>& startedAt, const std::vector<BriefProgressStep>& steps);
    // Why a queued meeting waits, storage first.
    static QString queuedLine(bool diskPaused, int position, bool anotherRunning);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // The step texts follow the row's palette in the secondary style.
    void applySecondaryInk();
    QWidget* buildRunningRow();
    QWidget* buildQueuedRow();

    BriefFeature& m_feature;
    const Clock& m_clock;
    QString m_eventID;
    State m_state = State::none;
    DisplayOptions m_display;

    QWidget* m_runningRow = nullptr;
    BriefLoadingIndicator* m_indicator = nullptr;
    BriefLoadingText* m_title = nullptr;
    BriefRemainingTime* m_remaining = nullptr;
    QLabel* m_step = nullptr;
    QLabel* m_steps = nullptr;

    QWidget* m_queuedRow = nullptr;
    QLabel* m_queuedReason = nullptr;
};

} // namespace tarnwick
