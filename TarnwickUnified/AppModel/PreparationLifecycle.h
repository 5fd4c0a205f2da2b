#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/LocalPrepContext.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "MeetingBriefs/PrepRailStatus.h"
#include "Support/ThreadAffinity.h"
#include "TimelinePresentation/GreetingName.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace tarnwick {

class AgentLifecycle;
class PreparationFeatureState;
class PreparationHost;

// The calendar and on-device preparation as the model runs it: starting,
// suspending and clearing it, the local preparation's bookkeeping and
// revisions, the prep panel's target, the private cache's status and the
// greeting name inferred on device.
//
// It writes the prep panel's slice and cancels agent runs; everything else
// it needs of the model comes through its host. The model owns it and the
// three outlive it. Every published write sends `changes`, which the model
// passes on as its own.
class PreparationLifecycle final : public QObject {
    Q_OBJECT

public:
    PreparationLifecycle(PreparationHost& host, PreparationFeatureState& panel, AgentLifecycle& agents, QObject* parent = nullptr);
    ~PreparationLifecycle() override;

    // ---- Starting, suspending and clearing -----------------------------------

    // When assistant preparation is on and the model runs: restores the
    // private cache's key in the background, starts the briefs and asks for
    // the greeting name.
    void start();
    // Takes preparation down when it is switched off; the local
    // preparations stay cached.
    void suspend();
    // Forgets all local preparation and dismisses the panel.
    void clear();
    // Drops the cached local preparations and the panel's one; the panel,
    // its meeting and the briefs stay.
    void clearLocalCopies();
    // After every calendar read: the briefs and the agent preparation follow
    // the calendar, cached local preparations of changed meetings are
    // dropped, and a changed panel meeting keeps its content with a message.
    void reconcileWithCalendar();
    // Throws away all preparation state when calendar bindings may have
    // changed.
    void resetForCalendarChange();

    qint64 revision() const { return m_revision; }
    // A running local preparation that sees another revision drops its result.
    void raiseRevision() { ++m_revision; }
    qint64 calendarRevision() const { return m_calendarRevision; }

    // ---- Local preparation ---------------------------------------------------

    // Opens the panel on the meeting as the calendar has it now with the
    // topic library at once, then makes it participation-aware and, with
    // `regenerate`, asks the on-device model for a draft. A preparation made
    // under the same conditions is reused unless `ignoringCache`.
    void prepare(const Event& event, bool regenerate = false, const std::optional<QString>& templateOverride = std::nullopt,
        bool ignoringCache = false);
    // The panel's meeting changed in the calendar, or its participation
    // changed while only a local preparation shows.
    bool localPrepIsStale();
    bool localPrepIsStale(const Event& event);
    // Prepares the panel's meeting again: through the adaptive and agent
    // entry while one of theirs shows or runs, else locally without the cache.
    void regenerate();
    // The same after a new participation was chosen.
    void regenerateForParticipation();
    // An adaptive artifact, an agent brief, or a local preparation with its meeting.
    bool hasExportablePrep();
    void copy();
    // Asks where to save the Markdown and writes it there.
    void exportPrep();
    // The Markdown copy and export write, and the file name proposed; none
    // without a preparation.
    std::optional<std::pair<QString, QString>> exportable();

    const std::map<QString, MeetingPrep>& prepCache() const { return m_cache; }
    const std::map<QString, Event>& prepSnapshots() const { return m_snapshots; }
    const std::map<QString, LocalPrepContext>& prepCacheContexts() const { return m_contexts; }
    // The request context of `event` under the current model.
    LocalPrepContext localContext(const Event& event) const;
    bool privateCacheTaskRunning() const { return m_privateCachePending; }
    // Ends when the local preparation and the private-cache task started last have ended.
    QCoro::Task<> settled();

    // ---- Prep panel target ---------------------------------------------------

    // Clears the pin and the rail's flags and closes the panel; the
    // meeting and its preparation stay for the next opening.
    void closePanel();
    // The eligible event of the pinned identity; none without a pin or when
    // the meeting is gone.
    std::optional<Event> pinnedEvent();
    // The saved brief of the event, when the reading panel can show it.
    std::optional<BriefDocument> displayableBrief(const Event& event);
    // The meeting in progress whose brief the panel follows.
    std::optional<Event> currentBriefEvent();
    // The event the prep panel follows: the pinned one (none when it is
    // gone), else the meeting in progress, the brief's selected meeting or
    // the prep event.
    std::optional<Event> panelEvent();
    PrepRailStatus railStatus();
    // The target's start: "HH:mm" today, dated otherwise; empty without one.
    QString panelTimeLabel();
    // Minimises the panel to its rail, pinned to the meeting it shows (the open
    // brief's while the brief panel shows, else the prep target); nothing
    // without one.
    void dockPanel();
    // The rail's click: with briefs on, the panel's meeting becomes the prep
    // event (shown as its brief when nothing is pinned), then the panel is
    // restored (animated when the window layer is there). A pinned meeting
    // that is gone leaves a message instead.
    void restorePanel();

    // A participation saved for `event`: a local preparation of it in the
    // panel is dropped and marked by whether it was made for `participation`.
    void applyParticipation(const Event& event, Participation participation);
    // A participation kept for this session only marks the panel's preparation.
    void markParticipationStale(const QString& eventID);

    // ---- The private cache ---------------------------------------------------------

    const QString& privateCacheStatus() const { return m_privateCacheStatus; }
    void setPrivateCacheStatus(QString value);
    bool privateCacheUnlocking() const { return m_privateCacheUnlocking; }
    void setPrivateCacheUnlocking(bool value);
    // The user's enabling of the encrypted cache: the key is read (made when
    // none is saved) and what the caches hold is sealed. It replaces the
    // private-cache task that runs; nothing in a demo, once stopped, or
    // while an enabling runs.
    void unlockPrivateCache();

    // ---- Greeting name inferred on device ----------------------------------------

    // Starts the on-device inference of the greeting name when it is still
    // missing, once per owner until the next reset, and returns at once; the
    // inference reads and writes the saved context in a task of its own.
    void inferMorningNameIfNeeded();
    // Stops the running inference and forgets the inferred name and the
    // owners already asked about.
    void forgetMorningName();
    // Stops the running inference; what was inferred and asked stays.
    void cancelMorningName();
    // Ends once the inference started last has ended (at once when none runs).
    QCoro::Task<> morningNameEnded();
    // The greeting name inferred on device, with the key it was inferred for.
    const std::optional<std::pair<QString, QString>>& inferredMorningName() const { return m_inferredMorningName; }
    void setInferredMorningName(std::optional<std::pair<QString, QString>> value);
    const QSet<QString>& morningNameAttempts() const { return m_morningNameAttempts; }
    // Whether the inference started last is still running.
    bool inferringMorningName() const { return !m_morningNameTask.isReady(); }

Q_SIGNALS:
    void changes();
    void privateCacheStatusChanged();
    void privateCacheUnlockingChanged();
    void inferredMorningNameChanged();

private:
    struct LocalRun {
        qint64 revision = 0;
        Event event;
        LocalPrepContext context;
        bool ignoringCache = false;
        bool reusable = false;
        std::optional<MeetingPrep> cached;
        PrepTemplate from;
        bool regenerate = false;
        QString origin;
        bool modelAvailable = false;
    };
    QCoro::Task<> runLocal(LocalRun run, std::stop_token stop);
    bool localRunIsCurrent(const LocalRun& run, const std::stop_token& stop);
    void storePrep(const MeetingPrep& prep);
    void evictOldestBut(const QString& eventID);
    QCoro::Task<> restorePrivateCache(std::stop_token stop);
    QCoro::Task<> enablePrivateCacheForUser(std::stop_token stop);
    // The end of an enabling, whichever way it went.
    void finishPrivateCacheUnlock(const std::stop_token& stop);

    // The inference of one owner's name: saved name, saved outcome, then one
    // question to the model, remembered first as pending. Ends without effect
    // once `stop` is requested, the lifecycle is gone or the owner changed.
    QCoro::Task<> inferMorningName(GreetingName::OwnerIdentity owner, std::stop_token stop);
    // The inference may go on: not stopped, and the owner is still `ownerKey`.
    bool continuesFor(const QString& ownerKey, const std::stop_token& stop) const;

    ThreadAffinity m_thread;
    PreparationHost& m_host;
    PreparationFeatureState& m_panel;
    AgentLifecycle& m_agents;

    std::map<QString, MeetingPrep> m_cache;
    std::map<QString, Event> m_snapshots;
    std::map<QString, LocalPrepContext> m_contexts;
    std::stop_source m_localStop;
    // The local preparation started last; kept after it ends.
    QCoro::Task<> m_localTask;
    std::stop_source m_privateCacheStop;
    // Kept after it ends; `m_privateCachePending` tells whether it still works.
    QCoro::Task<> m_privateCacheTask;
    bool m_privateCachePending = false;
    qint64 m_revision = 0;
    qint64 m_calendarRevision = 0;

    QString m_privateCacheStatus = QStringLiteral("Temporary summaries");
    bool m_privateCacheUnlocking = false;

    std::optional<std::pair<QString, QString>> m_inferredMorningName;
    QSet<QString> m_morningNameAttempts;
    // Requested when the inference is replaced, forgotten or torn down.
    std::stop_source m_morningNameStop;
    // The inference started last; kept after it ends, replaced by the next.
    QCoro::Task<> m_morningNameTask;
};

} // namespace tarnwick
