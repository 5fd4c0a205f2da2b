#pragma once

#include "AssistantRuntimes/BriefResearchFailure.h"
#include "MeetingBriefs/BriefError.h"
#include "PreparationContract/BriefProviderOutput.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/EvidenceLedger.h"
#include "Support/Json.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <variant>
#include <vector>

namespace tarnwick {

// What ends a brief run's stream: a line that is not JSON, a brief error
// (`badOutput`, `policy`), or a coded research failure.
using BriefStreamError = std::variant<json::DecodeError, BriefError, BriefResearchFailure>;

// Receives each progress text; the stream waits for it before going on.
using BriefStreamProgress = std::function<QCoro::Task<>(QString)>;

// Reads the JSON-lines stream of one Claude or Codex brief run. In a research
// run only the approved connector reads, "ToolSearch" and "WaitForMcpServers"
// may appear; every tool-call record must be consistent (fresh bounded ids,
// results only for known calls, each Codex call completed as it started).
// It records which sources answered, fills the evidence ledger, sends
// progress texts and, after the child's exit, classifies the run. Bounded
// against a misbehaving agent: 128 Claude ids of at most 256 bytes, 100 open
// Codex calls.
//
// One stream per run, used on the thread that made it. Lines are handed over
// in order, each `consume` awaited before the next.
class BriefStream {
public:
    static constexpr std::size_t maximumCallIDBytes = 256;
    static constexpr std::size_t maximumClaudeCallIDs = 128;
    static constexpr std::size_t maximumOpenCodexCalls = 100;

    // Everything a run changes; it only grows, except `codexCalls` (a call
    // leaves when it completes) and `body`, `authFailed` and `failed`.
    struct State {
        QString body; // the answer text of the last "result" event
        bool failed = false; // the agent reported an error; stays true
        std::set<QString> missing; // sources, connectors or tools not read
        std::map<QString, QString> calls; // Claude call id to source label
        std::set<QString> meetingCalls; // Claude call ids of Granola meeting reads
        std::map<QString, QString> codexCalls; // open Codex call id to "server|tool"
        std::set<QString> seenCallIDs; // every Claude tool-use id
        std::set<QString> completedCallIDs; // answered Claude ids and completed Codex ids
        std::set<QString> checked; // source labels with at least one good result
        EvidenceLedger evidence;
        int approvedSchemaCount = 0; // approved tools announced at init, repeats counted
        bool initialized = false; // a research run's init event was seen
        bool routerEnvelopePresent = false; // init announced a generic router tool
        int deniedCount = 0; // permission denials listed by "result" events
        int erroredReadCount = 0; // connector reads answered with "is_error" true
        // Only a failed "result" whose text says the agent is signed out sets
        // it: a good brief quoting those words is still a good brief.
        bool authFailed = false;

        bool operator==(const State&) const = default;
    };

    BriefStream(bool research, std::vector<SourcePolicy> sourcePolicies, BriefStreamProgress progress);

    // One framed record of standard output. Keeps what it recorded before
    // failing.
    QCoro::Task<Result<void, BriefStreamError>> consume(QByteArray line);
    // The run's outcome, once the child has exited.
    Result<BriefProviderOutput, BriefStreamError> output();

    BriefResearchFailure protocolFailure() const;
    // "AUTH_REQUIRED" at stage "login", with the counts so far.
    BriefResearchFailure signInFailure() const;
    // The source label of one connector call: a reviewed policy's source id,
    // the server itself for an approved research tool, else `policy`.
    Result<QString, BriefError> approvedSource(const QString& server, const QString& tool) const;
    // A research run, or one with source policies, holds every connector call
    // to an approved source, checks the call ledger at the end and hands back
    // the evidence.
    bool enforcesApprovedSources() const;
    QString diagnosticCounts() const;
    // Whether a Claude tool call with this id was recorded as a connector call.
    bool hasCall(const QString& id) const;

    bool research() const { return m_research; }
    const std::vector<SourcePolicy>& sourcePolicies() const { return m_sourcePolicies; }
    const State& state() const { return m_state; }
    void replaceState(State state);

private:
    // The label a connector call is recorded under: its approved source when
    // sources are enforced, else the server.
    Result<QString, BriefError> callLabel(const QString& server, const QString& tool) const;
    QCoro::Task<> report(QString text);
    QCoro::Task<Result<void, BriefStreamError>> consumeEvent(const json::Value& event);
    QCoro::Task<Result<void, BriefStreamError>> consumeBlock(const json::Value& block);
    QCoro::Task<Result<void, BriefStreamError>> consumeCodexItem(const json::Value& event, const json::Value& item);
    BriefResearchFailure failure(const char* code) const;

    const bool m_research;
    const std::vector<SourcePolicy> m_sourcePolicies;
    const BriefStreamProgress m_progress;
    State m_state;
    ThreadAffinity m_thread;
};

} // namespace tarnwick
