#pragma once

#include "Platform/SystemObservers.h"
#include "AppModel/TaskScheduler.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// The app model's background life: the start that begins every timer and
// observer once, the one-second presentation tick, the preparation
// environment (asleep or awake, online or offline) with the recovery that
// resumes interrupted preparation, the stop that undoes it all, and the
// preparation for an update or quit that makes every edit durable first.
// The model owns it; every entry checks that it runs on the model's thread.
class ModelLifecycle final {
public:
    struct Setup {
        SystemObservers observers;
        // The largest device-pixel ratio of the screens now; the tick asks it.
        std::function<double()> screenScale;
        // Ends every assistant call in flight as interrupted.
        std::function<void()> interruptAssistantCalls;
    };

    ModelLifecycle(AppModel& model, TaskScheduler& scheduler, Setup setup);
    ~ModelLifecycle();
    ModelLifecycle(const ModelLifecycle&) = delete;
    ModelLifecycle& operator=(const ModelLifecycle&) = delete;

    // Begins the background work once: the first read, the tick, the timers,
    // the preparation and the observers. Nothing after a stop.
    void start();
    // Ends all background work for good and writes a pending settings
    // change: false when it could not be saved (the failure stays in
    // `settingsSaveFailure`). Later calls only flush again.
    bool stop();
    // Runs once a second while started.
    void tick();
    // Moves the presented time to `now`; the views redraw only when
    // something visible changed.
    void advancePresentation(Instant now);
    // An absent value leaves that part unchanged.
    void setPreparationEnvironment(std::optional<bool> sleeping, std::optional<bool> online);
    // True when every edit submitted before it and the settings were saved;
    // false with the action message. Concurrent callers share one preparation.
    QCoro::Task<bool> prepareForUpdate();

    bool tickArmed() const { return m_tick && m_tick->isPending(); }
    bool preparationSleeping() const { return m_sleeping; }
    bool preparationOnline() const { return m_online; }
    bool recoveryPending() const { return bool(m_recovery); }
    std::size_t observationCount() const { return m_tokens.size(); }
    bool networkObserved() const { return bool(m_networkToken); }

private:
    struct SharedOutcome;

    void observe();
    void endBackgroundWork();
    void startRecovery();
    void recoveryWaitOver();
    bool recoveryMayGoOn() const;
    QCoro::Task<bool> runUpdatePreparation();

    ThreadAffinity m_thread;
    AppModel& m_model;
    TaskScheduler& m_scheduler;
    SystemObservers m_sources;
    std::function<double()> m_screenScale;
    std::function<void()> m_interruptAssistantCalls;

    std::unique_ptr<ScheduledTask> m_tick;
    std::vector<std::unique_ptr<ObservationToken>> m_tokens;
    std::unique_ptr<ObservationToken> m_networkToken;
    bool m_sleeping = false;
    bool m_online = true;
    std::unique_ptr<ScheduledTask> m_recovery;
    std::shared_ptr<SharedOutcome> m_updatePreparation;
    // Cleared when this object goes, so a suspended preparation ends quietly.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
