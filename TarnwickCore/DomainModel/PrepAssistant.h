#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// The assistant that prepares meetings.
enum class PrepAssistant { apple, codex, claude };

template <>
struct EnumTraits<PrepAssistant> {
    static constexpr std::array entries{
        EnumEntry<PrepAssistant>{PrepAssistant::apple, "apple", "Apple Intelligence"},
        EnumEntry<PrepAssistant>{PrepAssistant::codex, "codex", "OpenAI Codex"},
        EnumEntry<PrepAssistant>{PrepAssistant::claude, "claude", "Claude"},
    };
};

} // namespace tarnwick
