#pragma once

#include "ContextStore/MeetingContextController.h"
#include "ContextStore/MeetingContextRepository.h"
#include "DomainModel/Event.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "MeetingBriefs/MeetingContextProfile.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The main-thread face of the meeting-context repository: the saved knowledge
// of one selected account, its recent snapshots, a status line and two flags
// for views. Edits are written through the manual-persistence barrier, so one
// in flight survives an update or quit. Every result is checked against the
// load revision (and the binding) before it touches the published state, so
// a result of an older account selection is dropped, not shown.
//
// No operation fails: each failure shows in `message` and the previous data
// stays as it was.
class NativeMeetingContextController final : public QObject, public MeetingContextController {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool writable READ writable NOTIFY writableChanged)

public:
    // `persistence` must outlive the controller; `location` is the store
    // file the repository keeps, none for one in memory.
    NativeMeetingContextController(std::shared_ptr<MeetingContextRepository> store, ManualPersistenceBarrier& persistence,
        std::optional<QString> location, QObject* parent = nullptr);
    ~NativeMeetingContextController() override;

    MeetingContextRepository& store() override { return *m_store; }
    std::optional<QString> storeLocation() const override { return m_location; }

    const MeetingContextKnowledge& knowledge() const { return m_knowledge; }
    const std::vector<MeetingContextSnapshot>& snapshots() const { return m_snapshots; }
    const QString& message() const { return m_message; }
    bool busy() const { return m_busy; }
    bool writable() const { return m_writable; }
    const QString& binding() const { return m_binding; }
    std::int64_t loadRevision() const { return m_loadRevision; }
    // The last load found store files it could not open: only `resetStore` gets past them.
    bool storeRefused() const { return m_storeRefused; }

    // Forgets the loaded account; starts a new generation.
    void resetForContextChange() override;
    // Loads the account's knowledge and snapshots; starts a new generation.
    QCoro::Task<> reload(QString binding, Instant now);
    QCoro::Task<> saveProfile(MeetingContextProfile profile, QString binding);
    // Adds a fact, superseding older active ones on the same key, and saves;
    // `direct` writes at once instead of through the barrier.
    QCoro::Task<bool> addFact(MeetingContextFact fact, QString binding, bool direct);
    QCoro::Task<> removeFact(QUuid id, QString binding);
    // Clears the account in the store; starts a new generation.
    QCoro::Task<> clear(QString binding);
    // Takes and stores the snapshot of the saved context for a meeting.
    QCoro::Task<std::optional<MeetingContextSnapshot>> snapshot(Event event, QString binding, Instant now);
    // Archives a saved brief against the snapshot it was prepared from.
    QCoro::Task<> archive(BriefDocument document, QString binding);
    // The way out of store files that were refused: moves them aside, every
    // file kept, and loads `binding` again from a new store.
    QCoro::Task<> resetStore(QString binding, Instant now);

Q_SIGNALS:
    void knowledgeChanged();
    void snapshotsChanged();
    void messageChanged();
    void busyChanged();
    void writableChanged();

private:
    // Loads `binding` as a new generation; true when it finished while still
    // current and the knowledge is now shown.
    QCoro::Task<bool> load(QString binding, Instant now);
    // Every save: `basedOn` holds the facts of the knowledge the edit started
    // from with their revisions, so facts stored meanwhile elsewhere are kept.
    QCoro::Task<bool> commit(MeetingContextKnowledge knowledge, QString binding, bool direct, FactRevisions basedOn);

    ThreadAffinity m_thread;
    const std::shared_ptr<MeetingContextRepository> m_store;
    ManualPersistenceBarrier& m_persistence;
    const std::optional<QString> m_location;

    MeetingContextKnowledge m_knowledge;
    std::vector<MeetingContextSnapshot> m_snapshots;
    QString m_message;
    bool m_busy = false;
    bool m_writable = false;
    QString m_binding;
    std::int64_t m_loadRevision = 0;
    bool m_storeRefused = false;
};

} // namespace tarnwick
