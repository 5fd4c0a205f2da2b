#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// The assistant that prepares meetings.
enum class PrepAssistant { apple, codex, claude };

template <>
struct EnumTraits<PrepAssistant> {
    static constexpr std::array entries{
        EnumEntry<PrepAssistant>{PrepAssistant::apple, "apple"},
        EnumEntry<PrepAssistant>{PrepAssistant::codex, "codex"},
        EnumEntry<PrepAssistant>{PrepAssistant::claude, "claude"},
    };
};

} // namespace tarnwick
