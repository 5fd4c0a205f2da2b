#pragma once

#include "AppModel/TaskScheduler.h"
#include "TimelinePresentation/MorningBoundary.h"

#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;
class MorningShortcutModel;

// The morning evaluation's view of the app model: the morning feature's busy
// and unread state, today's brief events, the settings setter (which saves
// and runs the change handling) and a one-shot boundary timer on the model's
// scheduler, whose firing re-reads the clock and evaluates again.
class ModelMorningBoundaryHost final : public MorningBoundaryHost {
public:
    ModelMorningBoundaryHost(AppModel& model, MorningShortcutModel& shortcut, TaskScheduler& scheduler)
        : m_model(model), m_shortcut(shortcut), m_scheduler(scheduler)
    {
    }
    ModelMorningBoundaryHost(const ModelMorningBoundaryHost&) = delete;
    ModelMorningBoundaryHost& operator=(const ModelMorningBoundaryHost&) = delete;

    bool briefBusy() const override;
    bool unreadBriefReady(Instant now, const QTimeZone& zone) const override;
    Instant meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const override;
    void storeSettings(const Settings& settings) override;

    // None once the timer fired or was cancelled.
    std::optional<Instant> timerFireDate() const override
    {
        return m_timer && m_timer->isPending() ? m_fireDate : std::nullopt;
    }
    void armTimer(Instant fireDate) override;
    void cancelTimer() override;

private:
    AppModel& m_model;
    MorningShortcutModel& m_shortcut;
    TaskScheduler& m_scheduler;
    std::unique_ptr<ScheduledTask> m_timer;
    std::optional<Instant> m_fireDate;
};

} // namespace tarnwick
