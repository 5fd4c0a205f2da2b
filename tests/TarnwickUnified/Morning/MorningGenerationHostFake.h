/*
 * Stands in for the app around a generation run: it answers from plain fields that a test sets and
 * records the calls worth checking. Answers are read at the moment of the call, so a field changed
 * while a stage is working is what the run sees at its next look. Reservations, connection checks
 * and authorizations are recorded before the answer is given, which keeps refused ones visible.
 * The two free functions supply a sample meeting and a sample evidence ledger with fixed instants.
 */
#pragma once

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "Morning/MorningGenerationHost.h"
#include "PreparationContract/EvidenceLedger.h"

#include <functional>
#include <map>
#include <memory>

namespace tarnwick::testing {

// The app model and the meeting briefs as the generation run sees them.
class GenerationHostFake final : public MorningGenerationHost {
public:
    std::int64_t calendarRevision = 1;
    std::vector<Event> events;
    std::vector<BriefWriter> writers{BriefWriter::claude};
    BriefCLI cli;
    // A writer without an entry counts as never checked, which readiness reports as nullopt; that
    // differs from an entry that is not ready.
    std::map<BriefWriter, BriefReadiness> cached;
    BriefReadiness readinessAnswer{.ready = true, .reason = QStringLiteral("Ready"), .version = QStringLiteral("2.1.0")};
    struct ConnectionCheck {
        BriefWriter writer;
        bool force;
        std::optional<QUuid> permit;
    };
    std::vector<ConnectionCheck> connectionChecks;
    // By default a permit is granted; nullopt is success without a permit, and a Failure is a
    // refusal. Not consulted while guard is set.
    Result<std::optional<QUuid>, AssistantCallBlock> reservation = std::optional(QUuid::createUuid());
    struct Reservation {
        bool strict;
        bool manual;
    };
    std::vector<Reservation> reservations;
    // Occurrence id to its plan; an occurrence missing has none.
    std::map<QString, MeetingPreparationPlan> plans;
    int planLookups = 0;
    // Called before the plan is looked up, so a hook that edits plans affects the answer to that
    // same call.
    std::function<void(const Event&)> onPlanLookup;
    std::optional<MorningRunError> authorizeError;
    std::vector<QUuid> authorized;
    std::vector<std::pair<DiagnosticCause, BriefWriter>> diagnostics;
    int boundaryUpdates = 0;

    GenerationHostFake()
    {
        cli.writer = BriefWriter::claude;
        cli.path = QStringLiteral("/opt/agents/claude");
    }

    std::int64_t calendarPreparationRevision() const override { return calendarRevision; }
    std::vector<Event> morningBriefEvents() const override { return events; }
    std::vector<BriefWriter> writerOrder(const BriefConfiguration&) const override { return writers; }
    BriefCLI briefCLI(BriefWriter writer) const override
    {
        // One configured command line serves whichever writer is asked for; the copy carries that
        // writer, and cli itself stays as the test set it.
        BriefCLI copy = cli;
        copy.writer = writer;
        return copy;
    }
    std::optional<BriefReadiness> readiness(BriefWriter writer) const override
    {
        const auto found = cached.find(writer);
        return found == cached.end() ? std::nullopt : std::optional(found->second);
    }
    QCoro::Task<BriefReadiness> checkConnection(BriefWriter writer, bool force, std::optional<QUuid> permit) override
    {
        connectionChecks.push_back({writer, force, permit});
        co_return readinessAnswer;
    }
    // Reserves at this guard instead of answering `reservation`.
    std::shared_ptr<LiveAssistantCallGuard> guard;

    Result<std::optional<QUuid>, AssistantCallBlock> reserveMorningRun(const QTimeZone& zone, bool strict, bool manual) override
    {
        reservations.push_back({strict, manual});
        return guard ? guard->reserveMorningRun(zone, strict, manual) : reservation;
    }
    QCoro::Task<Result<std::optional<MeetingPreparationPlan>, MorningRunError>> preparationPlan(Event occurrence,
        std::stop_token) override
    {
        ++planLookups;
        if (onPlanLookup)
            onPlanLookup(occurrence);
        const auto found = plans.find(occurrence.id);
        // A missing plan is a successful answer holding nullopt, not an error.
        co_return found == plans.end() ? std::nullopt : std::optional(found->second);
    }
    QCoro::Task<Result<void, MorningRunError>> authorizeContext(QUuid owner, std::stop_token) override
    {
        authorized.push_back(owner);
        if (authorizeError)
            co_return Failure{*authorizeError};
        co_return Result<void, MorningRunError>{};
    }
    QCoro::Task<> recordDiagnostic(DiagnosticCause cause, BriefWriter writer) override
    {
        diagnostics.emplace_back(std::move(cause), writer);
        co_return;
    }
    void updateMorningBoundary() override { ++boundaryUpdates; }
};

// A design review at 10:00 on the fake host's Monday, in its work calendar.
inline Event designReview(const QString& id = QStringLiteral("occ-design"))
{
    // The two instants are 10:00 and 11:00 UTC on 2025-01-06: that day's midnight is 1736121600,
    // and 36000 seconds later gives the start.
    return Event{.id = id,
        .calendarID = QStringLiteral("work"),
        .title = QStringLiteral("Design review"),
        .start = Instant::fromUnixSeconds(1736157600),
        .end = Instant::fromUnixSeconds(1736161200)};
}

// What the research stage captured: one Slack record read under the
// calendar's own account.
inline EvidenceLedger capturedEvidence(const QString& account = QStringLiteral("ada@example.com"))
{
    EvidenceLedger ledger;
    // The account is written both here and in sourceAccounts, so passing another address turns the
    // whole ledger into evidence of a foreign account.
    ledger.recordExcerpts = std::vector<EvidenceLedger::RecordExcerpt>{EvidenceLedger::RecordExcerpt{
        .sourceID = QStringLiteral("slack"),
        .url = QStringLiteral("https://example.slack.com/archives/C01/p1736100000"),
        .text = QStringLiteral("Priya: the pilot build goes to the internal group on Wednesday."),
        .title = QStringLiteral("#release"),
        .updatedAt = Instant::fromUnixSeconds(1736092800),
        .connectedAccount = account}};
    ledger.sourceAccounts = std::map<QString, std::set<QString>>{{QStringLiteral("slack"), {account}}};
    // The same address as the excerpt's, so the excerpt points to a page recorded as observed.
    ledger.observedURLs = {QStringLiteral("https://example.slack.com/archives/C01/p1736100000")};
    ledger.observedSourceIDs.insert(QStringLiteral("slack"));
    ledger.searched = {QStringLiteral("slack")};
    return ledger;
}

} // namespace tarnwick::testing
