#pragma once

#include "AppModel/TaskScheduler.h"
#include "MeetingJoin/CameraActivitySource.h"
#include "MeetingJoin/CameraMeetingGate.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;

// Samples the camera every 2 s while the camera notice is on: when the camera
// goes on during a meeting the model surfaces that meeting (selects it, holds
// the timeline still and opens its details passively), and the notice ends
// when the meeting no longer applies, the camera goes off, or after 120 s of
// continuous use. It also tells the join paths whether the camera is busy.
class CameraPoll final {
public:
    static constexpr double interval = 2.0;
    static constexpr double noticeLimit = 120.0;

    CameraPoll(AppModel& model, TaskScheduler& scheduler, std::unique_ptr<CameraActivitySource> source);
    CameraPoll(const CameraPoll&) = delete;
    CameraPoll& operator=(const CameraPoll&) = delete;

    // Restarts the poll from a clean gate; arms nothing before the model's
    // background start or while the notice setting is off.
    void start();
    void stop() { m_timer.reset(); }
    void poll();
    // The camera is active now; a check run with a probing source answers
    // the last sample instead of probing again.
    bool cameraInUse();
    // The notice ended (a selection changed or was cleared).
    void noticeEnded() { m_noticeActiveSince.reset(); }

    // What the camera did at the last sample.
    CameraActivity activity() const { return m_activity; }
    // The meeting the camera went on in is surfaced.
    bool notice() const { return m_notice; }
    void setNotice(bool value);

    bool timerArmed() const { return m_timer && m_timer->isPending(); }
    const CameraMeetingGate& gate() const { return m_gate; }

private:
    CameraActivity sample();
    void setActivity(CameraActivity value);

    ThreadAffinity m_thread;
    AppModel& m_model;
    TaskScheduler& m_scheduler;
    std::unique_ptr<CameraActivitySource> m_source;
    std::unique_ptr<ScheduledTask> m_timer;
    std::optional<Instant> m_noticeActiveSince;
    CameraMeetingGate m_gate;
    CameraActivity m_activity = CameraActivity::unavailable;
    bool m_notice = false;
};

} // namespace tarnwick
