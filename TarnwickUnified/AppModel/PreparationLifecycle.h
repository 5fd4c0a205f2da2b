#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "Support/ThreadAffinity.h"
#include "TimelinePresentation/GreetingName.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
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

    // When assistant preparation is on and the model runs, starts the
    // background preparation work.
    void start();
    // Takes preparation down when it is switched off.
    void suspend();
    // Forgets all local preparation and dismisses the panel.
    void clear();
    // After every calendar read: with meeting briefs on, the brief feature
    // starts (when it had not) and brings its queue in line.
    void reconcileWithCalendar();
    // Throws away all preparation state when calendar bindings may have
    // changed.
    void resetForCalendarChange();

    qint64 revision() const { return m_revision; }
    // A running local preparation that sees another revision drops its result.
    void raiseRevision() { ++m_revision; }
    qint64 calendarRevision() const { return m_calendarRevision; }

    // ---- Prep panel target ---------------------------------------------------

    // Opens a meeting's preparation in the panel.
    void open(const Event& event);
    // Clears the prep target, the pin and the rail's flags, then closes the panel.
    void closePanel();
    // The eligible event of the pinned identity; none without a pin or when
    // the meeting is gone.
    std::optional<Event> pinnedEvent();
    // The event the prep panel shows: the pinned one, else the prep target.
    std::optional<Event> panelEvent();
    // Minimises the panel to its rail, pinned to the meeting it shows (the open
    // brief's while the brief panel shows, else the prep target); nothing
    // without one.
    void dockPanel();
    // The rail's click: pins the panel's meeting when briefs are on, then
    // restores the panel (animated when the window layer is there). A pinned
    // meeting that is gone leaves a message instead.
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

    std::map<QString, Event> m_snapshots;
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
