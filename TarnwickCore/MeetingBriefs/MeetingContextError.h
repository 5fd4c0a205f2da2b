#pragma once

#include "Support/Enum.h"

#include <QString>

namespace tarnwick {

// The error of the saved meeting knowledge and its store; each case carries
// the user's sentence.
enum class MeetingContextError { budget, invalid, locked, storage, scope };

template <>
struct EnumTraits<MeetingContextError> {
    using E = MeetingContextError;
    static constexpr std::array entries{
        EnumEntry<E>{E::budget, "budget", "The context exceeds the supported storage limits. Existing data is preserved."},
        EnumEntry<E>{E::invalid, "invalid", "The saved context could not be validated. Existing data is preserved."},
        EnumEntry<E>{E::locked, "locked",
                     "Saved context is locked or unavailable. Check your login keyring, then retry. Pellmoor checks the existing key "
                     "silently and preserves your saved data."},
        EnumEntry<E>{E::storage, "storage", "Saved context is unavailable. Your existing data has been preserved."},
        EnumEntry<E>{E::scope, "scope", "The saved context belongs to a different account. Check your selected work calendar."},
    };
};

inline QString errorDescription(MeetingContextError error) { return enumTitle(error); }

} // namespace tarnwick
