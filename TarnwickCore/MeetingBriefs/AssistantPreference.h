#pragma once

#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/WriterReadiness.h"
#include "Support/Enum.h"

#include <QString>

namespace tarnwick {

// The options of the "Preferred assistant" picker, in the order shown. Their
// raw values are the picker's tags: a writer's tag is its raw value, so a
// configuration headed by `none` selects no option.
enum class AssistantChoice { automatic, claude, codex, apple };

template <>
struct EnumTraits<AssistantChoice> {
    using E = AssistantChoice;
    static constexpr std::array entries{
        EnumEntry<E>{E::automatic, "automatic", "Automatic"},
        EnumEntry<E>{E::claude, "claude", "Claude"},
        EnumEntry<E>{E::codex, "codex", "Codex"},
        EnumEntry<E>{E::apple, "apple", "On device"},
    };
};

// Who prepares meetings first: automatic ordering, or one writer enabled and
// put at the head of the fallback order.
namespace AssistantPreference {

// The tag the picker shows for `configuration`: "automatic" in automatic
// mode or with an empty order, else the raw value of the first writer.
QString selection(const BriefConfiguration& configuration);

// `configuration` with the tag chosen: automatic mode on for "automatic";
// for a writer's tag automatic mode off, the writer enabled and moved (once)
// to the front of the order.
BriefConfiguration select(BriefConfiguration configuration, const QString& tag);

// One line on who comes first, how it fared at its last check and who
// follows; "Calendar only · no enabled assistant" without enabled writers.
QString summary(const BriefConfiguration& configuration, const WriterReadinessMap& readiness);

} // namespace AssistantPreference

} // namespace tarnwick
