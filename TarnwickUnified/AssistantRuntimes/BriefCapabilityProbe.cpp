#include "AssistantRuntimes/BriefCapabilityProbe.h"

#include "Support/Text.h"

namespace tarnwick {

namespace {

bool probeStringIs(const json::Value& object, const char* key, std::string_view expected)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

} // namespace

Result<void, BriefProbeInterruption> BriefCapabilityProbe::observe(QByteArrayView line)
{
    m_thread.check();
    // 1. Parse, refusing what is not JSON.
    auto parsed = json::parse(std::string_view(line.data(), std::size_t(line.size())));
    if (!parsed)
        return Failure{BriefProbeInterruption{parsed.error()}};
    const json::Value& event = *parsed;
    // 2. to 4. Only an object of type "system", subtype "init" is the inventory.
    if (!event.is_object() || !probeStringIs(event, "type", "system") || !probeStringIs(event, "subtype", "init"))
        return Success{};
    // 5. The tools when every one is a string, else none at all.
    QStringList names;
    if (const auto tools = event.find("tools"); tools != event.end() && tools->is_array()) {
        for (const auto& tool : *tools) {
            if (!tool.is_string()) {
                names.clear();
                break;
            }
            names.append(Text::fromStd(tool.get_ref<const std::string&>()));
        }
    }
    m_names = std::move(names);
    // 6. Stop the read.
    return Failure{BriefProbeInterruption{BriefDiscoveryStop::initialized}};
}

} // namespace tarnwick
