#pragma once

#include "Support/Enum.h"

#include <QString>

namespace tarnwick {

// The kind of meeting a title names; each kind has a fixed colour.
enum class TitleColorKind { people, daily, work, lunch, focus, leadership, interview, celebration };

template <>
struct EnumTraits<TitleColorKind> {
    static constexpr std::array entries{
        EnumEntry<TitleColorKind>{TitleColorKind::people, "people"},
        EnumEntry<TitleColorKind>{TitleColorKind::daily, "daily"},
        EnumEntry<TitleColorKind>{TitleColorKind::work, "work"},
        EnumEntry<TitleColorKind>{TitleColorKind::lunch, "lunch"},
        EnumEntry<TitleColorKind>{TitleColorKind::focus, "focus"},
        EnumEntry<TitleColorKind>{TitleColorKind::leadership, "leadership"},
        EnumEntry<TitleColorKind>{TitleColorKind::interview, "interview"},
        EnumEntry<TitleColorKind>{TitleColorKind::celebration, "celebration"},
    };
};

// The kind's colour: six upper-case hexadecimal digits, no "#".
QString hex(TitleColorKind kind);

} // namespace tarnwick
