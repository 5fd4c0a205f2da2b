#pragma once

#include "Briefs/AgentPrepAlerts.h"
#include "Briefs/FeatureTask.h"
#include "Briefs/MeetingPrepError.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/ThreadAffinity.h"

#include <QSet>
#include <QString>

#include <map>
#include <memory>

namespace tarnwick {

class AgentFeatureState;
class AgentPrepHost;

// The agent preparation of the prep panel as the model runs it: the run
// generation, the keys under which briefs were made and the background
// batch's attempts. What the panel shows lives in the agent slice; a cancel
// also raises the adaptive generation, because adaptive runs go through the
// agent.
class AgentLifecycle final {
public:
    AgentLifecycle(AgentFeatureState& state, AgentPrepHost& host) : m_state(state), m_host(host) {}
    ~AgentLifecycle();
    AgentLifecycle(const AgentLifecycle&) = delete;
    AgentLifecycle& operator=(const AgentLifecycle&) = delete;

    qint64 generation() const { return m_generation; }
    const std::map<QString, QString>& runKeys() const { return m_runKeys; }
    const QSet<QString>& backgroundAttempts() const { return m_backgroundAttempts; }

    inline static const QString cancelledStage = QStringLiteral("Preparation cancelled");

    // The saved profiles, read once per launch: each must pass the context
    // check again before it may prepare.
    void loadProfilesIfNeeded();
    // Keeps `profile` as its assistant's one profile; a changed profile
    // under the same id resets every agent result and the consent first.
    void saveProfile(ContextProfile profile);
    // The profile of the assistant chosen in the settings.
    std::optional<ContextProfile> selectedProfile() const;
    const std::optional<QString>& consentFingerprint() const { return m_consentFingerprint; }

    // How questions are put to the user; none: every question is declined.
    void setAlerts(std::shared_ptr<AgentPrepAlerts> alerts) { m_alerts = std::move(alerts); }
    // The window layer's questions and save dialog; none before it installs them.
    AgentPrepAlerts* alerts() const { return m_alerts.get(); }

    // Admits a request to prepare `event` with the chosen profile's agent and
    // starts its run: only a meeting as the calendar has it now, with a
    // profile checked since launch; the user is asked before a running
    // preparation of another meeting is replaced and before meeting data
    // first goes to a profile. A background request asks nothing and leaves
    // the panel alone. With an adaptive `plan` the agent researches under it,
    // the panel keeps its adaptive content, and the brief becomes the
    // meeting's adaptive preparation as well.
    void prepareWithAgent(const Event& event, bool refresh, bool background,
                          std::optional<CompiledPrepPlan> plan = std::nullopt);
    bool isRunning() const { return m_task.has_value(); }
    // Puts another feature's task in the run's slot, so that it runs alone
    // and a cancel or reset stops it as it stops a run.
    void holdTask(FeatureTask task);
    // Empties the slot when it still holds `task`.
    void releaseTask(const FeatureTask& task);
    // The run in progress, to await its end.
    const std::optional<FeatureTask>& runTask() const { return m_task; }
    bool runIsBackground() const { return m_runIsBackground; }

    inline static const QString backgroundRefusedStage =
        QStringLiteral("Complete context checking and one consented preparation before enabling background prep.");

    // Prepares the next two upcoming meetings, one at a time, when the
    // switch is on and the user consented to the profile in this launch.
    void scheduleBackgroundPreparation();
    // Whether `event` still wants a background preparation.
    bool needsBackgroundPreparation(const Event& event) const;
    // Turns the background preparation on, after the user confirms, or off.
    void setBackgroundPreparation(bool on);
    bool isBackgroundRunning() const { return m_backgroundTask.has_value(); }

    inline static const QString exportFileName = QStringLiteral("Meeting prep.md");
    // Saves `brief` as Markdown where the user chooses, never through a link.
    void exportPreparation(const ValidatedBrief& brief);

    // The meeting menu's item for `event`.
    QString prepMenuTitle(const Event& event) const;
    // Whether the agent brief the panel shows is out of date.
    bool isStale();

    // Makes a running preparation's late result drop itself, clears the
    // running event and says so; the coordinator stops its run meanwhile.
    void cancelPreparation();
    // Cancels, then forgets every agent result and the consent, and empties
    // the brief cache.
    void resetPreparation();
    // After a calendar refresh: briefs of meetings no longer listed go, and
    // a run for a meeting that changed under the panel is cancelled as stale.
    void reconcileWithCalendar();
    // The settings window at its meeting-prep page, with the profiles read.
    void showMeetingPrepSettings();
    // Cancels, then forgets every run key and background attempt: the
    // calendar bindings they were made under may have changed.
    void resetForCalendarChange();
    // A participation saved for the meeting `eventID`: its agent brief and
    // adaptive preparation are marked when made for another one (none
    // counts as unknown), and the mark is cleared otherwise.
    void applyParticipation(const QString& eventID, Participation participation);
    // A participation kept for this session only marks the meeting.
    void markParticipationStale(const QString& eventID);

private:
    ThreadAffinity m_thread;
    AgentFeatureState& m_state;
    AgentPrepHost& m_host;
    qint64 m_generation = 0;
    std::map<QString, QString> m_runKeys;
    QSet<QString> m_backgroundAttempts;
    std::optional<QString> preparationKey(const Event& event) const;
    QCoro::Task<> runBackground(std::vector<Event> events, std::stop_token stop);
    void startRun(const Event& event, const ContextProfile& profile, const std::optional<CompiledPrepPlan>& plan, bool refresh,
                  bool background);
    QCoro::Task<> run(Event event, ContextProfile profile, std::optional<CompiledPrepPlan> plan, bool refresh, qint64 generation,
                      std::stop_token stop);
    void failRun(const MeetingPrepError& error, qint64 generation);
    void endRun(qint64 generation);
    // Whether the calendar lists this very copy of the meeting.
    bool isCurrent(const Event& event);
    void ask(const AgentPrepAlert& alert, std::function<void(bool)> answered);

    std::shared_ptr<AgentPrepAlerts> m_alerts;
    // Held weakly by what may call back after this object has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::optional<FeatureTask> m_task;
    std::optional<FeatureTask> m_backgroundTask;
    bool m_runIsBackground = false;
    // Raised by every request, so an answer to an older question is ignored.
    qint64 m_admission = 0;
    std::optional<QString> m_consentFingerprint;
    bool m_coordinatorInUse = false;
    std::optional<FeatureTask> m_coordinatorWork; // the last cancel or reset handed to it
};

} // namespace tarnwick
