#include "AssistantRuntimes/AssistantTokenUsage.h"

#include "Support/Json.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// A whole JSON number as a signed count; "10.0" is the integer 10, as the
// codec reads integers. One past the largest believable count stands for
// every larger one, which each caller refuses or clamps anyway.
std::optional<std::int64_t> usageTokenCount(const json::Value& usage, const char* key)
{
    constexpr std::int64_t beyond = AssistantTokenUsage::maximumCount + 1;
    const auto it = usage.find(key);
    if (it == usage.end())
        return std::nullopt;
    if (it->is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(beyond)));
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value)
            return std::int64_t(std::clamp(value, -double(beyond), double(beyond)));
    }
    return std::nullopt;
}

std::int64_t usageClampedCount(std::optional<std::int64_t> count)
{
    return std::clamp<std::int64_t>(count.value_or(0), 0, AssistantTokenUsage::maximumCount);
}

bool usageCountInRange(std::optional<std::int64_t> count)
{
    return count && *count >= 0 && *count <= AssistantTokenUsage::maximumCount;
}

} // namespace

std::optional<AssistantTokenUsage> AssistantTokenUsage::parse(std::string_view line)
{
    // 1. A result or completed turn with a usage object.
    const auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto type = parsed->find("type");
    if (type == parsed->end() || !type->is_string())
        return std::nullopt;
    const bool claude = *type == "result";
    if (!claude && *type != "turn.completed")
        return std::nullopt;
    const auto usage = parsed->find("usage");
    if (usage == parsed->end() || !usage->is_object())
        return std::nullopt;

    // 2. Input and output counts, each whole and in range.
    const auto input = usageTokenCount(*usage, "input_tokens");
    const auto output = usageTokenCount(*usage, "output_tokens");
    if (!usageCountInRange(input) || !usageCountInRange(output))
        return std::nullopt;

    // 3. Cache reads under either dialect's name; the first name present decides.
    std::optional<std::int64_t> cachedCount;
    if (usage->contains("cache_read_input_tokens"))
        cachedCount = usageTokenCount(*usage, "cache_read_input_tokens");
    else if (usage->contains("cached_input_tokens"))
        cachedCount = usageTokenCount(*usage, "cached_input_tokens");
    const std::int64_t cached = usageClampedCount(cachedCount);

    // 4. Cache writes.
    const std::int64_t creation = usageClampedCount(usageTokenCount(*usage, "cache_creation_input_tokens"));

    // 5. Claude counts cache traffic apart from its input; Codex includes it.
    return AssistantTokenUsage{
        .input = claude ? *input + creation + cached : *input,
        .output = *output,
        .cached = cached,
    };
}

} // namespace tarnwick
