#pragma once

#include "AppModel/TaskScheduler.h"
#include "DomainModel/Event.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;

// Clicks, hovers and hiding on the timeline: whether a click joins, opens
// the preparation or selects, and the freeze that keeps the timeline still
// while the pointer works on it. The freeze ends only when the selection is
// cleared and the pointer has left the meetings.
class EventActivation final {
public:
    // How long a hover that left keeps the freeze, so a pointer that comes
    // back at once does not rebuild the timeline.
    static constexpr double hoverRelease = 0.2;

    EventActivation(AppModel& model, TaskScheduler& scheduler);
    EventActivation(const EventActivation&) = delete;
    EventActivation& operator=(const EventActivation&) = delete;

    std::optional<QCoro::Task<>> activateEvent(const QStringList& ids);
    std::optional<QCoro::Task<>> activate(const Event& event);
    bool canJoinNow(const Event& event);
    void select(const QStringList& ids);
    void clearSelection();
    void updateHover(const QStringList& ids);
    void hide(const QString& id);
    void cancelHoverRelease() { m_hoverTask.reset(); }

private:
    AppModel& m_model;
    TaskScheduler& m_scheduler;
    std::unique_ptr<ScheduledTask> m_hoverTask;
};

} // namespace tarnwick
