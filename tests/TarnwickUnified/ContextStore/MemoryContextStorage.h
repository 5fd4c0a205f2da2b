/*
 * Keeps rows per entity in two maps, one pending and one saved, and serves them through a single
 * session object. Calls on rows first pass through rowsOf, which checks the entity name, asks the
 * fault hook and hands out the pending list. Saving copies the whole pending map over the saved
 * one and rolling back copies it the other way, so changes to several entities stand or fall
 * together. The counters let a test see how often saving, rolling back and file protection were
 * asked for.
 */
#pragma once

#include "ContextStore/NativeContextStorage.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// The row store in memory, with the backend's semantics (one shared set of
// pending changes, saved or rolled back as a whole) and a hook that makes any
// call fail, for the rules above the backend.
class MemoryContextStorage final : public NativeContextStorage {
public:
    // `operation` is "fetch", "upsert", "delete", "count", "save" or "protect".
    using Fault = std::function<std::optional<NativeContextStoreError>(const QString& operation, const QString& entity)>;

    // The provider may be left out by tests that never reach keys(), which dereferences the
    // pointer. The session is given only a reference here and does not use the store while it is
    // being built.
    explicit MemoryContextStorage(AdaptiveKeys* keys = nullptr) : m_keys(keys), m_session(*this) {}

    AdaptiveKeys& keys() override { return *m_keys; }
    std::map<QUuid, int>& epochs() override { return m_epochs; }
    NativeContextResult<void> protectStoreFiles() override
    {
        // Counted before the hook is asked, so a call that is made to fail counts too.
        ++protections;
        if (auto failure = fail(QStringLiteral("protect"), {}))
            return Failure{*failure};
        return Success{};
    }

    // What a fresh read of the saved store would give.
    std::vector<NativeContextRecord> saved(const QString& entity) const
    {
        const auto rows = m_saved.find(entity);
        return rows == m_saved.end() ? std::vector<NativeContextRecord>{} : rows->second;
    }
    std::vector<NativeContextRecord> pending(const QString& entity) const
    {
        const auto rows = m_pending.find(entity);
        return rows == m_pending.end() ? std::vector<NativeContextRecord>{} : rows->second;
    }

    // An empty hook means that no call fails.
    Fault fault;
    int protections = 0;
    int saves = 0;
    int rollbacks = 0;

protected:
    // The body runs at once on the calling thread. Nothing is saved or rolled back here, so
    // changes that a body leaves pending are visible to the next session.
    void runSession(const std::function<void(NativeContextSession&)>& body) override { body(m_session); }

private:
    class Session final : public NativeContextSession {
    public:
        explicit Session(MemoryContextStorage& store) : m_store(store) {}

        NativeContextResult<std::vector<NativeContextRecord>> fetch(const QString& entity,
            const std::optional<QString>& namespaceID, const std::optional<QString>& id, std::optional<int> limit) override
        {
            auto rows = m_store.rowsOf(QStringLiteral("fetch"), entity);
            if (!rows)
                return Failure{rows.error()};
            std::vector<NativeContextRecord> found;
            for (const auto& row : **rows) {
                // Tested before a row is added, so a limit of 0 gives an empty list and a limit of
                // 2 stops when the third row is reached.
                if (limit && int(found.size()) >= *limit)
                    break;
                // A given id decides alone and the namespace is then ignored, so a caller can get
                // a row that belongs to another namespace.
                if (id ? row.id == *id : (!namespaceID || row.namespaceID == *namespaceID))
                    found.push_back(row);
            }
            return found;
        }
        NativeContextResult<void> upsert(const QString& entity, const NativeContextRecord& record) override
        {
            auto rows = m_store.rowsOf(QStringLiteral("upsert"), entity);
            if (!rows)
                return Failure{rows.error()};
            auto& list = **rows;
            const auto existing = std::find_if(list.begin(), list.end(), [&](const auto& row) { return row.id == record.id; });
            if (existing != list.end())
                *existing = record;
            else
                list.push_back(record);
            return Success{};
        }
        NativeContextResult<void> deleteRow(const QString& entity, const QString& id) override
        {
            auto rows = m_store.rowsOf(QStringLiteral("delete"), entity);
            if (!rows)
                return Failure{rows.error()};
            // Deleting an id that has no row still succeeds.
            std::erase_if(**rows, [&](const auto& row) { return row.id == id; });
            return Success{};
        }
        NativeContextResult<int> count(const QString& entity, const QString& namespaceID) override
        {
            auto rows = m_store.rowsOf(QStringLiteral("count"), entity);
            if (!rows)
                return Failure{rows.error()};
            return int(std::count_if((*rows)->begin(), (*rows)->end(), [&](const auto& row) { return row.namespaceID == namespaceID; }));
        }
        NativeContextResult<void> save() override
        {
            ++m_store.saves;
            // A failed save leaves the pending rows as they are; they stay visible until rollback
            // is called.
            if (auto failure = m_store.fail(QStringLiteral("save"), {}))
                return Failure{*failure};
            m_store.m_saved = m_store.m_pending;
            return Success{};
        }
        void rollback() override
        {
            ++m_store.rollbacks;
            m_store.m_pending = m_store.m_saved;
        }

    private:
        MemoryContextStorage& m_store;
    };

    std::optional<NativeContextStoreError> fail(const QString& operation, const QString& entity) const
    {
        return fault ? fault(operation, entity) : std::nullopt;
    }

    NativeContextResult<std::vector<NativeContextRecord>*> rowsOf(const QString& operation, const QString& entity)
    {
        constexpr auto entities = NativeContextEntities::all();
        // An unknown entity fails before the hook is asked and before the map lookup below, which
        // would otherwise create an empty list for it.
        if (std::none_of(entities.begin(), entities.end(), [&](const NativeContextEntity& known) { return entity == known.name; }))
            return Failure{NativeContextStoreError{MeetingContextError::storage}};
        if (auto failure = fail(operation, entity))
            return Failure{*failure};
        // The pointer leads into m_pending, so it must not be kept across a rollback, which
        // assigns the whole map.
        return &m_pending[entity];
    }

    AdaptiveKeys* m_keys;
    std::map<QUuid, int> m_epochs;
    std::map<QString, std::vector<NativeContextRecord>> m_saved;
    std::map<QString, std::vector<NativeContextRecord>> m_pending;
    Session m_session;
};

} // namespace tarnwick::testing
