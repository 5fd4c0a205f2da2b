#include "AssistantRuntimes/AgentProtocolParser.h"

#include "Support/Text.h"

#include <QStringList>

namespace tarnwick {

namespace {

const json::Value* protocolMember(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> protocolString(const json::Value& object, const char* key)
{
    const auto* value = protocolMember(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return Text::fromStd(value->get_ref<const std::string&>());
}

bool protocolStringIs(const json::Value& object, const char* key, std::string_view expected)
{
    const auto* value = protocolMember(object, key);
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool protocolTrue(const json::Value& object, const char* key)
{
    const auto* value = protocolMember(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The blocks of a message's "content" that are objects; a message or content
// of another shape holds none. An array mixing other values with objects is
// still read block by block, so a tool use cannot hide behind a stray element.
std::vector<const json::Value*> protocolContentBlocks(const json::Value& event)
{
    std::vector<const json::Value*> blocks;
    const auto* message = protocolMember(event, "message");
    const auto* content = message ? protocolMember(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return blocks;
    for (const auto& block : *content) {
        if (block.is_object())
            blocks.push_back(&block);
    }
    return blocks;
}

bool protocolShellOrWebItem(const json::Value& item)
{
    return protocolStringIs(item, "type", "command_execution") || protocolStringIs(item, "type", "web_search");
}

// Whether a tool call answered: any error flag in an object payload, other
// than an explicit false, makes it a failure, as does a failed call.
bool protocolCallAnswered(bool success, const json::Value* payload)
{
    if (!success)
        return false;
    if (!payload || !payload->is_object() || payload->empty())
        return true;
    for (const char* flag : {"isError", "is_error"}) {
        const auto* value = protocolMember(*payload, flag);
        if (value && !(value->is_boolean() && !value->get<bool>()))
            return false;
    }
    return true;
}

AgentStreamError protocolFailure(AgentPrepFailure failure)
{
    return AgentStreamError{failure};
}

} // namespace

Result<void, AgentStreamError> AgentProtocolParser::consume(std::string_view line)
{
    // 1. One JSON object with a text "type".
    auto parsed = json::parse(line);
    if (!parsed)
        return Failure{AgentStreamError{parsed.error()}};
    const json::Value& event = *parsed;
    if (!event.is_object())
        return Failure{protocolFailure(AgentPrepFailure::malformed)};
    const auto type = protocolMember(event, "type");
    if (!type || !type->is_string())
        return Failure{protocolFailure(AgentPrepFailure::malformed)};

    // 2. The provider's dialect.
    const auto handled = provider == PrepAssistant::codex ? consumeCodex(event, type->get_ref<const std::string&>())
                                                          : consumeClaude(event, type->get_ref<const std::string&>());
    if (!handled)
        return handled;

    // 3. The answer's size, after every line.
    if (final && final->size() > maximumAnswerBytes)
        return Failure{protocolFailure(AgentPrepFailure::overflow)};
    return Success{};
}

Result<void, AgentStreamError> AgentProtocolParser::consumeClaude(const json::Value& event, const std::string& type)
{
    if (type == "system") {
        if (protocolStringIs(event, "subtype", "init"))
            sessionID = protocolString(event, "session_id");
        return Success{};
    }
    if (type == "assistant") {
        for (const auto* block : protocolContentBlocks(event)) {
            if (!protocolStringIs(*block, "type", "tool_use"))
                continue;
            // 2.1 The name's parts; a "__" inside a server or tool makes more than three.
            const QStringList parts = protocolString(*block, "name").value_or(QString()).split(QStringLiteral("__"));
            // 2.2 Only "mcp", a server and a tool; every built-in tool is refused.
            if (parts.size() != 3 || parts[0] != QLatin1String("mcp"))
                return Failure{protocolFailure(AgentPrepFailure::unsafeConfiguration)};
            // 2.3 A source approving exactly that tool on that server.
            const SourcePolicy* source = approvingSource(parts[1], parts[2]);
            if (!source)
                return Failure{protocolFailure(AgentPrepFailure::unsafeConfiguration)};
            // 2.4 The call awaits its result.
            calls.insert_or_assign(protocolString(*block, "id").value_or(QString()), std::pair{source->serverID, parts[2]});
        }
        return Success{};
    }
    if (type == "user") {
        for (const auto* block : protocolContentBlocks(event)) {
            if (!protocolStringIs(*block, "type", "tool_result"))
                continue;
            // 3.1 Only results of calls seen; the call stays known.
            const auto call = calls.find(protocolString(*block, "tool_use_id").value_or(QString()));
            if (call == calls.end())
                continue;
            // 3.2 Success unless flagged an error.
            const bool success = !protocolTrue(*block, "is_error");
            // 3.3 The stored call's server and tool decide the source.
            const auto [server, tool] = call->second;
            if (auto recorded = record(tool, server, success, protocolMember(*block, "content")); !recorded)
                return Failure{protocolFailure(recorded.error())};
        }
        return Success{};
    }
    if (type == "result") {
        // 4.1 Completed only on "success".
        completed = protocolStringIs(event, "subtype", "success");
        // 4.2 Failed when flagged or not completed.
        failed = protocolTrue(event, "is_error") || !completed;
        // 4.3 A session named here replaces the one from the start.
        if (auto session = protocolString(event, "session_id"))
            sessionID = std::move(session);
        // 4.4 The structured answer, written back compactly.
        if (const auto* output = protocolMember(event, "structured_output"); output && output->is_object()) {
            auto written = json::serialize(*output);
            if (!written)
                return Failure{AgentStreamError{written.error()}};
            final = QByteArray::fromStdString(*written);
        }
        return Success{};
    }
    return Success{};
}

Result<void, AgentStreamError> AgentProtocolParser::consumeCodex(const json::Value& event, const std::string& type)
{
    if (type == "thread.started") {
        sessionID = protocolString(event, "thread_id");
        return Success{};
    }
    if (type == "turn.failed" || type == "error") {
        failed = true;
        return Success{};
    }
    if (type == "turn.completed") {
        completed = true;
        return Success{};
    }
    const auto* item = protocolMember(event, "item");
    if (!item || !item->is_object() || !protocolString(*item, "type"))
        return Success{};
    if (type == "item.started") {
        // 5.1 A shell or web search is never approved, even started.
        if (protocolShellOrWebItem(*item))
            return Failure{protocolFailure(AgentPrepFailure::unsafeConfiguration)};
        return Success{};
    }
    if (type != "item.completed")
        return Success{};
    // 5.2 An agent message that is a JSON object is the answer, byte for byte.
    if (protocolStringIs(*item, "type", "agent_message")) {
        const auto* text = protocolMember(*item, "text");
        if (!text || !text->is_string())
            return Success{};
        const auto& bytes = text->get_ref<const std::string&>();
        if (const auto answer = json::parse(bytes); answer && answer->is_object())
            final = QByteArray::fromStdString(bytes);
        return Success{};
    }
    // 5.3 A finished shell or web search.
    if (protocolShellOrWebItem(*item))
        return Failure{protocolFailure(AgentPrepFailure::unsafeConfiguration)};
    // 5.4 A work-source tool call and its result.
    if (protocolStringIs(*item, "type", "mcp_tool_call")) {
        const bool success = protocolStringIs(*item, "status", "completed");
        if (auto recorded = record(protocolString(*item, "tool").value_or(QString()), protocolString(*item, "server").value_or(QString()),
                                   success, protocolMember(*item, "result"));
            !recorded)
            return Failure{protocolFailure(recorded.error())};
    }
    return Success{};
}

const SourcePolicy* AgentProtocolParser::approvingSource(const QString& server, const QString& tool) const
{
    for (const auto& source : profile.sources) {
        if (source.serverID == server && source.exactTools.contains(tool))
            return &source;
    }
    return nullptr;
}

Result<void, AgentPrepFailure> AgentProtocolParser::record(const QString& tool, const QString& server, bool success, const json::Value* payload)
{
    // 1. The first source approving the call owns its evidence.
    const SourcePolicy* source = approvingSource(server, tool);
    if (!source)
        return Failure{AgentPrepFailure::unsafeConfiguration};
    const QString sourceID = source->sourceID;
    // 2. Searched, whatever the outcome.
    evidence.searched.insert(sourceID);
    // 3. Answered, or failed.
    if (!protocolCallAnswered(success, payload)) {
        // 5. A failed call leaves the source unavailable.
        evidence.unavailable.insert(sourceID);
        return Success{};
    }
    // 4. What the answer showed.
    evidence.observedSourceIDs.insert(sourceID);
    collectURLs(payload, evidence.observedURLs, 0);
    evidence.observeRecordPayload(payload, sourceID, 0, false);
    return Success{};
}

void AgentProtocolParser::collectURLs(const json::Value* payload, std::set<QString>& urls, int depth)
{
    // 1. Depth and count, tested on entry only.
    if (!payload || depth > EvidenceLedger::maximumDepth || urls.size() >= EvidenceLedger::maximumWalkedURLs)
        return;
    // 2. An object's own links, then every member.
    if (payload->is_object()) {
        for (const auto& [name, value] : payload->items()) {
            if ((name == "url" || name == "uri" || name == "web_url") && value.is_string()
                && qsizetype(value.get_ref<const std::string&>().size()) <= EvidenceLedger::maximumLinkBytes)
                urls.insert(Text::fromStd(value.get_ref<const std::string&>()));
        }
        for (const auto& [name, value] : payload->items())
            collectURLs(&value, urls, depth + 1);
        return;
    }
    // 3. The first elements of an array.
    if (payload->is_array()) {
        std::size_t index = 0;
        for (const auto& element : *payload) {
            if (index++ == EvidenceLedger::maximumChildren)
                break;
            collectURLs(&element, urls, depth + 1);
        }
        return;
    }
    // 4. Records carried as JSON text.
    if (payload->is_string()) {
        const auto& text = payload->get_ref<const std::string&>();
        if (qsizetype(text.size()) > EvidenceLedger::maximumStringBytes)
            return;
        if (const auto embedded = json::parse(text); embedded && (embedded->is_object() || embedded->is_array()))
            collectURLs(&*embedded, urls, depth + 1);
    }
}

Result<AgentParsedResult, AgentPrepFailure> AgentProtocolParser::result(std::int32_t exitCode, const std::optional<QByteArray>& final) const
{
    // 1. A clean exit after a completed, unfailed turn.
    if (exitCode != 0 || failed || !completed)
        return Failure{AgentPrepFailure::malformed};
    // 2. The answer file before the streamed answer, within the limit.
    const std::optional<QByteArray>& answer = final ? final : this->final;
    if (!answer || answer->size() > maximumAnswerBytes)
        return Failure{AgentPrepFailure::malformed};
    // 3. The answer with what the stream showed.
    return AgentParsedResult{.data = *answer, .sessionID = sessionID, .evidence = evidence};
}

} // namespace tarnwick
