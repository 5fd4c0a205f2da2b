#include "AppModel/ModelLifecycle.h"

#include "AdaptiveStorage/AdaptiveSync.h"

#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AppModel/TimelineContextSummaries.h"
#include "AppModel/TimelineNavigation.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeatureControl.h"
#include "Briefs/MorningBriefControl.h"
#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/CameraPoll.h"
#include "AppModel/EventActivation.h"
#include "AppModel/PresentationTick.h"
#include "AppModel/TitleColorLookup.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QPointer>

#include <algorithm>
#include <tuple>
#include <functional>

namespace tarnwick {

namespace {

const QString updateFailedMessage
    = QStringLiteral("A recent edit could not be saved. Retry the edit before updating or quitting.");

} // namespace

// One preparation's result, for the callers that joined it while it ran.
struct ModelLifecycle::SharedOutcome {
    std::optional<bool> result;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<SharedOutcome> outcome;
        bool await_ready() const noexcept { return outcome->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { outcome->waiters.push_back(waiter); }
        bool await_resume() const { return *outcome->result; }
    };

    void finish(bool ok)
    {
        result = ok;
        for (auto waiter : std::exchange(waiters, {}))
            waiter.resume();
    }
};

ModelLifecycle::ModelLifecycle(AppModel& model, TaskScheduler& scheduler, Setup setup)
    : m_model(model),
      m_scheduler(scheduler),
      m_sources(std::move(setup.observers)),
      m_screenScale(setup.screenScale ? std::move(setup.screenScale) : std::function<double()>(&PresentationTick::screenScale)),
      m_interruptAssistantCalls(std::move(setup.interruptAssistantCalls))
{
}

ModelLifecycle::~ModelLifecycle()
{
    *m_alive = false;
}

// ---- Start ------------------------------------------------------------------------------

void ModelLifecycle::start()
{
    m_thread.check();
    AppModel& model = m_model;
    if (model.m_isStopped || model.m_refresh->backgroundStarted())
        return;
    model.refreshPipeline().refresh();
    // A 10 % tolerance lets the system batch the wake-ups; the tick decides
    // itself whether anything visible moved.
    m_tick = m_scheduler.scheduleRepeating(1.0, TimerTolerance::coarse, [this] { tick(); });
    model.morningShortcut().update();
    model.m_refresh->setBackgroundStarted(true);
    model.titleColors().refresh();
    if (!model.m_checkRun)
        model.preparationLifecycle().start();
    model.refreshPipeline().scheduleRefresh();
    model.m_camera->start();
    model.timelineContextSummaries().refresh();
    observe();
}

void ModelLifecycle::observe()
{
    // Several notifications in quick succession end in one read: the
    // deferred refresh is replaced by each newer request.
    const auto refreshSoon = [this] { m_model.refreshPipeline().scheduleDeferredRefresh(); };
    if (m_sources.calendarStore)
        m_tokens.push_back(m_sources.calendarStore->observe(refreshSoon));
    if (m_sources.clockSet)
        m_tokens.push_back(m_sources.clockSet->observe(refreshSoon));
    if (m_sources.timeZone) {
        m_tokens.push_back(m_sources.timeZone->observe([this] {
            m_model.systemTimeZoneChanged();
            m_model.refreshPipeline().scheduleDeferredRefresh();
        }));
    }
    if (m_sources.activation)
        m_tokens.push_back(m_sources.activation->observe(refreshSoon));

    if (!m_model.m_checkRun && m_sources.network)
        m_networkToken = m_sources.network->observe([this](bool online) { setPreparationEnvironment(std::nullopt, online); });

    if (m_sources.sleepWake) {
        m_tokens.push_back(m_sources.sleepWake->observe(
            [this] { setPreparationEnvironment(true, std::nullopt); },
            [this] {
                setPreparationEnvironment(false, std::nullopt);
                m_model.setPresentationDate(m_model.clock().now());
                m_model.morningShortcut().update();
                // Coalesces with the resume's read: a wake reads once.
                m_model.refreshPipeline().scheduleDeferredRefresh();
            }));
    }
}

// ---- Presentation tick ------------------------------------------------------------------

void ModelLifecycle::tick()
{
    m_thread.check();
    if (m_model.m_isStopped)
        return;
    advancePresentation(m_model.clock().now());
    m_model.navigation().resetIfInactive();
    m_model.morningShortcut().update();
}

void ModelLifecycle::advancePresentation(Instant now)
{
    m_thread.check();
    AppModel& model = m_model;
    PresentationClock& clock = *model.m_presentationClock;
    if (now == clock.currentDate())
        return;
    const Viewport shown = model.viewport();
    // Only the morning shortcut or a previewed day narrow the plot; the
    // common tick skips building the day summaries for that.
    const double plotWidth = model.morningShortcut().visible() || model.previewDay()
        ? model.timelineLayout().plotWidth()
        : std::max(model.widgetGeometry().widgetWidth() - 2 * model.widgetGeometry().timelineHorizontalInset(), 1.0);
    const bool follow = PresentationTick::displayMustFollow({
        .now = now,
        .shown = clock.displayedDate(),
        .scale = m_screenScale(),
        .plotWidth = plotWidth,
        .spanSeconds = shown.end - shown.start,
        .events = [&model] { return model.presentation().sharedTimelineEvents(); },
        .watched = [&model, now] {
            QSet<QString> ids(model.selected().begin(), model.selected().end());
            for (const QString& id : model.interactionState().hoverIDs())
                ids.insert(id);
            const std::vector<Event>& eligible = model.eligibleEvents();
            for (const Event& event : TimelineEngine::current(eligible, now))
                ids.insert(event.id);
            for (const Event& event : TimelineEngine::next(eligible, now))
                ids.insert(event.id);
            return ids;
        },
    });
    clock.advance(now, follow);
    Q_EMIT clock.changes();
    // Views that read the time from the model (the details' join button,
    // the status item's count) hear of a visible move as of any change.
    if (follow)
        Q_EMIT model.changes();
}

// ---- Preparation environment --------------------------------------------------------------

void ModelLifecycle::setPreparationEnvironment(std::optional<bool> sleeping, std::optional<bool> online)
{
    m_thread.check();
    AppModel& model = m_model;
    if (model.m_isStopped)
        return;
    if (sleeping)
        m_sleeping = *sleeping;
    if (online)
        m_online = *online;

    if (m_sleeping || !m_online) {
        m_recovery.reset();
        model.briefFeature().pauseForEnvironment();
        auto& morning = model.morning().feature();
        if (morning.busy())
            morning.cancelRefresh(true, std::nullopt, false);
        if (m_interruptAssistantCalls)
            m_interruptAssistantCalls();
        return;
    }

    auto& brief = model.briefFeature();
    if (!brief.environmentInterrupted())
        return;
    model.setPresentationDate(model.clock().now());
    model.refreshPipeline().scheduleDeferredRefresh();
    brief.resumeAfterEnvironment();
    startRecovery();
}

void ModelLifecycle::startRecovery()
{
    // The wait counts through sleep, so a machine that slept through most
    // of it resumes soon after waking.
    m_recovery = m_scheduler.scheduleThroughSleep(60, [this] {
        if (!recoveryMayGoOn())
            return;
        m_model.setPresentationDate(m_model.clock().now());
        recoveryWaitOver();
    });
}

bool ModelLifecycle::recoveryMayGoOn() const
{
    return !m_model.m_isStopped && m_online && !m_sleeping;
}

void ModelLifecycle::recoveryWaitOver()
{
    AppModel& model = m_model;
    auto& morning = model.morning().feature();
    auto& brief = model.briefFeature();
    // Let a running brief, agent or morning refresh settle before the
    // morning brief starts again.
    const bool othersBusy = brief.running() || model.assistantState().agentRunEventID().has_value() || morning.busy();
    if (morning.shouldResumeAfterInterruption() && othersBusy) {
        m_recovery = m_scheduler.scheduleThroughSleep(5, [this] {
            if (recoveryMayGoOn())
                recoveryWaitOver();
        });
        return;
    }
    if (morning.shouldResumeAfterInterruption()) {
        if (brief.automatic())
            morning.scheduleAutomaticRefresh();
        else
            morning.refresh(std::nullopt, 0);
    }
    brief.resumeInterrupted();
    m_recovery.reset();
}

// ---- Stop -----------------------------------------------------------------------------------

bool ModelLifecycle::stop()
{
    m_thread.check();
    endBackgroundWork();
    // No morning boundary fires into a stopped model.
    m_model.morningShortcut().cancelTimer();
    // Flushed already; a failure stays owed, so this reports it.
    return bool(m_model.settingsPersistence().flush());
}

void ModelLifecycle::endBackgroundWork()
{
    AppModel& model = m_model;
    m_networkToken.reset();
    m_recovery.reset();
    // The model's stop reports the outcome; a failed save stays owed.
    std::ignore = model.settingsPersistence().flush();
    // The greeting question ends with the model, stopped twice or not.
    model.preparationLifecycle().cancelMorningName();
    model.navigation().cancelDayZoom();
    if (model.m_isStopped)
        return;

    model.m_isStopped = true;
    model.titleColors().stop();
    if (!model.m_checkRun)
        model.briefFeature().stop();
    // Late results of a running read or preparation see other revisions and
    // drop themselves.
    model.preparationLifecycle().raiseRevision();
    model.raiseSourceRevision();
    model.m_refresh->raiseGeneration();
    if (model.m_settings.calendarSource == QLatin1String("google") && model.m_google) {
        model.m_google->cancelAuthorization();
        model.m_google->stop(false);
    }
    model.adaptiveLifecycle().raiseGeneration();
    model.agentLifecycle().cancelPreparation();
    model.adaptiveFeatures().stop();
    if (model.m_google)
        model.m_google->cancelProfileTask();
    model.m_refresh->setBackgroundStarted(false);
    model.calendarState().setIsRefreshing(false);

    model.m_camera->stop();
    m_tick.reset();
    model.m_refresh->stop();
    model.m_activation->cancelHoverRelease();
    model.messages().stop();
    model.m_connection->stop();
    model.m_permissionDiagnostics->stop();
    m_tokens.clear();
}

// ---- Update preparation ------------------------------------------------------------------------

QCoro::Task<bool> ModelLifecycle::prepareForUpdate()
{
    m_thread.check();
    if (m_updatePreparation) {
        // Named, not a temporary: GCC 12 destroys temporaries of a co_await
        // in a return statement twice.
        SharedOutcome::Awaiter joined{m_updatePreparation};
        const bool result = co_await joined;
        co_return result;
    }
    if (m_model.m_isStopped)
        co_return true;

    auto outcome = std::make_shared<SharedOutcome>();
    m_updatePreparation = outcome;
    const std::shared_ptr<bool> alive = m_alive;
    const bool ok = co_await runUpdatePreparation();
    if (*alive && m_updatePreparation == outcome)
        m_updatePreparation.reset();
    outcome->finish(ok);
    co_return ok;
}

QCoro::Task<bool> ModelLifecycle::runUpdatePreparation()
{
    const QPointer<AppModel> model(&m_model);
    const std::shared_ptr<bool> alive = m_alive;
    const std::function<bool()> gone = [&] { return !model || !*alive; };

    model->setIsPreparingForUpdate(true);
    // From here new edits are refused until the barrier resumes.
    const bool drained = co_await model->m_manualPersistence.drain();
    if (gone())
        co_return false;
    // Checked again below, after the features have written theirs.
    std::ignore = model->settingsPersistence().flush();

    const bool agentRunning = model->assistantState().agentRunEventID().has_value();
    model->preparationLifecycle().raiseRevision();
    model->preparationLifecycle().cancelMorningName();
    model->preparationState().setPrepBusy(false);
    if (agentRunning)
        model->agentLifecycle().cancelPreparation();

    auto& brief = model->briefFeature();
    brief.resetRunState();
    co_await model->morning().feature().suspendForTermination();
    if (gone())
        co_return false;
    co_await model->briefFeature().waitForRun();
    if (gone())
        co_return false;
    // The stopped greeting question writes nothing after the last save.
    auto naming = model->preparationLifecycle().morningNameEnded();
    co_await naming;
    if (gone())
        co_return false;
    // The title refinement's classification in flight ends before the last save.
    auto draining = model->titleColors().pauseAndDrain();
    co_await draining;
    if (gone())
        co_return false;
    co_await model->briefFeature().waitForConfiguration();
    if (gone())
        co_return false;

    // A settings save that fails now would lose the last edit on quit, so it
    // fails the preparation like a failed manual save.
    const bool settingsSaved = bool(model->settingsPersistence().flush());
    const bool ok = drained && model->m_manualPersistence.canFinish() && settingsSaved;
    if (!ok)
        model->messages().setAction(updateFailedMessage);
    model->setIsPreparingForUpdate(false);
    model->m_manualPersistence.resume();
    co_return ok;
}

} // namespace tarnwick
