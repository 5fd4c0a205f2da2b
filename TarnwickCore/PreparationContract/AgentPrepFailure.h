/*
 * Ties the ways an agent preparation can fail to a machine code and a user sentence. Code that
 * reports a failure passes the enum value; the table below supplies both texts, and message()
 * looks up the sentence through enumTitle(). A new failure needs an enumerator and a row in the
 * table, because nothing here checks that the two lists agree.
 */
#pragma once

#include "Support/Enum.h"

#include <QString>

namespace tarnwick {

// The one failure of an agent preparation. The raw value is the machine
// code (camelCase, unlike the brief families' UPPER_SNAKE codes); `message`
// is the one sentence the user sees.
enum class AgentPrepFailure {
    missingExecutable,
    unsupportedRuntime,
    unauthenticated,
    bindingChanged,
    noContext,
    unsafeConfiguration,
    denied,
    quota,
    startup,
    // Unlike deadline, whose sentence says the processes were stopped, this one leaves the run to
    // the user, who is told they can cancel.
    quiet,
    deadline,
    malformed,
    overflow,
    stale,
    cancelled,
    cacheUnavailable,
    safetyPaused,
    busy, // another meeting's preparation is running
};

// Each enumerator has one row, in enum order, with a raw value spelled like the enumerator. A
// sentence can be reworded freely, while a changed raw value changes the machine code.
template <>
struct EnumTraits<AgentPrepFailure> {
    using F = AgentPrepFailure;
    // The array size is deduced from the rows, so a row can be added without a count. Several
    // sentences report something as already done, such as stopped processes or a preserved earlier
    // prep, so whoever raises the failure must have done it first.
    static constexpr std::array entries{
        EnumEntry<F>{F::missingExecutable, "missingExecutable", "Choose the installed official assistant executable."},
        EnumEntry<F>{F::unsupportedRuntime, "unsupportedRuntime", "This runtime or configuration needs compatibility review. No automatic update was made."},
        EnumEntry<F>{F::unauthenticated, "unauthenticated", "Sign in through the official assistant, then check again."},
        EnumEntry<F>{F::bindingChanged, "bindingChanged", "Account or work configuration changed. Reconfirm access before generating."},
        EnumEntry<F>{F::noContext, "noContext", "No approved work context. Choose context or use the separately labelled topic library."},
        EnumEntry<F>{F::unsafeConfiguration, "unsafeConfiguration", "Read-only tool access could not be established. Review this native work profile."},
        EnumEntry<F>{F::denied, "denied", "Your assistant or organization denied access. Review the connection in the assistant."},
        EnumEntry<F>{F::quota, "quota", "The provider reported a usage limit. Retry after checking your account."},
        EnumEntry<F>{F::startup, "startup", "The assistant did not start successfully. Check the selected installation."},
        EnumEntry<F>{F::quiet, "quiet", "No recent progress. You can cancel and check the connection."},
        EnumEntry<F>{F::deadline, "deadline", "The preparation deadline expired. Owned processes were stopped."},
        EnumEntry<F>{F::malformed, "malformed", "The assistant response could not be validated. Previous prep was preserved."},
        EnumEntry<F>{F::overflow, "overflow", "The assistant exceeded the output limit. The run was stopped."},
        EnumEntry<F>{F::stale, "stale", "The meeting changed or was removed. Reopen the latest occurrence."},
        EnumEntry<F>{F::cancelled, "cancelled", "Preparation cancelled."},
        EnumEntry<F>{F::cacheUnavailable, "cacheUnavailable", "Encrypted storage is unavailable. No unencrypted brief was saved."},
        EnumEntry<F>{F::safetyPaused, "safetyPaused",
                     "AI safeguards paused this request. Open Assistant usage in Settings to review limits or resume. Saved preparation is still available."},
        EnumEntry<F>{F::busy, "busy", "Another meeting is being prepared. Wait for it to finish or cancel it first."},
    };
};

// The user's sentence of a failure (kept as the table's title).
inline QString message(AgentPrepFailure failure) { return enumTitle(failure); }

} // namespace tarnwick
