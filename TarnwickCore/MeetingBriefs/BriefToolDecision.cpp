// The hook decision lives apart from the rest of the research policy: the hook
// process links this file alone and must not load Qt.

#include "MeetingBriefs/BriefToolDecision.h"

#include "Support/JsonInput.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnwick::BriefResearch {

namespace {

// Reads the top-level "tool_name" without building a document, so that depth
// and size of a hostile request cost nothing beyond one pass.
class ToolNameReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // A request naming its tool twice is ambiguous: parsers disagree on which
    // copy counts, so the agent might run the other one. It names no tool.
    std::string toolName() const { return m_failed || m_toolNameKeys != 1 ? std::string() : m_name; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override
    {
        if (m_depth == 1 && m_nextIsToolName) {
            m_name = text;
            m_nextIsToolName = false;
            return true;
        }
        return value();
    }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_rootIsObject = true;
        value();
        ++m_depth;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        value();
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t& key) override
    {
        if (m_depth == 1) {
            m_nextIsToolName = key == "tool_name";
            m_toolNameKeys += m_nextIsToolName ? 1 : 0;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        m_failed = true;
        return false;
    }

    bool rootIsObject() const { return m_rootIsObject; }

private:
    // Any value of the top-level object other than the text of "tool_name".
    bool value()
    {
        if (m_depth == 1 && m_nextIsToolName) {
            m_name.clear();
            m_nextIsToolName = false;
        }
        return true;
    }

    std::string m_name;
    int m_depth = 0;
    int m_toolNameKeys = 0;
    bool m_nextIsToolName = false;
    bool m_rootIsObject = false;
    bool m_failed = false;
};

// The request must be exactly one JSON object, with nothing around it but JSON
// white space.
std::string toolName(std::string_view request)
{
    if (json::hasBytesOutsideJson(request))
        return {};
    ToolNameReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(request.begin(), request.end(), &reader);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (!parsed || !reader.rootIsObject())
        return {};
    return reader.toolName();
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::string toolDecision(std::string_view request, bool allowReads)
{
    const std::string name = toolName(request);
    const bool allowed = (allowReads && listed(allowedToolNames, name)) || listed(discoveryToolNames, name);

    nlohmann::ordered_json output = nlohmann::ordered_json::object();
    output["hookEventName"] = "PreToolUse";
    output["permissionDecision"] = allowed ? "allow" : "deny";
    output["permissionDecisionReason"] = allowed ? "Meeting prep approved read operation"
                                                 : "Meeting prep permits only selected Slack and Granola reads";
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["hookSpecificOutput"] = std::move(output);
    try {
        return answer.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

} // namespace tarnwick::BriefResearch
