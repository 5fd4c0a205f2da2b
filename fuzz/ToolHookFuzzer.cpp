// Drives the hook's answer with arbitrary bytes. Besides crashes and sanitizer
// reports it stops on any answer other than the two fixed ones, and on an
// allow that a plain reading of the bytes as one JSON object does not back.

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
// mark, parse as exactly one object, and its "tool_name" is a listed name.
bool plainlyAllowed(std::string_view request, bool allowReads)
{
    if (request.find('\0') != std::string_view::npos || request.starts_with("\xEF\xBB\xBF"))
        return false;
    const auto document = nlohmann::json::parse(request.begin(), request.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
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
        if (answer == allowAnswer) {
            if (!plainlyAllowed(request, allowReads))
                std::abort();
        } else if (answer != tarnwick::Launch::fixedHookDenial()) {
            std::abort();
        }
    }
    return 0;
}
