// Drives the hook's answer with arbitrary bytes. Besides crashes and sanitizer
// reports it stops on any answer other than the two fixed ones, and on an
// answer that a plain reading of the bytes, independent of the hook's own
// reader, does not give.

#include "MeetingBriefs/BriefToolDecision.h"
#include "main/ToolHookMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view allowAnswer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Meeting prep approved read operation"}})";

// Written without the hook's reader: the bytes hold no NUL and no byte-order
// mark, parse as exactly one object with one top-level "tool_name", and that
// is a listed name's text.
bool plainlyAllowed(std::string_view request, bool allowReads)
{
    if (request.find('\0') != std::string_view::npos || request.starts_with("\xEF\xBB\xBF"))
        return false;
    int toolNameKeys = 0;
    const auto countToolNames = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "tool_name")
            ++toolNameKeys;
        return true;
    };
    const auto document = nlohmann::json::parse(request.begin(), request.end(), countToolNames, false);
    if (document.is_discarded() || !document.is_object() || toolNameKeys != 1)
        return false;
    const auto name = document.find("tool_name");
    if (name == document.end() || !name->is_string())
        return false;
    const auto& text = name->get_ref<const std::string&>();
    const auto listed = [&](const auto& names) { return std::find(names.begin(), names.end(), text) != names.end(); };
    using namespace tarnwick::BriefResearch;
    return listed(discoveryToolNames) || (allowReads && listed(allowedToolNames));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    for (const bool allowReads : {true, false}) {
        const std::string answer = tarnwick::Launch::hookAnswer(request, allowReads);
        const bool allowed = answer == allowAnswer;
        if (!allowed && answer != tarnwick::Launch::fixedHookDenial())
            std::abort();
        if (allowed != plainlyAllowed(request, allowReads))
            std::abort();
    }
    return 0;
}
