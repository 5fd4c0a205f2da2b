#include "AppModel/ModelMorningBoundaryHost.h"

#include "Briefs/MorningBriefControl.h"
#include "AppModel/AppModel.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/MorningShortcutModel.h"

#include <algorithm>

namespace tarnwick {

bool ModelMorningBoundaryHost::briefBusy() const { return m_model.morning().feature().busy(); }

bool ModelMorningBoundaryHost::unreadBriefReady(Instant now, const QTimeZone& zone) const
{
    return m_model.morning().feature().unreadBriefReady(now, zone);
}

Instant ModelMorningBoundaryHost::meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const
{
    return m_shortcut.meetingBoundary(now, zone, cutoffMinutes);
}

void ModelMorningBoundaryHost::storeSettings(const Settings& settings) { m_model.setSettings(settings); }

void ModelMorningBoundaryHost::armTimer(Instant fireDate)
{
    m_fireDate = fireDate;
    const double delay = std::max(0.0, fireDate - m_model.clock().now());
    // Dropping the task cancels it, so a model that is gone is never called.
    m_timer = m_scheduler.schedule(delay, TimerTolerance::precise, [&shortcut = m_shortcut] {
        // The evaluation may replace this very task, so nothing of it is
        // read afterwards.
        shortcut.timerFired();
    });
}

void ModelMorningBoundaryHost::cancelTimer()
{
    m_timer.reset();
    m_fireDate.reset();
}

} // namespace tarnwick
