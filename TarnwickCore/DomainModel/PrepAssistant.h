#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// The assistant that prepares meetings.
enum class PrepAssistant { apple, codex, claude };

template <>
struct EnumTraits<PrepAssistant> {
    static constexpr std::array entries{
        EnumEntry<PrepAssistant>{PrepAssistant::apple, "apple", "On-device AI"},
        EnumEntry<PrepAssistant>{PrepAssistant::codex, "codex", "OpenAI Codex"},
        EnumEntry<PrepAssistant>{PrepAssistant::claude, "claude", "Claude"},
    };
};

// No on-device model runs on this platform; `apple` stays readable in stored
// profiles and reports itself unavailable.
constexpr bool isAvailable(PrepAssistant assistant) { return assistant != PrepAssistant::apple; }

} // namespace tarnwick
