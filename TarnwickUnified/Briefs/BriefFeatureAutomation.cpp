#include "Briefs/BriefFeature.h"

#include "MeetingBriefs/BriefStartText.h"
#include "Briefs/MorningBriefControl.h"
#include "Support/LocalTime.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::chrono::milliseconds automationIntervalOn{60'000};
constexpr std::chrono::milliseconds automationIntervalOff{900'000};
// A wake-up reloads the saved briefs once they are this old.
constexpr double automationReconcileAge = 900;
constexpr double automationQuietAfterWake = 60;
constexpr double automationUserPause = 7200;

const QString environmentPausedMessage
    = QStringLiteral("Preparation paused while asleep or offline. It will retry when connected.");

} // namespace

Instant BriefFeature::wallTime() const
{
    return m_injections.wallClock ? m_injections.wallClock() : Instant::now();
}

void BriefFeature::scheduleTimer()
{
    m_thread.check();
    // 1.-2. Only a started feature keeps a timer.
    m_automationTimer.stop();
    if (!m_started)
        return;
    // 3. One shot, re-armed after each firing; coarse, as the wake-ups need
    // no precision.
    m_automationTimer.setSingleShot(true);
    m_automationTimer.setTimerType(Qt::CoarseTimer);
    m_automationTimer.setInterval(m_configuration.automatic ? automationIntervalOn : automationIntervalOff);
    m_automationTimer.start();
}

std::optional<std::chrono::milliseconds> BriefFeature::automationInterval() const
{
    if (!m_automationTimer.isActive())
        return std::nullopt;
    return m_automationTimer.intervalAsDuration();
}

void BriefFeature::handleAutomationTimer()
{
    m_thread.check();
    // The next firing is one whole interval after this one ends; a pass that
    // ended the feature's start leaves the timer disarmed.
    const QPointer<BriefFeature> self(this);
    automationTick(currentTime());
    if (self)
        scheduleTimer();
}

void BriefFeature::automationTick(Instant now)
{
    m_thread.check();
    // 1. Started, with a running model.
    if (!m_started)
        return;
    if (const auto host = model(); !host || host->isStopped())
        return;
    // 2. Assistants installed or removed meanwhile.
    discoverAssistants(now);
    // 3. A reload every 15 minutes, or when the clock went back; a pass otherwise.
    if (!m_lastReconciliation || now - *m_lastReconciliation >= automationReconcileAge || now < *m_lastReconciliation) {
        reconcile();
    } else {
        runAutomation();
        // A meeting that has begun hands its place among the next three to
        // the one after it, whose reminder may be due before the next
        // reload: it is read now when the last load did not read it.
        if (m_configuration.notifications) {
            const std::vector<Event> ahead = reminderCandidates();
            const bool unread = std::ranges::any_of(ahead, [this](const Event& event) {
                return !m_contentState.documents().contains(event.id) && !m_contentState.rawFiles().contains(event.id);
            });
            if (unread)
                reconcile();
            else
                updateReminders();
        }
    }
}

void BriefFeature::runAutomation()
{
    m_thread.check();
    // 1. The morning brief decides on its own refresh first.
    if (const auto host = model())
        host->morningFeature().refreshIfDue();
    // 2. Retries whose rate limit has ended.
    runRateLimitRecovery();
    // 3. Automatic preparation allowed.
    const auto host = model();
    if (!host || !canPrepareAutomatically())
        return;
    // 4. The morning brief's next automatic refresh.
    host->morningFeature().scheduleAutomaticRefresh();
    // 5. The settings' preparation switch.
    if (!host->settings().preparationEnabled())
        return;
    // 6. Requests a sleep or a lost network interrupted.
    resumeInterrupted();
    // 7. The due meetings, over the saved briefs that exist in the folder.
    std::map<QString, BriefDocument> saved;
    for (const auto& [id, document] : m_contentState.documents()) {
        if (m_persisted.contains(id))
            saved.emplace(id, document);
    }
    const std::vector<BriefSchedule::Due> due = m_schedule.due(host->eligibleEvents(), saved, host->currentDate(),
        host->timeZone(), m_configuration, host->lowBattery());
    // 8. Each queued with its reason, no writer named. The admissions share
    // one choice of the next meetings while nothing it rests on moves.
    CandidateChoice candidates;
    for (const BriefSchedule::Due& next : due)
        admitPreparation(next.event, next.reason, std::nullopt, candidates);
    // 9. The head, if nothing runs.
    beginPreparation();
}

bool BriefFeature::canPrepareAutomatically() const
{
    m_thread.check();
    const auto host = model();
    if (!host)
        return false;
    if (m_environmentInterrupted || host->isPreparingForUpdate())
        return false;
    // Nothing of the user's meetings goes out before the welcome is answered.
    if (host->welcomePending())
        return false;
    if (!m_configuration.automatic || !m_configuration.enabled)
        return false;
    if (!host->settings().assistantPreparationEnabled())
        return false;
    if (m_diskPaused)
        return false;
    if (!host->hasCalendarAccess())
        return false;
    if (m_pausedUntil && *m_pausedUntil > host->currentDate())
        return false;
    if (m_quietUntil && *m_quietUntil > wallTime())
        return false;
    return true;
}

void BriefFeature::pauseForEnvironment()
{
    m_thread.check();
    // 1. Once per pause.
    if (m_environmentInterrupted)
        return;
    m_environmentInterrupted = true;
    // 2. The queue, the running request, then what an earlier pause kept;
    // each meeting once, in that order.
    std::vector<PreparationRequest> resume = m_queue;
    if (m_running && m_runningRequest)
        resume.push_back(*m_runningRequest);
    resume.insert(resume.end(), m_interruptedEvents.begin(), m_interruptedEvents.end());
    std::vector<PreparationRequest> unique;
    for (PreparationRequest& request : resume) {
        if (std::ranges::none_of(unique, [&](const PreparationRequest& kept) { return kept.event.id == request.event.id; }))
            unique.push_back(std::move(request));
    }
    // 3. The run and the queue go.
    resetRunState();
    // 4.-5. Kept for the resume, and said.
    m_interruptedEvents = std::move(unique);
    if (!m_interruptedEvents.empty())
        setMessage(environmentPausedMessage);
}

void BriefFeature::resumeAfterEnvironment()
{
    m_thread.check();
    m_environmentInterrupted = false;
    if (m_message == environmentPausedMessage)
        setMessage(QString());
    // A minute of quiet while the network settles.
    m_quietUntil = wallTime() + automationQuietAfterWake;
    reconcile();
}

void BriefFeature::resumeInterrupted()
{
    m_thread.check();
    // 1. Preparation may run.
    const auto host = model();
    if (m_environmentInterrupted || !host || host->isStopped() || !m_configuration.enabled
        || !host->settings().preparationEnabled())
        return;
    // 2. Still quiet after the wake: the requests wait.
    if (m_quietUntil && *m_quietUntil > wallTime())
        return;
    // 3.-4. Each again while its meeting is unchanged and not over.
    const std::vector<PreparationRequest> taken = std::exchange(m_interruptedEvents, {});
    for (const PreparationRequest& request : taken) {
        const auto current = model();
        if (!current)
            return;
        const std::vector<Event>& eligible = current->eligibleEvents();
        const bool unchanged = std::ranges::find(eligible, request.event) != eligible.end();
        if (unchanged && request.event.end > current->currentDate())
            requestPreparation(request.event, request.reason, request.writer);
    }
}

void BriefFeature::pauseAutomaticPreparation()
{
    m_thread.check();
    const auto host = model();
    setPausedUntil(host ? std::optional(host->currentDate() + automationUserPause) : std::nullopt);
    resetRunState();
}

QString BriefFeature::startText(const Event& event) const
{
    m_thread.check();
    const auto host = model();
    return BriefStartText::text(event, host ? host->currentDate() : Instant::now(),
        host ? host->timeZone() : QTimeZone::systemTimeZone(), QLocale::system());
}

bool BriefFeature::isToday(Instant date) const
{
    m_thread.check();
    const auto host = model();
    if (!host)
        return false;
    return LocalTime::dateOf(date, host->timeZone()) == LocalTime::dateOf(host->currentDate(), host->timeZone());
}

} // namespace tarnwick
