/*
 * Turns the JSON lines of one brief run into either a brief with its sources or a classified
 * error. A line passes through consume and consumeEvent and then, by its shape, to consumeBlock
 * for Claude tool blocks or consumeCodexItem for Codex connector calls, and these write what they
 * find into the shared m_state. A call is entered under its id and labelled with its source first;
 * its answer is later matched by that id and marks the source as checked or missing. output()
 * judges the gathered state, so it has to come after the last line. An error goes straight back to
 * the caller, and what was recorded before it stays in m_state.
 */
#include "AssistantRuntimes/BriefStream.h"

#include "MeetingBriefs/BriefResearch.h"
#include "Support/Text.h"

#include <algorithm>

namespace tarnwick {

namespace {

// These two discovery tools are the only ones a research run may call besides the approved reads.
// Their calls get an id in seenCallIDs but no source label, so they never count as a read.
const QString streamToolSearch = QStringLiteral("ToolSearch");
const QString streamWaitForServers = QStringLiteral("WaitForMcpServers");
const QString streamGranolaServer = QStringLiteral("claude_ai_Granola");

// Plain character pointers let the table be constexpr. The text is UTF-8, with curly quotes in
// some summaries, so failure() converts it with fromUtf8.
struct StreamFailureText {
    const char* code;
    const char* stage;
    const char* summary;
};

// The coded failures of a brief run, looked up by code.
constexpr std::array streamFailureTexts{
    StreamFailureText{"TOOL_PROTOCOL_INVALID", "retrieval",
                "Claude returned inconsistent tool-call records. The agenda was not saved. Retry; if this repeats, copy the "
                "diagnostics from Details."},
    StreamFailureText{"UNAPPROVED_TOOL", "tool",
                "Claude selected a source tool outside Pellmoor\u2019s approved read-only list. No new brief was saved. Retry "
                "using the approved source tools."},
    // The desktop has no Terminal application to name.
    StreamFailureText{"AUTH_REQUIRED", "login", "Claude could not use its login. Sign in by running \u201cclaude\u201d in a terminal and typing /login, then Check availability."},
    StreamFailureText{"ROUTER_GUARD_REQUIRED", "discovery",
                "Claude exposes a generic router, but no approved Slack or Granola read methods. Ask your Runlayer "
                "administrator to expose the concrete read tools. Generic router execution stays disabled because its "
                "underlying action cannot be checked before execution."},
    StreamFailureText{"READ_DENIED", "retrieval", "Claude or your organization denied the source read. Check connector permissions in Claude."},
    StreamFailureText{"READ_FAILED", "retrieval", "A connected source returned an error. Reconnect it in Claude and retry."},
    StreamFailureText{"NO_CONNECTOR_SCHEMAS", "retrieval", "Claude started without approved Slack or Granola tools. Check connections, then retry."},
    StreamFailureText{"NO_READ_ATTEMPT", "retrieval",
                "Claude returned without calling an approved source. Retry research; the previous agenda is preserved."},
    StreamFailureText{"GENERATION_FAILED", "generation", "Source retrieval succeeded, but Claude did not finish an agenda. Retry."},
};

// Decides the flag that goes to the evidence ledger with a payload. The names are bare tool names
// without server, so callers also compare the server with streamGranolaServer.
bool isGranolaMeetingTool(const QString& tool)
{
    return tool == QLatin1String("get_meetings") || tool == QLatin1String("get_meeting_transcript")
        || tool == QLatin1String("list_meetings");
}

// The pointer refers into the given object and is valid only as long as that object lives. A
// non-object gives null instead of an exception, which lets callers probe agent output of unknown
// shape.
const json::Value* streamMember(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member of another type counts as absent, so a numeric id, for example, reads as no id at all.
std::optional<QString> streamString(const json::Value& object, const char* key)
{
    const auto* value = streamMember(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return Text::fromStd(value->get_ref<const std::string&>());
}

// Compares the stored bytes directly, without building a QString, since it runs several times for
// each event.
bool streamStringIs(const json::Value& object, const char* key, std::string_view expected)
{
    const auto* value = streamMember(object, key);
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Strict about the type: "true" as a string or 1 as a number gives no value, and the caller picks
// the default.
std::optional<bool> streamBool(const json::Value& object, const char* key)
{
    const auto* value = streamMember(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A member that is an array whose elements all have the given JSON type;
// anything else counts as absent.
const json::Value* streamArrayOf(const json::Value& object, const char* key, json::Value::value_t type)
{
    const auto* value = streamMember(object, key);
    if (!value || !value->is_array())
        return nullptr;
    // An empty array passes, because all_of is true for no elements. One element of another type
    // rejects the whole array, so the loops over the result can use get_ref or member lookups
    // without checking each element.
    const bool uniform = std::all_of(value->begin(), value->end(), [&](const json::Value& element) { return element.type() == type; });
    return uniform ? value : nullptr;
}

// Errs towards reporting an error: a missing flag or false means no error, while true, null, a
// number or a string all count as one.
bool isPresentAndNotFalse(const json::Value* flag)
{
    return flag && !(flag->is_boolean() && !flag->get<bool>());
}

// "Bash" would be built in by this test; "mcp__server__tool" and the two discovery tools would
// not.
bool isBuiltInTool(const QString& name)
{
    return !name.startsWith(QLatin1String("mcp__")) && name != streamToolSearch && name != streamWaitForServers;
}

// Code-point order: UTF-8 bytes compare as the code points they encode, where
// UTF-16 units would not.
QStringList briefSourcesSorted(const std::set<QString>& values)
{
    // The UTF-8 key is computed once per value and kept beside it, so the sort does not convert
    // strings at every comparison. Example: U+FF5E sorts before U+1F600 here, while in UTF-16 the
    // surrogate 0xD83D would put the second one first.
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(values.size());
    for (const auto& value : values)
        keyed.emplace_back(value.toStdString(), value);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    for (auto& [key, value] : keyed)
        sorted.append(std::move(value));
    return sorted;
}

} // namespace

// The mode and the policies are const members, so the rules cannot change between the first line
// and output().
BriefStream::BriefStream(bool research, std::vector<SourcePolicy> sourcePolicies, BriefStreamProgress progress)
    : m_research(research), m_sourcePolicies(std::move(sourcePolicies)), m_progress(std::move(progress))
{
}

bool BriefStream::enforcesApprovedSources() const { return m_research || !m_sourcePolicies.empty(); }

// "calls" counts Claude connector calls only, and "successfulSources" counts distinct labels:
// three good reads of one source give calls=3, successfulSources=1.
QString BriefStream::diagnosticCounts() const
{
    return QStringLiteral("schemas=%1, calls=%2, successfulSources=%3, denied=%4, failedReads=%5")
        .arg(m_state.approvedSchemaCount)
        .arg(m_state.calls.size())
        .arg(m_state.checked.size())
        .arg(m_state.deniedCount)
        .arg(m_state.erroredReadCount);
}

// Finds the table row by comparing text, not pointers, and attaches the counters as they stand at
// this moment. Codes passed here need a row in streamFailureTexts.
BriefResearchFailure BriefStream::failure(const char* code) const
{
    for (const auto& text : streamFailureTexts) {
        if (std::string_view(text.code) == code)
            return BriefResearchFailure{QString::fromUtf8(text.code), QString::fromUtf8(text.stage),
                                        QString::fromUtf8(text.summary), diagnosticCounts()};
    }
    // With asserts on, an unknown code stops here. With asserts compiled out, the caller still
    // gets a failure with that code, but with empty stage and summary.
    Q_ASSERT_X(false, "BriefStream::failure", code);
    return BriefResearchFailure{QString::fromUtf8(code), {}, {}, diagnosticCounts()};
}

BriefResearchFailure BriefStream::protocolFailure() const { return failure("TOOL_PROTOCOL_INVALID"); }

BriefResearchFailure BriefStream::signInFailure() const { return failure("AUTH_REQUIRED"); }

// Looks in calls, not in seenCallIDs, so the id of a "ToolSearch" call gives false.
bool BriefStream::hasCall(const QString& id) const
{
    m_thread.check();
    return m_state.calls.contains(id);
}

// Swaps the whole record at once, ledgers and evidence included; nothing from the earlier state is
// merged in.
void BriefStream::replaceState(State state)
{
    m_thread.check();
    m_state = std::move(state);
}

// Policies are tried in order and the first full match gives the label. Server, exact tool name
// and both read-only marks must all hold, so a policy lacking one mark is passed over and a later
// one may still match.
Result<QString, BriefError> BriefStream::approvedSource(const QString& server, const QString& tool) const
{
    // 1. A reviewed read-only policy names the source.
    for (const auto& policy : m_sourcePolicies) {
        if (policy.serverID == server && policy.exactTools.contains(tool) && policy.reviewedReadSemantics && policy.upstreamReadOnly)
            return policy.sourceID;
    }
    // 2. A research run's fixed list names the server.
    if (m_research && BriefResearch::allowedTools().contains(QStringLiteral("mcp__") + server + QStringLiteral("__") + tool))
        return server;
    // 3. Anything else is outside the policy.
    return Failure{BriefError::policy};
}

// Without enforcement every server is accepted under its own name, so this can fail only in a
// research run or one with policies.
Result<QString, BriefError> BriefStream::callLabel(const QString& server, const QString& tool) const
{
    if (!enforcesApprovedSources())
        return server;
    return approvedSource(server, tool);
}

// The text is taken by value because the coroutine may suspend while the receiver works. An empty
// callback is legal and sends nothing.
QCoro::Task<> BriefStream::report(QString text)
{
    if (m_progress)
        co_await m_progress(std::move(text));
}

// The line and the parsed value live in this coroutine's frame. consumeEvent and its helpers keep
// references into that value across their waits, so it has to stay alive until they finish.
QCoro::Task<Result<void, BriefStreamError>> BriefStream::consume(QByteArray line)
{
    m_thread.check();
    // 1. One JSON object per line.
    auto parsed = json::parse(std::string_view(line.constData(), std::size_t(line.size())));
    if (!parsed)
        co_return Failure{BriefStreamError{parsed.error()}};
    if (!parsed->is_object())
        co_return Failure{BriefStreamError{BriefError::badOutput}};
    co_return co_await consumeEvent(*parsed);
}

// The sections are independent tests, not alternatives: one event can match several, such as a
// "result" that also lists connector errors. Events that match none are accepted without effect.
QCoro::Task<Result<void, BriefStreamError>> BriefStream::consumeEvent(const json::Value& event)
{
    auto& s = m_state;
    // 2. The init event of a research run: the announced inventory.
    if (m_research && streamStringIs(event, "subtype", "init")) {
        // A missing or mixed list leaves names empty. The run then still counts as initialized,
        // with zero approved tools, which output() uses to explain why nothing was read.
        const auto* tools = streamArrayOf(event, "tools", json::Value::value_t::string);
        QStringList names;
        if (tools) {
            for (const auto& tool : *tools)
                names.append(Text::fromStd(tool.get_ref<const std::string&>()));
        }
        s.initialized = true;
        s.routerEnvelopePresent = BriefResearch::hasRouterEnvelope(names);
        s.approvedSchemaCount = int(BriefResearch::approvedResearchTools(names).size());
        co_await report(s.approvedSchemaCount > 0 ? QStringLiteral("Connected tools ready · researching context…")
                                                  : QStringLiteral("Waiting for approved connector tools…"));
        // This check comes after the inventory is stored and reported, so a run refused here still
        // has its counts in the state. One built-in tool in the list is enough to end the run.
        if (tools && std::any_of(names.begin(), names.end(), isBuiltInTool))
            co_return Failure{BriefStreamError{BriefError::policy}};
    }

    // 3. The final "result" event.
    if (streamStringIs(event, "type", "result")) {
        const std::optional<bool> isError = streamBool(event, "is_error");
        // An error once seen is kept: a later result with "is_error" false does not clear it.
        if (!s.failed)
            s.failed = isError.value_or(false);
        // The set holds each tool name once while the counter takes every entry, so two denials of
        // the same tool add one missing name and 2 to deniedCount.
        if (const auto* denials = streamArrayOf(event, "permission_denials", json::Value::value_t::object)) {
            for (const auto& denial : *denials)
                s.missing.insert(streamString(denial, "tool_name").value_or(QStringLiteral("Permission denied")));
            s.deniedCount += int(denials->size());
        }
        if (m_research)
            co_await report(QStringLiteral("Claude response received · checking the agenda…"));
        // Each result event replaces the body, and one without a text result empties it.
        s.body = streamString(event, "result").value_or(QString());
        // A signed-out agent ends with a failed result saying so; the words
        // alone, in a brief that succeeded, are the brief's business.
        const QString lowered = s.body.toLower();
        // Unlike failed, this is set anew by each result event, so the last one decides. Both the
        // error flag and one of the phrases are needed.
        s.authFailed = isError.value_or(false)
            && (lowered.contains(QLatin1String("not logged in")) || lowered.contains(QLatin1String("please run /login")));
    }

    // 4. Connectors that reported errors.
    if (const auto* errors = streamArrayOf(event, "mcp_server_errors", json::Value::value_t::object)) {
        for (const auto& error : *errors)
            s.missing.insert(streamString(error, "server_name").value_or(QStringLiteral("Connector")));
    }
    // 5. Connectors that failed to start.
    if (const auto* servers = streamArrayOf(event, "mcp_servers", json::Value::value_t::object)) {
        for (const auto& server : *servers) {
            if (streamStringIs(server, "status", "failed"))
                s.missing.insert(streamString(server, "name").value_or(QStringLiteral("Connector")));
        }
    }

    // 6. Tool-use and tool-result blocks of a message.
    if (const auto* message = streamMember(event, "message"); message && message->is_object()) {
        // Content that is plain text or mixes in non-objects is skipped, not refused.
        const auto* content = streamArrayOf(*message, "content", json::Value::value_t::object);
        if (content && !content->empty()) {
            for (const auto& block : *content) {
                // Blocks are handled in order, so a result may answer a call made earlier in the
                // same message. The first bad block ends the event and the rest are not read.
                auto handled = co_await consumeBlock(block);
                if (!handled)
                    co_return handled;
            }
        }
    }

    // 7. Codex reports a failed turn or an error.
    if (streamStringIs(event, "type", "turn.failed") || streamStringIs(event, "type", "error"))
        s.failed = true;

    // 8. A Codex connector call.
    if (const auto* item = streamMember(event, "item"); item && item->is_object() && streamStringIs(*item, "type", "mcp_tool_call"))
        co_return co_await consumeCodexItem(event, *item);
    co_return Success{};
}

// Handles a call and its answer, which arrive as separate blocks linked only by id. Blocks of
// other types, such as text, pass through with no effect.
QCoro::Task<Result<void, BriefStreamError>> BriefStream::consumeBlock(const json::Value& block)
{
    auto& s = m_state;
    if (streamStringIs(block, "type", "tool_use")) {
        // 6a.1 A named tool.
        const auto name = streamString(block, "name");
        // Without a name the call could be neither checked against the approved list nor mapped to
        // a source.
        if (!name || name->isEmpty())
            co_return Failure{BriefStreamError{protocolFailure()}};
        // 6a.2 Research runs call approved reads and the two discovery tools only.
        // The user is told which policy stopped the run, without counters.
        if (m_research && !BriefResearch::allowedTools().contains(*name) && *name != streamToolSearch && *name != streamWaitForServers) {
            auto unapproved = failure("UNAPPROVED_TOOL");
            unapproved.counts.clear();
            co_return Failure{BriefStreamError{std::move(unapproved)}};
        }
        // 6a.3 A fresh, bounded id.
        const auto* idValue = streamMember(block, "id");
        if (!idValue || !idValue->is_string())
            co_return Failure{BriefStreamError{protocolFailure()}};
        // The length limit applies to the UTF-8 bytes, before conversion, so an id of 200 two-byte
        // characters is 400 bytes and is refused.
        const std::string& idBytes = idValue->get_ref<const std::string&>();
        const QString id = Text::fromStd(idBytes);
        // The count is tested before the insert: with 127 ids recorded the next is accepted as the
        // 128th, and the one after that is refused. A reused id is refused because its result
        // could not be tied to one call.
        if (idBytes.empty() || idBytes.size() > maximumCallIDBytes || s.seenCallIDs.size() >= maximumClaudeCallIDs
            || s.seenCallIDs.contains(id))
            co_return Failure{BriefStreamError{protocolFailure()}};
        s.seenCallIDs.insert(id);
        // 6a.4 A connector call maps to its source; 6a.5 other tools are only seen.
        if (name->startsWith(QLatin1String("mcp__"))) {
            // "mcp__claude_ai_Granola__get_meetings" splits into "mcp", "claude_ai_Granola" and
            // "get_meetings"; single underscores do not split. A further double underscore would
            // make four parts and leave the server and tool unclear, so it ends the run with a
            // policy error.
            const QStringList parts = name->split(QStringLiteral("__"));
            if (parts.size() != 3)
                co_return Failure{BriefStreamError{BriefError::policy}};
            const QString& server = parts[1];
            const QString& tool = parts[2];
            const auto labelled = callLabel(server, tool);
            if (!labelled)
                co_return Failure{BriefStreamError{labelled.error()}};
            const QString& label = *labelled;
            s.calls.insert_or_assign(id, label);
            // The result block carries only the id, so whether this was a meeting read has to be
            // remembered now.
            if (server == streamGranolaServer && isGranolaMeetingTool(tool))
                s.meetingCalls.insert(id);
            // Trims the prefix from a copy for display, "claude_ai_Granola" becoming "Granola".
            // The stored label keeps it, since output() compares labels with the expected source
            // names.
            co_await report(QStringLiteral("Reading ") + QString(label).remove(QStringLiteral("claude_ai_")) + QStringLiteral("…"));
        }
    }

    if (streamStringIs(block, "type", "tool_result")) {
        // 6b.1 A result answers a call seen and not yet answered.
        const auto id = streamString(block, "tool_use_id");
        // Refuses a result with no id, one for a call that was never made and a second result for
        // the same call.
        if (!id || !s.seenCallIDs.contains(*id) || s.completedCallIDs.contains(*id))
            co_return Failure{BriefStreamError{protocolFailure()}};
        s.completedCallIDs.insert(*id);
        // 6b.2 Its error flag, when given, is a Boolean.
        const auto* errorFlag = streamMember(block, "is_error");
        // Stricter than the Codex check: null is also refused here, because a flag that cannot be
        // read leaves it open whether the source answered.
        if (errorFlag && !errorFlag->is_boolean())
            co_return Failure{BriefStreamError{protocolFailure()}};
        const bool isError = errorFlag && errorFlag->get<bool>();
        // 6b.3 A connector read answered well or with an error.
        if (const auto call = s.calls.find(*id); call != s.calls.end()) {
            const QString& label = call->second;
            if (isError) {
                // Nothing takes a label out of missing or checked, so a source with one failed and
                // one good read ends up in both lists.
                s.missing.insert(label);
                ++s.erroredReadCount;
            } else {
                s.checked.insert(label);
                if (enforcesApprovedSources()) {
                    s.evidence.observedSourceIDs.insert(label);
                    s.evidence.searched.insert(label);
                    // The payload goes to the ledger under the source label, together with the
                    // meeting flag remembered from the call.
                    s.evidence.observeRecordPayload(streamMember(block, "content"), label, 0, s.meetingCalls.contains(*id));
                }
            }
        }
        // 6b.4 How many connector reads have answered so far.
        if (m_research) {
            // Counts failed answers as well as good ones but leaves out the discovery tools. A
            // first "ToolSearch" result therefore reports "Received 0 source responses".
            const auto answered = std::count_if(s.completedCallIDs.begin(), s.completedCallIDs.end(),
                                                [&](const QString& completed) { return s.calls.contains(completed); });
            co_await report(QStringLiteral("Received %1 source %2 · Claude is continuing…")
                                .arg(answered)
                                .arg(answered == 1 ? QStringLiteral("response") : QStringLiteral("responses")));
        }
    }
    co_return Success{};
}

// Takes one connector event of a Codex run. The source is checked first, then the id ledger, and
// only a completed call without any error mark counts as a read.
QCoro::Task<Result<void, BriefStreamError>> BriefStream::consumeCodexItem(const json::Value& event, const json::Value& item)
{
    auto& s = m_state;
    // 8.1 The source the call reads.
    const QString server = streamString(item, "server").value_or(QStringLiteral("connector"));
    const QString tool = streamString(item, "tool").value_or(QString());
    // A missing server name becomes "connector", which under enforcement still has to be approved
    // like any other name.
    const auto labelled = callLabel(server, tool);
    if (!labelled)
        co_return Failure{BriefStreamError{labelled.error()}};
    const QString& label = *labelled;
    const auto status = streamString(item, "status");
    // Events that are neither a start nor a completion leave the ledger alone, but under
    // enforcement they still need an id and an approved source.
    const bool started = streamStringIs(event, "type", "item.started");
    const bool completed = streamStringIs(event, "type", "item.completed");

    // 8.2 Every call that starts completes once, as it started.
    if (enforcesApprovedSources()) {
        const auto id = streamString(item, "id");
        if (!id || id->isEmpty())
            co_return Failure{BriefStreamError{protocolFailure()}};
        // Ties the id to what was started, so that a completion cannot name another server or tool
        // under the same id.
        const QString signature = server + QLatin1Char('|') + tool;
        if (started) {
            // With 100 calls open the next start is refused; completions free their places. An id
            // that is open or already completed cannot start again.
            if (s.codexCalls.size() >= maximumOpenCodexCalls || s.codexCalls.contains(*id) || s.completedCallIDs.contains(*id))
                co_return Failure{BriefStreamError{protocolFailure()}};
            s.codexCalls.insert_or_assign(*id, signature);
        } else if (completed) {
            // The insert doubles as the test: it reports false when this id has completed before.
            if (!s.completedCallIDs.insert(*id).second)
                co_return Failure{BriefStreamError{protocolFailure()}};
            // Only a recorded start is compared. A completion whose start was not seen passes, and
            // the erase below then does nothing.
            if (const auto open = s.codexCalls.find(*id); open != s.codexCalls.end() && open->second != signature)
                co_return Failure{BriefStreamError{protocolFailure()}};
            s.codexCalls.erase(*id);
            s.evidence.searched.insert(label);
            // A missing status compares unequal to the text, so it is treated like a failure. The
            // source still counts as searched, since the attempt was made.
            if (status != QStringLiteral("completed")) {
                s.evidence.unavailable.insert(label);
                s.missing.insert(label);
            }
        }
    }

    // 8.3 Progress for every such event.
    co_await report(QStringLiteral("Reading ") + label + QStringLiteral("…"));

    // 8.4 A failed call leaves its server unread.
    if (status == QStringLiteral("failed"))
        s.missing.insert(server);

    // 8.5 A completed call with a clean result is a read.
    const auto* result = streamMember(item, "result");
    // Starts, unfinished or failed calls and calls without a result object end here successfully:
    // they are valid records, just not reads.
    if (!completed || status != QStringLiteral("completed") || !result || !result->is_object())
        co_return Success{};
    const auto* error = streamMember(item, "error");
    // An "error" of null means none, but a null "isError" inside the result counts as an error
    // mark.
    if ((error && !error->is_null()) || isPresentAndNotFalse(streamMember(*result, "isError")) || isPresentAndNotFalse(streamMember(*result, "is_error")))
        co_return Success{};
    s.checked.insert(label);
    if (enforcesApprovedSources()) {
        s.evidence.observedSourceIDs.insert(label);
        s.evidence.searched.insert(label);
        // The item itself names its server and tool, so the meeting flag is worked out here and
        // meetingCalls is not needed.
        s.evidence.observeRecordPayload(result, label, 0, server == streamGranolaServer && isGranolaMeetingTool(tool));
    }
    co_return Success{};
}

// Judges the run from the state, with the most basic fault first: broken ledger, lost login,
// nothing read, no agenda. It can add to missing, but as that is a set, a second call adds nothing
// new.
Result<BriefProviderOutput, BriefStreamError> BriefStream::output()
{
    m_thread.check();
    auto& s = m_state;
    // 1. Every call of an enforcing run was answered.
    if (enforcesApprovedSources()) {
        // An answer that never came means the stream stopped midway, and the text may rest on a
        // read that did not finish. Claude calls are checked by id; Codex calls are unanswered
        // while they remain in codexCalls.
        const bool unanswered = std::any_of(s.calls.begin(), s.calls.end(),
                                            [&](const auto& call) { return !s.completedCallIDs.contains(call.first); });
        if (!s.codexCalls.empty() || unanswered)
            return Failure{BriefStreamError{protocolFailure()}};
    }
    if (m_research) {
        // 2.1 Signed out.
        if (s.authFailed)
            return Failure{BriefStreamError{failure("AUTH_REQUIRED")}};
        // 2.2 Nothing read: say why, most specific first.
        if (s.checked.empty()) {
            // Must come before the plain zero-schema test below, which is also true in this case
            // and would hide the more exact reason.
            if (s.initialized && s.approvedSchemaCount == 0 && s.routerEnvelopePresent)
                return Failure{BriefStreamError{failure("ROUTER_GUARD_REQUIRED")}};
            // Denials outrank errors: with one denial and two failed reads the user is told about
            // the denial.
            if (s.deniedCount >= 1)
                return Failure{BriefStreamError{failure("READ_DENIED")}};
            if (s.erroredReadCount >= 1)
                return Failure{BriefStreamError{failure("READ_FAILED")}};
            if (s.initialized && s.approvedSchemaCount == 0)
                return Failure{BriefStreamError{failure("NO_CONNECTOR_SCHEMAS")}};
            // Also covers a stream whose init event never appeared, since both schema tests need
            // initialized.
            return Failure{BriefStreamError{failure("NO_READ_ATTEMPT")}};
        }
        // 2.3 Read, but no agenda.
        if (s.failed)
            return Failure{BriefStreamError{failure("GENERATION_FAILED")}};
        // 2.4 Expected sources left unread.
        for (const auto& source : BriefResearch::sources()) {
            // An unread source does not fail the run. It is listed with the brief, so the reader
            // can see what the agenda does not rest on.
            if (!s.checked.contains(source))
                s.missing.insert(source + QStringLiteral(" not queried"));
        }
    } else if (s.failed) {
        // 3. A plain run whose agent reported an error.
        return Failure{BriefStreamError{BriefError::badOutput}};
    }
    // 4. The brief with its sources.
    return BriefProviderOutput{
        .markdown = s.body,
        .missingSources = briefSourcesSorted(s.missing),
        .checkedSources = briefSourcesSorted(s.checked),
        .evidence = enforcesApprovedSources() ? std::optional<EvidenceLedger>(s.evidence) : std::nullopt,
    };
}

} // namespace tarnwick
