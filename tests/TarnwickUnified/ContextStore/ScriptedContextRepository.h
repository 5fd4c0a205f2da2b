#pragma once

#include "ContextStore/MeetingContextRepository.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingContextError.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// A repository in memory whose operations a test scripts: each call is
// recorded, can be held until released, and can be made to fail. Knowledge
// and snapshots are kept per binding, so what a save wrote can be read back.
// While `openRefused` is set every operation fails as a store whose files
// were refused does, until `resetStore` starts a new, empty store.
class ScriptedContextRepository final : public MeetingContextRepository {
public:
    struct Call {
        QString operation;
        QString binding;
        std::optional<Instant> now;
        std::optional<MeetingContextKnowledge> knowledge; // what a save was given
        std::optional<FactRevisions> basedOn;
    };

    // ---- Script -------------------------------------------------------------
    // Holds every later call of `operation` (of `binding` only, when given)
    // until released; calls already waiting stay held too.
    void hold(const QString& operation, const QString& binding = {}) { m_holds.insert({operation, binding}); }
    void release(const QString& operation, const QString& binding = {}) { m_holds.erase({operation, binding}); }
    // The next `calls` calls of `operation` pass its holds, so a later one of
    // a sequence can be held alone.
    void letThrough(const QString& operation, int calls) { m_letThrough[operation] = calls; }
    // Calls of `operation` waiting in a hold now.
    int waiting(const QString& operation) const
    {
        const auto found = m_waiting.find(operation);
        return found == m_waiting.end() ? 0 : found->second;
    }
    int count(const QString& operation) const
    {
        return int(std::ranges::count_if(calls, [&](const Call& call) { return call.operation == operation; }));
    }
    const Call& last(const QString& operation) const
    {
        return *std::ranges::find_if(calls.rbegin(), calls.rend(), [&](const Call& call) { return call.operation == operation; });
    }

    // Every later call of `operation` (of `binding` only, when given) fails
    // with `error` until `recover`.
    void fail(const QString& operation, ContextRepositoryError error, const QString& binding = {})
    {
        m_failing.insert_or_assign({operation, binding}, std::move(error));
    }
    void recover(const QString& operation, const QString& binding = {}) { m_failing.erase({operation, binding}); }

    std::vector<Call> calls;
    std::map<QString, MeetingContextKnowledge> knowledgeOf;
    std::map<QString, std::vector<MeetingContextSnapshot>> snapshotsOf;
    // Snapshots built as the store builds them, with the meeting's people and
    // participation; else only the saved knowledge under the meeting's id.
    bool snapshotsAsTheStore = false;
    // The registry `sourceRegistry` gives for any brief of the binding; none without an entry.
    std::map<QString, BriefSourceRegistry> registryOf;
    bool openRefused = false;
    // What `resetStore` says it moved the old files to.
    std::optional<QString> movedTo = QStringLiteral("/data/MeetingContext-moved");

    // ---- The repository -----------------------------------------------------
    ContextTask<MorningLedger> morningLedger(QString binding, std::stop_token) override
    {
        co_return unscripted<MorningLedger>(binding, "morningLedger");
    }
    ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(QString binding, std::stop_token) override
    {
        co_return unscripted<std::vector<MorningLegacyFile>>(binding, "morningLegacyFiles");
    }
    ContextTask<std::optional<MorningPublication>> morningPublication(QUuid, QString binding, std::stop_token) override
    {
        co_return unscripted<std::optional<MorningPublication>>(binding, "morningPublication");
    }
    ContextTask<MorningLedger> applyMorning(MorningMutation, QString binding, std::stop_token) override
    {
        co_return unscripted<MorningLedger>(binding, "applyMorning");
    }

    ContextTask<MeetingContextKnowledge> knowledge(QString binding, std::stop_token) override
    {
        calls.push_back({.operation = "knowledge", .binding = binding});
        co_await held("knowledge", binding);
        if (auto error = failure("knowledge", binding))
            co_return Failure{*error};
        // A copy: QCoro moves from what `co_return` names.
        co_return MeetingContextKnowledge(knowledgeOf[binding]);
    }
    ContextTask<void> pruneExpiredPreferences(QString binding, Instant now, std::stop_token) override
    {
        calls.push_back({.operation = "pruneExpiredPreferences", .binding = binding, .now = now});
        co_await held("pruneExpiredPreferences", binding);
        if (auto error = failure("pruneExpiredPreferences", binding))
            co_return Failure{*error};
        co_return Success{};
    }
    ContextTask<void> save(MeetingContextKnowledge knowledge, QString binding, std::optional<FactRevisions> basedOn,
        std::stop_token) override
    {
        calls.push_back({.operation = "save", .binding = binding, .knowledge = knowledge, .basedOn = basedOn});
        co_await held("save", binding);
        if (auto error = failure("save", binding))
            co_return Failure{*error};
        knowledgeOf[binding] = std::move(knowledge);
        co_return Success{};
    }
    ContextTask<bool> saveGreetingFact(MeetingContextFact, QString binding, std::optional<QUuid>, std::stop_token) override
    {
        co_return unscripted<bool>(binding, "saveGreetingFact");
    }

    ContextTask<MeetingContextSnapshot> snapshot(Event event, QString binding, Instant now, std::stop_token) override
    {
        calls.push_back({.operation = "snapshot", .binding = binding, .now = now});
        co_await held("snapshot", binding);
        if (auto error = failure("snapshot", binding))
            co_return Failure{*error};
        const auto& saved = knowledgeOf[binding];
        MeetingContextSnapshot taken{
            .occurrenceID = event.id, .title = event.title, .createdAt = now, .profile = saved.profile, .facts = saved.facts};
        if (snapshotsAsTheStore) {
            auto built = MeetingContextPolicy::snapshot(saved, event, binding, now);
            if (!built)
                co_return Failure<ContextRepositoryError>{built.error()};
            taken = std::move(built).value();
        }
        snapshotsOf[binding].insert(snapshotsOf[binding].begin(), taken);
        co_return taken;
    }
    ContextTask<void> archive(BriefDocument, QUuid, QString binding, std::stop_token) override
    {
        calls.push_back({.operation = "archive", .binding = binding});
        co_await held("archive", binding);
        if (auto error = failure("archive", binding))
            co_return Failure{*error};
        co_return Success{};
    }
    ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(BriefDocument, QString binding, Instant now,
        std::stop_token) override
    {
        calls.push_back({.operation = "sourceRegistry", .binding = binding, .now = now});
        co_await held("sourceRegistry", binding);
        if (auto error = failure("sourceRegistry", binding))
            co_return Failure{*error};
        const auto found = registryOf.find(binding);
        co_return found == registryOf.end() ? std::optional<BriefSourceRegistry>() : std::optional(found->second);
    }
    ContextTask<std::vector<MeetingContextSnapshot>> snapshots(QString binding, Instant now, std::stop_token) override
    {
        calls.push_back({.operation = "snapshots", .binding = binding, .now = now});
        co_await held("snapshots", binding);
        if (auto error = failure("snapshots", binding))
            co_return Failure{*error};
        auto listed = snapshotsOf[binding];
        if (listed.size() > 20)
            listed.resize(20);
        co_return listed;
    }

    ContextTask<void> clear(QString binding) override
    {
        calls.push_back({.operation = "clear", .binding = binding});
        co_await held("clear", binding);
        if (auto error = failure("clear", binding))
            co_return Failure{*error};
        knowledgeOf.erase(binding);
        snapshotsOf.erase(binding);
        co_return Success{};
    }
    ContextTask<std::map<QString, int>> recordCounts(QString binding) override
    {
        co_return unscripted<std::map<QString, int>>(binding, "recordCounts");
    }
    QCoro::Task<void> close() override
    {
        calls.push_back({.operation = "close"});
        co_return;
    }
    ContextTask<std::optional<QString>> resetStore() override
    {
        calls.push_back({.operation = "resetStore"});
        co_await held("resetStore", {});
        if (const auto found = m_failing.find({"resetStore", QString()}); found != m_failing.end())
            co_return Failure{found->second};
        openRefused = false;
        knowledgeOf.clear();
        snapshotsOf.clear();
        co_return std::optional<QString>(movedTo);
    }

private:
    QCoro::Task<> held(QString operation, QString binding)
    {
        if (auto& passing = m_letThrough[operation]; passing > 0) {
            --passing;
            co_return;
        }
        ++m_waiting[operation];
        while (m_holds.contains({operation, QString()}) || m_holds.contains({operation, binding}))
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        --m_waiting[operation];
    }

    std::optional<ContextRepositoryError> failure(const QString& operation, const QString& binding) const
    {
        if (openRefused)
            return ContextStoreOpenFailure{MeetingContextError::storage};
        for (const auto& scope : {binding, QString()}) {
            if (const auto found = m_failing.find({operation, scope}); found != m_failing.end())
                return found->second;
        }
        return std::nullopt;
    }

    // The operations the controller never calls fail if it ever does.
    template <class T>
    ContextResult<T> unscripted(const QString& binding, const char* operation)
    {
        calls.push_back({.operation = QString::fromLatin1(operation), .binding = binding});
        return Failure<ContextRepositoryError>{MeetingContextError::storage};
    }

    std::set<std::pair<QString, QString>> m_holds;
    std::map<QString, int> m_waiting;
    std::map<QString, int> m_letThrough;
    std::map<std::pair<QString, QString>, ContextRepositoryError> m_failing;
};

} // namespace tarnwick::testing
