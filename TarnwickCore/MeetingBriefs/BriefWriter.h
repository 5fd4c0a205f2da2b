#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// Who writes a meeting brief. `none` means a calendar-only brief from local
// templates. The raw values are part of every stored brief format.
enum class BriefWriter { claude, codex, apple, none };

template <>
struct EnumTraits<BriefWriter> {
    static constexpr std::array entries{
        EnumEntry<BriefWriter>{BriefWriter::claude, "claude", "Claude"},
        EnumEntry<BriefWriter>{BriefWriter::codex, "codex", "Codex"},
        EnumEntry<BriefWriter>{BriefWriter::apple, "apple", "On device"},
        EnumEntry<BriefWriter>{BriefWriter::none, "none", "Calendar only"},
    };
};

// The on-device writer has no model on this platform: it stays in stored
// configurations and briefs, and reports itself unavailable.
constexpr bool isAvailable(BriefWriter writer) { return writer != BriefWriter::apple; }

} // namespace tarnwick
