#include "ContextStore/KnowledgeOperations.h"

#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/RecordGraphPurge.h"
#include "ContextStore/SealedContextRows.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "Support/JsonUuid.h"
#include "TimelinePresentation/GreetingName.h"

#include <QFuture>

#include <algorithm>
#include <cmath>
#include <set>

namespace tarnwick::KnowledgeOperations {
// Named rather than anonymous: coroutine frames of this file hold its types.
namespace knowledgerows {

using NativeContextEntities::fact;
using NativeContextEntities::profile;

Failure<ContextRepositoryError> refused(ContextRepositoryError error) { return Failure{std::move(error)}; }

// An account's Profile and Fact rows, reduced to what opening them needs.
struct KnowledgeRows {
    std::vector<CipherRow> profiles;
    std::vector<CipherRow> facts;
};

ContextResult<std::vector<CipherRow>> cipherRows(const QString& entity, const QUuid& namespaceID, NativeContextSession& session)
{
    auto rows = fetchRows(entity, namespaceID, std::nullopt, session);
    if (!rows)
        return refused(repositoryError(rows.error()));
    std::vector<CipherRow> cipher;
    cipher.reserve(rows->size());
    for (const auto& row : *rows) {
        auto opened = CipherRow::from(row);
        if (!opened)
            return refused(opened.error());
        cipher.push_back(std::move(*opened));
    }
    return cipher;
}

ContextResult<KnowledgeRows> readKnowledgeRows(const QUuid& namespaceID, NativeContextStorage& storage)
{
    return storage.withSession([&](NativeContextSession& session) -> ContextResult<KnowledgeRows> {
        auto profiles = cipherRows(profile.name, namespaceID, session);
        if (!profiles)
            return refused(profiles.error());
        auto facts = cipherRows(fact.name, namespaceID, session);
        if (!facts)
            return refused(facts.error());
        return KnowledgeRows{std::move(*profiles), std::move(*facts)};
    });
}

ContextResult<MeetingContextKnowledge> openKnowledge(const KnowledgeRows& rows, const SecretKey& key)
{
    // 6. The first profile row, or the empty profile.
    MeetingContextKnowledge knowledge;
    if (!rows.profiles.empty()) {
        auto opened = SealedContextRows::open<MeetingContextProfile>(rows.profiles.front(), key, profile.purpose);
        if (!opened)
            return refused(repositoryError(opened.error()));
        knowledge.profile = std::move(*opened);
    }
    // 7. Every fact, or nothing at all.
    knowledge.facts.reserve(rows.facts.size());
    for (const auto& row : rows.facts) {
        auto opened = SealedContextRows::open<MeetingContextFact>(row, key, fact.purpose);
        if (!opened)
            return refused(repositoryError(opened.error()));
        knowledge.facts.push_back(std::move(*opened));
    }
    // 8. Sorted by id text.
    std::ranges::sort(knowledge.facts, {}, [](const MeetingContextFact& value) { return uuidText(value.id); });
    return knowledge;
}

// A lapsed preference the user set: one the preparation choice made, backed
// by the user's own word, that was superseded or ran out by `now`.
bool lapsedPreference(const MeetingContextFact& value, Instant now)
{
    if (!MeetingPreparationPreference::isPreparationPreference(value))
        return false;
    const bool fromUser = std::ranges::any_of(value.evidence, [&](const MeetingContextEvidence& item) {
        return item.source == MeetingContextEvidence::Source::user && item.observedAt <= now;
    });
    if (!fromUser)
        return false;
    return value.status == MeetingContextFactStatus::superseded || (value.validUntil && *value.validUntil <= now);
}

// The values of a save, sealed before its transaction so that a value that
// cannot be sealed writes nothing.
struct SealedKnowledge {
    QByteArray profile;
    std::vector<std::pair<QUuid, QByteArray>> facts;
};

ContextResult<SealedKnowledge> sealKnowledge(const MeetingContextKnowledge& knowledge, const SecretKey& key, const QUuid& namespaceID)
{
    SealedKnowledge sealed;
    auto sealedProfile = SealedContextRows::seal(knowledge.profile, key, namespaceID, profile.purpose, namespaceID);
    if (!sealedProfile)
        return refused(repositoryError(sealedProfile.error()));
    sealed.profile = std::move(*sealedProfile);
    sealed.facts.reserve(knowledge.facts.size());
    for (const auto& value : knowledge.facts) {
        auto sealedFact = SealedContextRows::seal(value, key, namespaceID, fact.purpose, value.id);
        if (!sealedFact)
            return refused(repositoryError(sealedFact.error()));
        sealed.facts.emplace_back(value.id, std::move(*sealedFact));
    }
    return sealed;
}

// The failure of a transaction body that is not a row-store error; the
// body hands the transaction a placeholder so that it rolls back.
struct BodyFailure {
    std::optional<ContextRepositoryError> error;

    NativeContextResult<void> hold(ContextRepositoryError failure)
    {
        error = std::move(failure);
        return Failure{NativeContextStoreError{MeetingContextError::storage}};
    }

    ContextResult<void> outcome(const NativeContextResult<void>& written) const
    {
        if (error)
            return refused(*error);
        if (!written)
            return refused(repositoryError(written.error()));
        return Success{};
    }
};

// Whether another writer stored a newer revision of a fact that the edit left
// at the revision it started from; that fact is then not written back.
ContextResult<bool> storedSinceBase(const MeetingContextFact& edited, const std::optional<FactRevisions>& basedOn,
    const std::vector<NativeContextRecord>& stored, const SecretKey& key)
{
    if (!basedOn)
        return false;
    const auto base = basedOn->find(edited.id);
    if (base == basedOn->end() || edited.revision != base->second)
        return false;
    const QString id = uuidText(edited.id);
    const auto row = std::ranges::find(stored, id, &NativeContextRecord::id);
    // Removed by another writer since: the edit never meant to bring it back.
    if (row == stored.end())
        return true;
    auto cipher = CipherRow::from(*row);
    if (!cipher)
        return refused(cipher.error());
    auto current = SealedContextRows::open<MeetingContextFact>(*cipher, key, fact.purpose);
    if (!current)
        return refused(repositoryError(current.error()));
    return current->revision != base->second;
}

} // namespace knowledgerows

using namespace knowledgerows;

ContextTask<MeetingContextKnowledge> knowledge(ContextStoreAccess access, QString binding, std::stop_token stop)
{
    // 1. Namespace and epoch.
    const ContextAccount account = co_await access.enter(std::move(binding));

    // 2. Profile and Fact rows in one unsaved session.
    auto read = access.store().perform([namespaceID = account.namespaceID](NativeContextStorage& storage) {
        return readKnowledgeRows(namespaceID, storage);
    });
    auto rows = co_await read;
    if (!rows)
        co_return refused(rows.error());

    // 3. Nothing stored: no key is asked for.
    if (rows->profiles.empty() && rows->facts.empty())
        co_return MeetingContextKnowledge{};

    // 4. Fact budget.
    if (rows->facts.size() > std::size_t(maximumFacts))
        co_return refused(MeetingContextError::budget);

    // 5. The existing key only; then the epoch.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return refused(key.error());

    // 6. to 8. Opened on the store's thread right after the check.
    auto opened = access.checked(account, std::move(stop),
        [rows = std::move(*rows), key = std::move(*key)](NativeContextStorage&) { return openKnowledge(rows, key); });
    co_return co_await opened;
}

ContextTask<void> pruneExpiredPreferences(ContextStoreAccess access, QString binding, Instant now, std::stop_token stop)
{
    // 1. Arguments.
    if (!std::isfinite(now.secondsSinceReferenceDate) || binding.isEmpty())
        co_return refused(MeetingContextError::invalid);

    // 2. Namespace and epoch; no fact, no key.
    const ContextAccount account = co_await access.enter(std::move(binding));
    auto read = access.store().perform([namespaceID = account.namespaceID](NativeContextStorage& storage) {
        return storage.withSession([&](NativeContextSession& session) { return cipherRows(fact.name, namespaceID, session); });
    });
    auto stored = co_await read;
    if (!stored)
        co_return refused(stored.error());
    if (stored->empty())
        co_return Success{};

    // 3. The existing key only.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return refused(key.error());

    // 4. One transaction over the facts read again.
    auto pruned = access.checked(account, std::move(stop),
        [namespaceID = account.namespaceID, now, key = std::move(*key)](NativeContextStorage& storage) -> ContextResult<void> {
            BodyFailure failure;
            const auto written = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                auto rows = cipherRows(fact.name, namespaceID, session);
                if (!rows)
                    return failure.hold(rows.error());
                std::vector<QUuid> lapsed;
                for (const auto& row : *rows) {
                    auto value = SealedContextRows::open<MeetingContextFact>(row, key, fact.purpose);
                    if (!value)
                        return failure.hold(repositoryError(value.error()));
                    if (lapsedPreference(*value, now))
                        lapsed.push_back(row.id);
                }
                for (const auto& id : lapsed) {
                    if (auto deleted = session.deleteRow(fact.name, uuidText(id)); !deleted)
                        return deleted;
                }
                return Success{};
            });
            return failure.outcome(written);
        });
    co_return co_await pruned;
}

ContextTask<void> save(ContextStoreAccess access, MeetingContextKnowledge knowledge, QString binding,
    std::optional<FactRevisions> basedOn, std::stop_token stop)
{
    // 1. Checks before anything is read.
    if (auto checked = knowledge.profile.validated(); !checked)
        co_return refused(checked.error());
    if (knowledge.facts.size() > std::size_t(maximumFacts))
        co_return refused(MeetingContextError::budget);
    std::set<QUuid> ids;
    for (const auto& value : knowledge.facts) {
        if (!ids.insert(value.id).second)
            co_return refused(MeetingContextError::budget);
    }
    for (const auto& value : knowledge.facts) {
        if (auto checked = value.validated(); !checked)
            co_return refused(checked.error());
    }

    // 2. Namespace and epoch, the creation flag, the key.
    const ContextAccount account = co_await access.enter(std::move(binding));
    auto key = co_await access.keyForWriting(account, stop);
    if (!key)
        co_return refused(key.error());

    // 3. and 4. Sealed, then written in one transaction, right after the check.
    auto written = access.checked(account, std::move(stop),
        [namespaceID = account.namespaceID, knowledge = std::move(knowledge), basedOn = std::move(basedOn),
            key = std::move(*key)](NativeContextStorage& storage) -> ContextResult<void> {
            auto sealed = sealKnowledge(knowledge, key, namespaceID);
            if (!sealed)
                return refused(sealed.error());
            QSet<QString> kept;
            for (const auto& value : knowledge.facts)
                kept.insert(uuidText(value.id));
            BodyFailure failure;
            const auto saved = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                // 4.1 The profile row, replaced.
                if (auto put = putRow(profile.name, namespaceID, namespaceID, sealed->profile, {}, false, session); !put)
                    return put;
                // 4.2 The facts stored now. Those the edit never saw stay.
                auto current = fetchRows(fact.name, namespaceID, std::nullopt, session);
                if (!current)
                    return Failure{current.error()};
                std::vector<QString> removed;
                for (const auto& row : *current) {
                    if (kept.contains(row.id))
                        continue;
                    if (basedOn) {
                        const QUuid id(row.id);
                        if (id.isNull() || !basedOn->contains(id))
                            continue;
                    }
                    removed.push_back(row.id);
                }
                // 4.3 A removed fact takes every snapshot and archived brief along.
                if (!removed.empty()) {
                    if (auto deleted = deleteRows(NativeContextEntities::snapshot.name, namespaceID, session); !deleted)
                        return deleted;
                    if (auto deleted = deleteRows(NativeContextEntities::briefRevision.name, namespaceID, session); !deleted)
                        return deleted;
                }
                // 4.4 The removed facts.
                for (const auto& id : removed) {
                    if (auto deleted = session.deleteRow(fact.name, id); !deleted)
                        return deleted;
                }
                // 4.5 The new facts in the knowledge's order, replaced; a fact the
                // edit left at its base revision yields to a newer one stored since.
                for (std::size_t index = 0; index < sealed->facts.size(); ++index) {
                    const auto& [id, payload] = sealed->facts[index];
                    auto newer = storedSinceBase(knowledge.facts[index], basedOn, *current, key);
                    if (!newer)
                        return failure.hold(newer.error());
                    if (*newer)
                        continue;
                    if (auto put = putRow(fact.name, id, namespaceID, payload, {}, false, session); !put)
                        return put;
                }
                // 4.6 Facts kept beside the edit's may not push the account over its budget.
                auto count = session.count(fact.name, uuidText(namespaceID));
                if (!count)
                    return Failure{count.error()};
                if (*count > maximumFacts)
                    return failure.hold(MeetingContextError::budget);
                return Success{};
            });
            return failure.outcome(saved);
        });
    co_return co_await written;
}

ContextTask<bool> saveGreetingFact(ContextStoreAccess access, MeetingContextFact greeting, QString binding,
    std::optional<QUuid> expectedRevision, std::stop_token stop)
{
    // 1. Only the generated greeting fact.
    if (auto checked = greeting.validated(); !checked)
        co_return refused(checked.error());
    const bool generated = std::ranges::all_of(greeting.evidence,
        [](const MeetingContextEvidence& item) { return item.source == MeetingContextEvidence::Source::generated; });
    if (greeting.subject != MeetingContextSubject::user || greeting.predicate != GreetingName::factPredicate || !generated)
        co_return refused(MeetingContextError::invalid);

    // 2. Namespace and epoch, the creation flag, the key.
    const ContextAccount account = co_await access.enter(std::move(binding));
    auto key = co_await access.keyForWriting(account, stop);
    if (!key)
        co_return refused(key.error());

    // 3. to 6. Compare and set in one body, so nothing slips between them.
    auto written = access.checked(account, std::move(stop),
        [namespaceID = account.namespaceID, greeting = std::move(greeting), expectedRevision,
            key = std::move(*key)](NativeContextStorage& storage) -> ContextResult<bool> {
            auto found = storage.withSession([&](NativeContextSession& session) -> ContextResult<std::vector<CipherRow>> {
                auto rows = fetchRows(fact.name, std::nullopt, greeting.id, session);
                if (!rows)
                    return refused(repositoryError(rows.error()));
                std::vector<CipherRow> cipher;
                for (const auto& row : *rows) {
                    auto opened = CipherRow::from(row);
                    if (!opened)
                        return refused(opened.error());
                    cipher.push_back(std::move(*opened));
                }
                return cipher;
            });
            if (!found)
                return refused(found.error());

            if (found->empty()) {
                // 4. A new fact: only unconditionally, and not as the 201st.
                if (expectedRevision)
                    return false;
                auto count = storage.withSession([&](NativeContextSession& session) {
                    return session.count(fact.name, uuidText(namespaceID));
                });
                if (!count)
                    return refused(repositoryError(count.error()));
                if (*count >= maximumFacts)
                    return refused(MeetingContextError::budget);
            } else {
                // 5. Another account's row fails to open under this key.
                auto stored = SealedContextRows::open<MeetingContextFact>(found->front(), key, fact.purpose);
                if (!stored)
                    return refused(repositoryError(stored.error()));
                if (!expectedRevision || *expectedRevision != stored->revision)
                    return false;
            }

            // 6. Sealed, then put in one transaction.
            auto sealed = SealedContextRows::seal(greeting, key, namespaceID, fact.purpose, greeting.id);
            if (!sealed)
                return refused(repositoryError(sealed.error()));
            const auto put = transaction(storage, [&](NativeContextSession& session) {
                return putRow(fact.name, greeting.id, namespaceID, *sealed, {}, false, session);
            });
            if (!put)
                return refused(repositoryError(put.error()));
            return true;
        });
    co_return co_await written;
}

ContextTask<void> clear(ContextStoreAccess access, QString binding)
{
    const QUuid namespaceID = MeetingContextPolicy::namespaceID(binding);
    auto cleared = access.store().perform([namespaceID](NativeContextStorage& storage) -> ContextResult<void> {
        // 2. The epoch first, kept even when the deletion fails.
        ++storage.epochs()[namespaceID];
        // 3. Every row of the account in one transaction.
        const auto deleted = transaction(storage, [&](NativeContextSession& session) { return deleteAllRows(namespaceID, session); });
        if (!deleted)
            return refused(repositoryError(deleted.error()));
        return Success{};
    });
    co_return co_await cleared;
}

ContextTask<std::map<QString, int>> recordCounts(ContextStoreAccess access, QString binding)
{
    const QUuid namespaceID = MeetingContextPolicy::namespaceID(binding);
    auto counted = access.store().perform([namespaceID](NativeContextStorage& storage) -> ContextResult<std::map<QString, int>> {
        auto counts = storage.withSession([&](NativeContextSession& session) { return rowCounts(namespaceID, session); });
        if (!counts)
            return refused(repositoryError(counts.error()));
        return std::move(*counts);
    });
    co_return co_await counted;
}

} // namespace tarnwick::KnowledgeOperations
