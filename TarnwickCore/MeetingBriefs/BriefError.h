/*
 * Names the ways brief work can fail, for use as the error side of a Result, and pairs each with a
 * name and the sentence shown to the user.
 */
#pragma once

#include "Support/Enum.h"

#include <QString>

namespace tarnwick {

// The error of meeting-brief work; each case carries its user's sentence.
enum class BriefError { badOutput, storage, unavailable, policy, cancelled, researchUnavailable, contextChanged };

template <>
struct EnumTraits<BriefError> {
    using E = BriefError;
    // The array's size is deduced from this list, so an enumerator added above without an entry
    // here still compiles; change both together.
    static constexpr std::array entries{
        EnumEntry<E>{E::badOutput, "badOutput", "The writer returned an invalid or empty brief."},
        EnumEntry<E>{E::storage, "storage", "Brief storage is unavailable. Automatic preparation is paused."},
        EnumEntry<E>{E::unavailable, "unavailable", "Provider unavailable."},
        EnumEntry<E>{E::policy, "policy", "Blocked by enterprise policy."},
        EnumEntry<E>{E::cancelled, "cancelled", "Preparation cancelled."},
        EnumEntry<E>{E::researchUnavailable, "researchUnavailable",
                     "Claude did not retrieve work context. Check Claude connections and try again. The previous brief is preserved."},
        EnumEntry<E>{E::contextChanged, "contextChanged",
                     "Preparation context changed during generation. The previous brief is preserved; generate again with the updated context."},
    };
};

// Takes its text from the table above, so wording is changed there; inline lets several source
// files include this definition.
inline QString errorDescription(BriefError error) { return enumTitle(error); }

} // namespace tarnwick
