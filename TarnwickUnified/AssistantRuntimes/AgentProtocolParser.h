#pragma once

#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/BriefValidator.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/EvidenceLedger.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

namespace tarnwick {

// What an agent run produced: its answer, its session and what its tool
// results showed.
struct AgentParsedResult {
    QByteArray data; // the answer JSON, at most 131072 bytes
    std::optional<QString> sessionID; // absent: the agent named no session
    EvidenceLedger evidence;

    bool operator==(const AgentParsedResult&) const = default;
};

// Why a stream line stopped the run: one of the preparation failures, or
// the JSON reader's or writer's own error, passed on unchanged.
struct AgentStreamError {
    std::variant<AgentPrepFailure, json::DecodeError, json::EncodeError> error;

    bool operator==(const AgentStreamError&) const = default;
};

// Reads one agent run's JSON-lines stream, Claude's "stream-json" or Codex's
// exec events, line by line. It enforces the read-only tool policy on the
// live stream: the first tool the profile did not approve, and every
// built-in tool, stops the run. State a failing line changed stays.
struct AgentProtocolParser {
    // Bytes an answer may hold, in the stream and at the end.
    static constexpr qsizetype maximumAnswerBytes = BriefValidator::maximumAnswerBytes;

    PrepAssistant provider = PrepAssistant::claude; // codex reads Codex events; anything else Claude's
    ContextProfile profile; // its `sources` are the only tools allowed
    std::optional<QString> sessionID; // absent: none seen, or the last start named none
    std::optional<QByteArray> final;  // absent: no answer yet
    bool completed = false;
    bool failed = false;
    EvidenceLedger evidence;
    // Claude tool-use id to the (server, tool) of an approved call, kept after
    // its result arrives; a repeated id replaces the earlier call.
    std::map<QString, std::pair<QString, QString>> calls;

    // One line, without its newline, in stream order.
    Result<void, AgentStreamError> consume(std::string_view line);

    // The answer after the child exited: the answer file when the caller read
    // one, else the streamed answer; only from a completed, unfailed turn
    // that exited 0.
    Result<AgentParsedResult, AgentPrepFailure> result(std::int32_t exitCode, const std::optional<QByteArray>& final) const;

    // Attributes one tool call to the first source approving it, and records
    // whether it answered.
    Result<void, AgentPrepFailure> record(const QString& tool, const QString& server, bool success, const json::Value* payload);

    // Record links ("url", "uri", "web_url") anywhere in a payload, JSON
    // carried as text included, within the ledger's walk limits; the count
    // is tested on entry, so one object may add several past the limit.
    static void collectURLs(const json::Value* payload, std::set<QString>& urls, int depth);

private:
    Result<void, AgentStreamError> consumeClaude(const json::Value& event, const std::string& type);
    Result<void, AgentStreamError> consumeCodex(const json::Value& event, const std::string& type);
    const SourcePolicy* approvingSource(const QString& server, const QString& tool) const;
};

} // namespace tarnwick
