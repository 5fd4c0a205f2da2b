#include "ContextStore/MorningRecordOperations.h"

#include "ContextStore/CheckedRowAccess.h"
#include "Support/JsonUuid.h"

#include <type_traits>
#include <utility>

namespace tarnwick::MorningRecordOperations {

namespace {

const QString& morningRecordEntity()
{
    static const QString name = NativeContextEntities::morningRecord.name;
    return name;
}

// The account's own row with this id, if any. Ids are unique across
// accounts, so a row found under another namespace is not this account's.
ContextResult<std::optional<NativeContextRecord>> morningRecordRow(NativeContextSession& session, const QUuid& namespaceID, const QUuid& id)
{
    auto rows = fetchRows(morningRecordEntity(), namespaceID, id, session);
    if (!rows)
        return Failure{repositoryError(rows.error())};
    if (rows->empty() || rows->front().namespaceID != uuidText(namespaceID))
        return std::optional<NativeContextRecord>{};
    return std::optional(std::move(rows->front()));
}

// One morning record of the account, opened under its kind's purpose;
// nothing when the account holds no row with the id.
template <class Record>
ContextResult<std::optional<Record>> openMorningRecord(NativeContextSession& session, const QUuid& namespaceID, const SecretKey& key,
    const QString& purpose, const QUuid& id)
{
    auto row = morningRecordRow(session, namespaceID, id);
    if (!row)
        return Failure{row.error()};
    if (!row->has_value())
        return std::optional<Record>{};
    const auto cipher = CipherRow::from(**row);
    if (!cipher)
        return Failure<ContextRepositoryError>{cipher.error()};
    auto opened = SealedContextRows::open<Record>(*cipher, key, purpose);
    if (!opened)
        return Failure{repositoryError(opened.error())};
    return std::optional(std::move(*opened));
}

template <class Record>
ContextResult<void> writeMorningRecord(NativeContextSession& session, const QUuid& namespaceID, const SecretKey& key,
    const QString& purpose, const QUuid& id, const Record& record, bool keepExisting)
{
    const auto sealed = SealedContextRows::seal(record, key, namespaceID, purpose, id);
    if (!sealed)
        return Failure{repositoryError(sealed.error())};
    if (auto put = putRow(morningRecordEntity(), id, namespaceID, *sealed, NativeContextMetadata{}, keepExisting, session); !put)
        return Failure{repositoryError(put.error())};
    return Success{};
}

// A record rotated out of the history; only a row of this account is deleted.
ContextResult<void> deleteMorningRecord(NativeContextSession& session, const QUuid& namespaceID, const QUuid& id)
{
    auto row = morningRecordRow(session, namespaceID, id);
    if (!row)
        return Failure{row.error()};
    if (!row->has_value())
        return Success{};
    if (auto deleted = session.deleteRow(morningRecordEntity(), uuidText(id)); !deleted)
        return Failure{repositoryError(deleted.error())};
    return Success{};
}

// The account's history records for the pure ledger rules. Those rules see
// only `MeetingContextError`; the first failure of a row read is kept here
// whole (a cipher or SQLite error), so the operation passes it on as it came.
class MorningRowLookup final : public MorningRecordLookup {
public:
    MorningRowLookup(NativeContextSession& session, const QUuid& namespaceID, const SecretKey& key)
        : m_session(session), m_namespace(namespaceID), m_key(key)
    {
    }

    Result<std::optional<MorningPromptVersion>, MeetingContextError> prompt(const QUuid& id) const override
    {
        return read<MorningPromptVersion>(NativeContextPurposes::morningPrompt, id);
    }
    Result<std::optional<MorningPublication>, MeetingContextError> publication(const QUuid& id) const override
    {
        return read<MorningPublication>(NativeContextPurposes::morningPublication, id);
    }
    Result<std::optional<MorningLegacyFile>, MeetingContextError> legacyFile(const QUuid& id) const override
    {
        return read<MorningLegacyFile>(NativeContextPurposes::morningLegacy, id);
    }

    // The error to report for a refusal of the ledger rules: the row read's
    // own error when one failed, else the rules' own.
    template <class RuleError>
    ContextRepositoryError reported(const RuleError& ruleError) const
    {
        if (m_failure)
            return *m_failure;
        if constexpr (std::is_same_v<RuleError, MeetingContextError>)
            return ruleError;
        else
            return repositoryError(ruleError);
    }

private:
    template <class Record>
    Result<std::optional<Record>, MeetingContextError> read(const QString& purpose, const QUuid& id) const
    {
        auto record = openMorningRecord<Record>(m_session, m_namespace, m_key, purpose, id);
        if (record)
            return std::move(*record);
        if (!m_failure)
            m_failure = record.error();
        if (const auto* own = std::get_if<MeetingContextError>(&record.error()))
            return Failure{*own};
        return Failure{MeetingContextError::storage};
    }

    NativeContextSession& m_session;
    QUuid m_namespace;
    const SecretKey& m_key;
    mutable std::optional<ContextRepositoryError> m_failure;
};

// The stored ledger as decoded, its records not yet read; nothing for an
// account that never saved a change.
ContextResult<std::optional<MorningLedger>> storedMorningLedger(NativeContextSession& session, const QUuid& namespaceID, const SecretKey& key)
{
    return openMorningRecord<MorningLedger>(session, namespaceID, key, NativeContextPurposes::morningLedger, namespaceID);
}

// The ledger with its prompt versions, active claims and coverage rebuilt
// from the account's rows; the empty ledger without a ledger row.
ContextResult<MorningLedger> openMorningLedger(NativeContextSession& session, const QUuid& namespaceID, const SecretKey& key)
{
    auto stored = storedMorningLedger(session, namespaceID, key);
    if (!stored)
        return Failure{stored.error()};
    if (!stored->has_value())
        return MorningLedger{};
    const MorningRowLookup lookup(session, namespaceID, key);
    auto loaded = MorningMutation::load(std::move(**stored), lookup);
    if (!loaded)
        return Failure{lookup.reported(loaded.error())};
    return std::move(*loaded);
}

// Stores an applied change: the new records (kept when already there), the
// rotated-out records deleted, the ledger row replaced.
ContextResult<void> writeMorningChange(NativeContextSession& session, const QUuid& namespaceID, const SecretKey& key,
    const MorningLedgerChange& change)
{
    for (const auto& version : change.writes.prompts) {
        if (auto written = writeMorningRecord(session, namespaceID, key, NativeContextPurposes::morningPrompt, version.id, version, true);
            !written)
            return written;
    }
    for (const auto& publication : change.writes.publications) {
        if (auto written =
                writeMorningRecord(session, namespaceID, key, NativeContextPurposes::morningPublication, publication.id, publication, true);
            !written)
            return written;
    }
    for (const auto& file : change.writes.legacyFiles) {
        if (auto written = writeMorningRecord(session, namespaceID, key, NativeContextPurposes::morningLegacy, file.id, file, true); !written)
            return written;
    }
    for (const auto& ids : {change.deletions.prompts, change.deletions.publications}) {
        for (const auto& id : ids) {
            if (auto deleted = deleteMorningRecord(session, namespaceID, id); !deleted)
                return deleted;
        }
    }
    return writeMorningRecord(session, namespaceID, key, NativeContextPurposes::morningLedger, namespaceID, change.ledger, false);
}

// The change body: everything it writes is saved once at its end, or
// rolled back as a whole.
ContextResult<MorningLedger> applyMorningChange(NativeContextStorage& storage, const ContextAccount& account, const std::stop_token& stop,
    const MorningMutation& mutation, const SecretKey& key)
{
    std::optional<ContextRepositoryError> failure;
    std::optional<MorningLedger> result;
    const auto refuse = [&failure](ContextRepositoryError error) -> NativeContextResult<void> {
        failure = std::move(error);
        // Any error makes the transaction roll back; the real one is kept above.
        return Failure{NativeContextStoreError{MeetingContextError::storage}};
    };
    auto committed = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
        // 1. A stop requested while the files were protected.
        if (auto refused = ContextStoreAccess::check(account, stop, storage))
            return refuse(std::move(*refused));
        // 2. The stored ledger, read afresh in this session.
        auto stored = storedMorningLedger(session, account.namespaceID, key);
        if (!stored)
            return refuse(stored.error());
        // 3. and 4. Version, the case's checks and its effect, by the pure rules.
        const MorningRowLookup lookup(session, account.namespaceID, key);
        auto outcome = mutation.apply(uuidText(account.namespaceID), std::move(*stored), lookup);
        if (!outcome)
            return refuse(lookup.reported(outcome.error()));
        if (auto* unchanged = std::get_if<MorningLedgerUnchanged>(&*outcome)) {
            result = std::move(unchanged->ledger);
            return Success{};
        }
        auto& change = std::get<MorningLedgerChange>(*outcome);
        // 5. to 7. Records, rotation and the ledger row, all pending.
        if (auto written = writeMorningChange(session, account.namespaceID, key, change); !written)
            return refuse(written.error());
        // 8. A stop requested meanwhile still discards everything.
        if (auto refused = ContextStoreAccess::check(account, stop, storage))
            return refuse(std::move(*refused));
        result = std::move(change.ledger);
        return Success{};
    });
    if (failure)
        return Failure{std::move(*failure)};
    if (!committed)
        return Failure{repositoryError(committed.error())};
    return std::move(*result);
}

} // namespace

// The bodies the operations hand to the store's thread. Named types rather
// than lambdas: a checked task keeps its body in its frame, and a frame of
// external linkage may not hold a type local to this file.

struct MorningLedgerPresence {
    ContextAccount account;

    ContextResult<bool> operator()(NativeContextStorage& storage) const
    {
        return storage.withSession([&](NativeContextSession& session) -> ContextResult<bool> {
            auto row = morningRecordRow(session, account.namespaceID, account.namespaceID);
            if (!row)
                return Failure{row.error()};
            return row->has_value();
        });
    }
};

struct MorningLedgerRead {
    ContextAccount account;
    SecretKey key;

    ContextResult<MorningLedger> operator()(NativeContextStorage& storage) const
    {
        return storage.withSession([&](NativeContextSession& session) { return openMorningLedger(session, account.namespaceID, key); });
    }
};

struct MorningLegacyFilesRead {
    ContextAccount account;
    std::vector<QUuid> ids;
    SecretKey key;

    ContextResult<std::vector<MorningLegacyFile>> operator()(NativeContextStorage& storage) const
    {
        return storage.withSession([&](NativeContextSession& session) -> ContextResult<std::vector<MorningLegacyFile>> {
            std::vector<MorningLegacyFile> read;
            for (const auto& id : ids) {
                auto file = openMorningRecord<MorningLegacyFile>(session, account.namespaceID, key, NativeContextPurposes::morningLegacy, id);
                if (!file)
                    return Failure{file.error()};
                if (!file->has_value())
                    return Failure<ContextRepositoryError>{MeetingContextError::storage};
                read.push_back(std::move(**file));
            }
            return read;
        });
    }
};

struct MorningPublicationRead {
    ContextAccount account;
    QUuid id;
    SecretKey key;

    ContextResult<std::optional<MorningPublication>> operator()(NativeContextStorage& storage) const
    {
        return storage.withSession([&](NativeContextSession& session) {
            return openMorningRecord<MorningPublication>(session, account.namespaceID, key, NativeContextPurposes::morningPublication, id);
        });
    }
};

struct MorningChangeBody {
    ContextAccount account;
    std::stop_token stop;
    MorningMutation mutation;
    SecretKey key;

    ContextResult<MorningLedger> operator()(NativeContextStorage& storage) const
    {
        // 6. The files protected before anything is written.
        if (auto protectedFiles = storage.protectStoreFiles(); !protectedFiles)
            return Failure{repositoryError(protectedFiles.error())};
        // 7. The change itself.
        return applyMorningChange(storage, account, stop, mutation, key);
    }
};

namespace {

// Requirement 1 within an account already entered: no key is asked for an
// account without a ledger row.
ContextTask<MorningLedger> readMorningLedger(ContextStoreAccess access, ContextAccount account, std::stop_token stop)
{
    // 2. Whether a ledger row exists at all.
    MorningLedgerPresence presence{account};
    auto probe = access.checked(account, stop, std::move(presence));
    auto present = co_await probe;
    if (!present)
        co_return Failure{present.error()};
    if (!*present)
        co_return MorningLedger{};
    // 3. The key, never created by a read.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return Failure{key.error()};
    // 4. and 5. Counter check, then the ledger rebuilt in a new session.
    MorningLedgerRead body{account, std::move(*key)};
    auto opened = access.checked(account, stop, std::move(body));
    co_return co_await opened;
}

} // namespace

ContextTask<MorningLedger> morningLedger(ContextStoreAccess access, QString binding, std::stop_token stop)
{
    // 1. Namespace and clear counter.
    const ContextAccount account = co_await access.enter(std::move(binding));
    auto read = readMorningLedger(access, account, stop);
    co_return co_await read;
}

ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(ContextStoreAccess access, QString binding, std::stop_token stop)
{
    // 1. The ledger, read in full. The account keeps the counter read before
    // it, so a clear at any point after that fails with `scope`.
    const ContextAccount account = co_await access.enter(std::move(binding));
    auto read = readMorningLedger(access, account, stop);
    auto ledger = co_await read;
    if (!ledger)
        co_return Failure{ledger.error()};
    // 2. No imported files: no second key request.
    auto ids = ledger->legacyIDs.value_or(std::vector<QUuid>{});
    if (ids.empty())
        co_return std::vector<MorningLegacyFile>{};
    // 3. The key again, then the counter check.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return Failure{key.error()};
    // 4. Every listed file, in order; a missing one fails the whole read.
    MorningLegacyFilesRead body{account, std::move(ids), std::move(*key)};
    auto files = access.checked(account, stop, std::move(body));
    co_return co_await files;
}

ContextTask<std::optional<MorningPublication>> morningPublication(ContextStoreAccess access, QUuid id, QString binding,
    std::stop_token stop)
{
    // 1. Namespace, counter and key, asked for even when no such row exists.
    const ContextAccount account = co_await access.enter(std::move(binding));
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return Failure{key.error()};
    // 2. Any stored publication of the account with that id; the ledger is
    // not consulted.
    MorningPublicationRead body{account, id, std::move(*key)};
    auto read = access.checked(account, stop, std::move(body));
    co_return co_await read;
}

ContextTask<MorningLedger> applyMorning(ContextStoreAccess access, MorningMutation mutation, QString binding, std::stop_token stop)
{
    // 1. A change always names its account.
    if (binding.isEmpty())
        co_return Failure<ContextRepositoryError>{MeetingContextError::scope};
    // 2. Namespace and clear counter.
    const ContextAccount account = co_await access.enter(std::move(binding));
    // 3. and 4. A key is created only for an account without any row.
    auto key = co_await access.keyForWriting(account, stop);
    if (!key)
        co_return Failure{key.error()};
    // 5. to 7. Counter check, files and change in one job, so that no clear
    // runs between the check and the writes.
    MorningChangeBody body{account, stop, std::move(mutation), std::move(*key)};
    auto applied = access.checked(account, stop, std::move(body));
    co_return co_await applied;
}

} // namespace tarnwick::MorningRecordOperations
