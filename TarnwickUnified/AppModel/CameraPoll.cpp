/*
 * Each tick takes one camera sample and passes it with the eligible events to the gate. It settles
 * a notice that is already up before it may raise a new one from the events the gate returned. The
 * last activity, the notice flag and the start of continuous use carry over between ticks, while
 * settings, events and selection are read from the model each time.
 */
#include "AppModel/CameraPoll.h"
#include "AppModel/TimelineNavigation.h"

#include "AppModel/AppModel.h"

#include <algorithm>

namespace tarnwick {

// A null source becomes a fixed one reporting unavailable, so sample() can call m_source
// unchecked.
CameraPoll::CameraPoll(AppModel& model, TaskScheduler& scheduler, std::unique_ptr<CameraActivitySource> source)
    : m_model(model),
      m_scheduler(scheduler),
      m_source(source ? std::move(source) : std::make_unique<FixedCameraActivitySource>(CameraActivity::unavailable))
{
}

// The old timer goes first, so a restart that returns early leaves none armed.
void CameraPoll::start()
{
    AppModel& model = m_model;
    m_timer.reset();
    m_gate = CameraMeetingGate();
    m_noticeActiveSince.reset();
    if (!model.settings().cameraPopover) {
        setActivity(CameraActivity::unavailable);
        if (m_notice && model.windowHooks().dismissDetails)
            model.windowHooks().dismissDetails();
    }
    if (!model.backgroundStarted() || !model.settings().cameraPopover)
        return;
    m_timer = m_scheduler.scheduleRepeating(interval, TimerTolerance::coarse, [this] { poll(); });
}

// Every write is announced through the model's `changes`, as its own
// properties are.
void CameraPoll::setActivity(CameraActivity value)
{
    m_thread.check();
    m_activity = value;
    Q_EMIT m_model.changes();
}

void CameraPoll::setNotice(bool value)
{
    m_thread.check();
    m_notice = value;
    Q_EMIT m_model.changes();
}

CameraActivity CameraPoll::sample()
{
    const CameraActivity activity = m_source->currentActivity();
    setActivity(activity);
    return activity;
}

void CameraPoll::poll()
{
    AppModel& model = m_model;
    if (model.isStopped() || !model.settings().cameraPopover)
        return;
    const CameraActivity activity = sample();
    const std::vector<Event> surfaced = m_gate.update(activity, model.eligibleEvents(), model.currentDate());

    if (m_notice) {
        const Instant now = model.currentDate();
        if (activity != CameraActivity::active)
            m_noticeActiveSince.reset();
        else if (!m_noticeActiveSince || *m_noticeActiveSince > now)
            m_noticeActiveSince = now;
        // With the notice raised at 10:00:00 and each sample active, the 10:02:00 tick ends it. A
        // sample that is not active, or a clock set back before the stored start, begins the count
        // anew.
        if (activity == CameraActivity::active && now - *m_noticeActiveSince >= noticeLimit) {
            model.navigation().returnToCurrentDay();
            return;
        }
        const auto& eligible = model.eligibleEvents();
        const auto applies = std::find_if(eligible.begin(), eligible.end(), [&](const Event& event) {
            return model.selected().contains(event.id) && !event.allDay && event.category == Category::meeting
                && event.start <= now && event.end > now;
        });
        // An unavailable sample does not dismiss by itself; only an inactive one does, or a
        // selection without a meeting running now. A meeting ending exactly now no longer counts.
        if ((applies == eligible.end() || activity == CameraActivity::inactive) && model.windowHooks().dismissDetails)
            model.windowHooks().dismissDetails();
    }

    if (surfaced.empty() || !model.selected().isEmpty() || !model.visible())
        return;
    const Instant now = model.currentDate();
    model.m_interactionNow = now;
    model.setInteractionEvents(model.presentation().sharedPresentedEvents()); // raises the render revision
    model.setFrozenViewport(model.viewport());
    QStringList ids;
    for (const Event& event : surfaced)
        ids.append(event.id);
    model.setSelected(ids);
    // The flag and start time are written after the selection, since a changed selection is what
    // ends a notice.
    setNotice(true);
    m_noticeActiveSince = now;
    if (model.windowHooks().openPassiveDetails)
        model.windowHooks().openPassiveDetails();
}

// The sample taken here bypasses the gate, so asking surfaces no meeting. Unavailable counts as
// not in use.
bool CameraPoll::cameraInUse()
{
    // A check run must not probe the machine's cameras; an in-memory source
    // is still asked.
    const bool probes = !dynamic_cast<FixedCameraActivitySource*>(m_source.get());
    if (!(m_model.checkRun() && probes))
        sample();
    return m_activity == CameraActivity::active;
}

} // namespace tarnwick
