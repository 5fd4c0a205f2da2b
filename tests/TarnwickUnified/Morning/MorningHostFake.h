/*
 * Supplies a scripted host and store so that the morning brief can be driven without the real
 * application. The feature asks MorningHostFake for its state through the overrides, which mostly
 * return public fields a test can change at any moment. Requests going the other way are noted in
 * vectors and counters. The host owns a MorningRecordingStore, which passes each call on to a
 * native store with ephemeral keys. For some operations it first waits while the name is in held,
 * then may fail before the inner store is reached.
 */
#pragma once

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "DomainModel/MeetingContextDomain.h"
#include "Morning/MorningBriefFeature.h"
#include "Morning/MorningFeatureHost.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <map>
#include <set>

namespace tarnwick::testing {

// The in-memory store, recording every mutation it is asked to apply and
// failing or holding the operations a test names.
class MorningRecordingStore final : public MeetingContextRepository {
public:
    MorningRecordingStore() : m_store(std::nullopt, m_keys) {}

    std::vector<QString> applied; // the mutation's case, in order: "cancel", "recordFailure", ...
    // Grows together with applied, so the same index in both describes the same call. Calls that
    // are later held or failed are included.
    std::vector<MorningMutation> mutations;
    // With failNext["applyMorning"] = 2 the next two calls fail and the third goes through. Only
    // morningLedger and applyMorning look here; other names have no effect.
    std::map<QString, int> failNext; // operation -> calls still to fail
    std::set<QString> failCases;     // mutation cases that always fail: "markRead", ...
    // Looked up by morningLedger, morningPublication and applyMorning. A test releases an
    // operation by erasing its name.
    std::set<QString> held;          // operations waiting until released
    // Calls now inside hold, so a test can wait for this to rise before it acts in the middle of
    // an operation.
    int waiting = 0;

    // Reaches the real store without being recorded, held or failed, which suits setting up data
    // or checking it.
    NativeMeetingContextStore& inner() { return m_store; }

    ContextTask<MorningLedger> morningLedger(QString binding, std::stop_token stop) override
    {
        // Holding comes before the failure check, so a test can still decide on a failure while
        // the call waits, and a failNext count is used up only after release.
        co_await hold(QStringLiteral("morningLedger"));
        if (failing(QStringLiteral("morningLedger")))
            co_return Failure{ContextRepositoryError{MeetingContextError::locked}};
        co_return co_await m_store.morningLedger(std::move(binding), std::move(stop));
    }
    ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(QString binding, std::stop_token stop) override
    {
        co_return co_await m_store.morningLegacyFiles(std::move(binding), std::move(stop));
    }
    ContextTask<std::optional<MorningPublication>> morningPublication(QUuid id, QString binding, std::stop_token stop) override
    {
        // Can be held but has no failure check, so a count in failNext under this name is never
        // used.
        co_await hold(QStringLiteral("morningPublication"));
        co_return co_await m_store.morningPublication(id, std::move(binding), std::move(stop));
    }
    ContextTask<MorningLedger> applyMorning(MorningMutation mutation, QString binding, std::stop_token stop) override
    {
        // Indexed by the active alternative of change, so the order must match that variant: index
        // 0 is "restore", 7 is "publish", 11 is "cancel". A new alternative needs its name at the
        // same position, or the lookup gives a wrong name or runs past the array.
        static const char* names[] = {"restore", "begin", "automaticAttempt", "reserveAutomatic", "stopAutomatic", "interruptAutomatic",
            "recordFailure", "publish", "prompt", "markRead", "markNotified", "cancel"};
        applied.push_back(QString::fromLatin1(names[mutation.change.index()]));
        // Copied before the wait, so a test can inspect the mutation while the call is held; the
        // original is moved into the inner store at the end.
        mutations.push_back(mutation);
        co_await hold(QStringLiteral("applyMorning"));
        // failing runs first and uses up a count even when the case is also in failCases. Either
        // way the inner store is left unchanged.
        if (failing(QStringLiteral("applyMorning")) || failCases.contains(applied.back()))
            co_return Failure{ContextRepositoryError{MeetingContextError::locked}};
        co_return co_await m_store.applyMorning(std::move(mutation), std::move(binding), std::move(stop));
    }
    ContextTask<MeetingContextKnowledge> knowledge(QString binding, std::stop_token stop) override
    {
        co_return co_await m_store.knowledge(std::move(binding), std::move(stop));
    }
    ContextTask<void> pruneExpiredPreferences(QString binding, Instant now, std::stop_token stop) override
    {
        co_return co_await m_store.pruneExpiredPreferences(std::move(binding), now, std::move(stop));
    }
    ContextTask<void> save(MeetingContextKnowledge knowledge, QString binding, std::optional<FactRevisions> basedOn,
        std::stop_token stop) override
    {
        co_return co_await m_store.save(std::move(knowledge), std::move(binding), std::move(basedOn), std::move(stop));
    }
    ContextTask<bool> saveGreetingFact(MeetingContextFact fact, QString binding, std::optional<QUuid> expected,
        std::stop_token stop) override
    {
        co_return co_await m_store.saveGreetingFact(std::move(fact), std::move(binding), expected, std::move(stop));
    }
    ContextTask<MeetingContextSnapshot> snapshot(Event event, QString binding, Instant now, std::stop_token stop) override
    {
        co_return co_await m_store.snapshot(std::move(event), std::move(binding), now, std::move(stop));
    }
    ContextTask<void> archive(BriefDocument document, QUuid snapshotID, QString binding, std::stop_token stop) override
    {
        co_return co_await m_store.archive(std::move(document), snapshotID, std::move(binding), std::move(stop));
    }
    ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(BriefDocument document, QString binding, Instant now,
        std::stop_token stop) override
    {
        co_return co_await m_store.sourceRegistry(std::move(document), std::move(binding), now, std::move(stop));
    }
    ContextTask<std::vector<MeetingContextSnapshot>> snapshots(QString binding, Instant now, std::stop_token stop) override
    {
        co_return co_await m_store.snapshots(std::move(binding), now, std::move(stop));
    }
    ContextTask<void> clear(QString binding) override { co_return co_await m_store.clear(std::move(binding)); }
    ContextTask<std::map<QString, int>> recordCounts(QString binding) override
    {
        co_return co_await m_store.recordCounts(std::move(binding));
    }
    QCoro::Task<void> close() override { co_await m_store.close(); }
    ContextTask<std::optional<QString>> resetStore() override { co_return co_await m_store.resetStore(); }

private:
    // Returns at once for a name that is not held. Otherwise it looks again every 2 ms, and the
    // timer needs a running Qt event loop. The operation is a reference to the caller's temporary,
    // which lives until the co_await expression ends, so the task must be awaited where it is made
    // and not stored.
    QCoro::Task<> hold(const QString& operation)
    {
        if (!held.contains(operation))
            co_return;
        ++waiting;
        while (held.contains(operation))
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        --waiting;
    }
    // Not a plain query: each true answer uses up one count, so a call should ask once. A missing
    // name is left out of the map, and a count that reaches zero stays there.
    bool failing(const QString& operation)
    {
        auto found = failNext.find(operation);
        if (found == failNext.end() || found->second == 0)
            return false;
        --found->second;
        return true;
    }

    // Must stay before m_store: members are built in declaration order, and the store's
    // constructor is given the keys.
    EphemeralAdaptiveKeys m_keys;
    NativeMeetingContextStore m_store;
};

// The model as the morning brief sees it, every answer a field a test sets.
class MorningHostFake final : public MorningFeatureHost {
public:
    // Starts with both features on and a single calendar whose id is also in enabled. A test that
    // replaces calendarList has to keep the two in step.
    MorningHostFake()
    {
        settingsValue.assistantEnabled = true;
        settingsValue.morningBriefEnabled = true;
        calendarList = {CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work"), .account = QStringLiteral("Work"),
            .accountID = QStringLiteral("acct-work"), .accountAddress = QStringLiteral("Ada@Example.com")}};
        enabled = {QStringLiteral("work")};
    }

    bool demo() const override { return demoMode; }
    bool checkRun() const override { return checkRunMode; }
    bool isStopped() const override { return stopped; }
    bool isPreparingForUpdate() const override { return preparingForUpdate; }
    DiagnosticBuild diagnosticBuild() const override { return DiagnosticBuild{.build = QStringLiteral("42"), .version = QStringLiteral("1.2")}; }
    const Settings& settings() const override { return settingsValue; }
    // This and now() read the same field, so time stands still until a test assigns date.
    Instant currentDate() const override { return date; }
    Instant now() const override { return date; }
    QTimeZone timeZone() const override { return zone; }
    bool lowBattery() const override { return batteryLow; }
    std::vector<CalendarInfo> calendars() const override { return calendarList; }
    QSet<QString> enabledCalendarIDs() const override { return enabled; }
    std::optional<QString> contextBinding(const CalendarInfo& calendar) const override
    {
        // In demo mode the default calendar gives "synthetic:work" and its account is not used.
        // Otherwise the calendar works out its own binding.
        if (demoMode)
            return QStringLiteral("synthetic:") + calendar.id;
        return calendar.contextBinding(QStringLiteral("eventKit"));
    }
    std::optional<QString> calendarBinding(const CalendarInfo& calendar) const override { return contextBinding(calendar); }
    const std::optional<MorningContentSnapshot>& morningContent() const override { return content; }
    void setMorningContent(std::optional<MorningContentSnapshot> value) override { content = std::move(value); }
    bool morningBriefOpen() const override { return panelOpen; }
    MeetingContextRepository& meetingContextStore() override { return store; }
    const std::vector<ContextProfile>& agentProfiles() override { return profiles; }
    bool agentTaskRunning() const override { return agentRunning; }
    // The key is noted even for a refused edit, so submitted can be longer than edits. A refusal
    // calls onRefused before returning and never runs the operation. An accepted operation is
    // called right here, and since QCoro tasks start eagerly it runs up to its first suspension
    // inside this call; the task is kept in edits for a test to await.
    void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused) override
    {
        submitted.push_back(key);
        if (refuseEdits) {
            // The callback may be empty, and calling an empty std::function throws.
            if (onRefused)
                onRefused();
            return;
        }
        edits.push_back(operation());
    }
    const BriefConfiguration& briefConfiguration() const override { return configuration; }
    std::int64_t morningConfigurationRevision() const override { return revision; }
    bool environmentInterrupted() const override { return interrupted; }
    bool diskPaused() const override { return false; }
    std::optional<Instant> pausedUntil() const override { return std::nullopt; }
    std::optional<Instant> quietUntil() const override { return std::nullopt; }
    bool preparationRunning() const override { return briefRunning; }
    bool preparationQueued() const override { return briefQueued; }
    // Answered from its own field and not worked out from batteryLow or interrupted, so a test
    // sets each one it relies on.
    bool canPrepareAutomatically() const override { return automaticAllowed; }
    bool calendarAccessUnavailable() const override { return false; }
    // Only counts the request. briefRunning stays as it was until the test changes it.
    void beginPreparation() override { ++beginPreparations; }
    void appendDiagnostic(BriefDiagnosticRecord record) override { diagnostics.push_back(std::move(record)); }

    // The work binding of the selected calendar.
    QString binding() const { return domainBinding(MeetingContextDomain::work, *contextBinding(calendarList.front())); }
    // Follows binding(), so the result changes with demoMode and with the first calendar. That
    // list must not be empty, because front() is called on it.
    QString profile() const { return MorningBriefFeature::profileID(binding()); }

    Settings settingsValue;
    // Monday 2025-01-06 08:00 in London.
    Instant date = Instant::fromUnixSeconds(1736150400);
    // London is on UTC in January, so date reads 08:00 in both. Changing the zone alone moves the
    // local hour: New York would see 03:00.
    QTimeZone zone{"Europe/London"};
    bool demoMode = false;
    bool checkRunMode = false;
    bool stopped = false;
    bool preparingForUpdate = false;
    bool batteryLow = false;
    bool interrupted = false;
    bool briefRunning = false;
    bool briefQueued = false;
    bool agentRunning = false;
    bool automaticAllowed = true;
    bool panelOpen = false;
    bool refuseEdits = false;
    std::int64_t revision = 1;
    std::vector<CalendarInfo> calendarList;
    QSet<QString> enabled;
    std::optional<MorningContentSnapshot> content;
    std::vector<ContextProfile> profiles;
    BriefConfiguration configuration;
    MorningRecordingStore store;
    std::vector<QString> submitted;
    std::vector<QCoro::Task<PersistenceOutcome>> edits;
    std::vector<BriefDiagnosticRecord> diagnostics;
    int beginPreparations = 0;
};

} // namespace tarnwick::testing
