#pragma once

#include "ContextStore/ContextRepositoryError.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "MorningBrief/MorningLedger.h"
#include "MorningBrief/MorningLegacyFile.h"
#include "MorningBrief/MorningMutation.h"
#include "MorningBrief/MorningPublication.h"
#include "PreparationContract/BriefSourceRegistry.h"
#include "Support/Instant.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// The facts an edit started from: each fact's id with the revision it had.
using FactRevisions = std::map<QUuid, QUuid>;

// The one entry through which the program reads and writes an account's saved
// meeting knowledge, its context snapshots and the briefs archived against
// them, and its morning history. Every operation but `close` and `resetStore`
// names the account by its binding and works only inside that account's
// namespace; every row is sealed under the account's key.
//
// Tasks are started and awaited on the main thread; arguments are taken by
// value because a task may outlive the caller's variables. An operation whose
// stop token is requested before it writes ends with
// `ContextOperationCancelled` and writes nothing.
class MeetingContextRepository {
public:
    virtual ~MeetingContextRepository() = default;

    // ---- Morning history ------------------------------------------------------
    // The account's ledger, completed from its records; the empty ledger
    // (without asking for a key) when the account stored none.
    virtual ContextTask<MorningLedger> morningLedger(QString binding, std::stop_token stop) = 0;
    // The imported files the ledger names, in its order.
    virtual ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(QString binding, std::stop_token stop) = 0;
    // Any stored publication with that id, whether the ledger names it or not.
    virtual ContextTask<std::optional<MorningPublication>> morningPublication(QUuid id, QString binding, std::stop_token stop) = 0;
    // Applies one change in one transaction and gives the ledger after it.
    virtual ContextTask<MorningLedger> applyMorning(MorningMutation mutation, QString binding, std::stop_token stop) = 0;

    // ---- Knowledge -------------------------------------------------------------
    // Profile and facts, facts sorted by id text; the empty knowledge (without
    // asking for a key) when the account stored neither.
    virtual ContextTask<MeetingContextKnowledge> knowledge(QString binding, std::stop_token stop) = 0;
    // Deletes the preparation preferences the user set that have lapsed by `now`.
    virtual ContextTask<void> pruneExpiredPreferences(QString binding, Instant now, std::stop_token stop) = 0;
    // Replaces the profile and the fact set. `basedOn` names the facts the
    // edit started from: only those of them missing from the new set are
    // deleted, facts stored since are kept, and a fact the edit left at its
    // base revision does not overwrite a newer revision another writer stored
    // meanwhile. Without it every stored fact missing from the new set is
    // deleted. Removing a fact deletes the account's snapshots and archived
    // briefs too.
    virtual ContextTask<void> save(MeetingContextKnowledge knowledge, QString binding, std::optional<FactRevisions> basedOn,
        std::stop_token stop) = 0;
    // Compare-and-set of the generated greeting fact: written only when no
    // fact has its id and `expectedRevision` is absent, or the stored fact's
    // revision is `expectedRevision`. Gives whether it was written.
    virtual ContextTask<bool> saveGreetingFact(MeetingContextFact fact, QString binding, std::optional<QUuid> expectedRevision,
        std::stop_token stop) = 0;

    // ---- Snapshots and archived briefs -----------------------------------------
    // Takes and stores the context snapshot of one meeting.
    virtual ContextTask<MeetingContextSnapshot> snapshot(Event event, QString binding, Instant now, std::stop_token stop) = 0;
    // Archives a brief against the snapshot it was prepared from.
    virtual ContextTask<void> archive(BriefDocument document, QUuid snapshotID, QString binding, std::stop_token stop) = 0;
    // The source registry archived with the brief whose Markdown equals the
    // document's, while its snapshot lives; none otherwise.
    virtual ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(BriefDocument document, QString binding, Instant now,
        std::stop_token stop) = 0;
    // At most 20 snapshots, newest first, after dropping expired ones.
    virtual ContextTask<std::vector<MeetingContextSnapshot>> snapshots(QString binding, Instant now, std::stop_token stop) = 0;

    // ---- The account and the store ---------------------------------------------
    // Deletes every row of the account; operations of the account waiting for
    // their key then fail with `scope`. Its key stays in the keyring.
    virtual ContextTask<void> clear(QString binding) = 0;
    // The number of rows of each of the eight entities.
    virtual ContextTask<std::map<QString, int>> recordCounts(QString binding) = 0;
    // Discards what was not saved and closes the store; the next operation
    // opens it again.
    virtual QCoro::Task<void> close() = 0;
    // Closes the store and moves its folder aside, every file kept, so the
    // next operation starts a new store: the way out of files that were
    // refused. Gives the folder the files moved to; none when there was
    // nothing to move (a store in memory has none).
    virtual ContextTask<std::optional<QString>> resetStore() = 0;
};

} // namespace tarnwick
