#pragma once

#include "AssistantRuntimes/BriefResearchFailure.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "Support/Enum.h"
#include "Support/Json.h"

#include <variant>

namespace tarnwick {

// The readiness of one assistant writer in four parts. Each part starts
// `notChecked`; the connection check and the brief runs move it.
struct AssistantReadinessDetails {
    enum class Status {
        notChecked,    // not examined by the last check
        available,     // present, but no command proved it
        verified,      // proven by a successful command
        failed,        // the part that made the last check fail
        calendarOnly,  // briefs use calendar context only
        notApplicable, // the part does not exist for this assistant
    };

    Status installation = Status::notChecked;
    Status signIn = Status::notChecked;
    Status preparation = Status::notChecked;
    Status sources = Status::notChecked;

    bool operator==(const AssistantReadinessDetails&) const = default;

    // Marks failed the part that the error of a failed check or brief run
    // names; the other parts keep their values. An agent failure names the
    // executable, the sign-in, the sources or else the preparation; a research
    // failure's code (compared exactly) names the sign-in, or the sources of
    // a sign-in that worked, or else the preparation. Any other error, a
    // cancellation among them, names the preparation. Errors travel as the
    // variants their steps return (`BriefRunFailure` and the like), which are
    // looked into.
    void markFailure(AgentPrepFailure failure);
    void markFailure(const BriefResearchFailure& failure);
    template <class... Errors>
    void markFailure(const std::variant<Errors...>& error)
    {
        std::visit([this](const auto& alternative) { markFailure(alternative); }, error);
    }
    template <class Error>
    void markFailure(const Error&)
    {
        preparation = Status::failed;
    }
};

template <>
struct EnumTraits<AssistantReadinessDetails::Status> {
    using S = AssistantReadinessDetails::Status;
    static constexpr std::array entries{
        EnumEntry<S>{S::notChecked, "notChecked"},     EnumEntry<S>{S::available, "available"},
        EnumEntry<S>{S::verified, "verified"},         EnumEntry<S>{S::failed, "failed"},
        EnumEntry<S>{S::calendarOnly, "calendarOnly"}, EnumEntry<S>{S::notApplicable, "notApplicable"},
    };
};

namespace json {

// All four keys written and all four required; an unknown status string
// fails the whole value, keys not listed are ignored.
template <>
struct Codec<AssistantReadinessDetails> {
    static Value encode(const AssistantReadinessDetails& value);
    static AssistantReadinessDetails decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
