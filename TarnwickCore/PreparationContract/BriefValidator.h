#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/EvidenceLedger.h"
#include "PreparationContract/PrepRequest.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>

#include <optional>
#include <string_view>
#include <variant>

namespace tarnwick {

// Why an answer was refused: `overflow` past the size limit, `malformed` for
// any other break of the contract, or the JSON reader's or the candidate
// decoder's own error, passed on for the caller to map.
struct BriefValidationError {
    std::variant<AgentPrepFailure, json::DecodeError> error;
    bool operator==(const BriefValidationError&) const = default;
};

// The one gate between an agent's answer and what the user sees. It accepts
// the answer only as far as the request, the reviewed profile and the
// evidence from the agent's own stream bear it out: unbacked claims are
// lowered and every gap becomes a limitation sentence. Stateless.
namespace BriefValidator {

inline constexpr qsizetype maximumAnswerBytes = 131072;
inline constexpr qsizetype maximumTextBytes = 2048;
inline constexpr int maximumWords = 900;
// Characters as the user sees them, not UTF-16 units.
inline constexpr qsizetype maximumSourceIDCharacters = 128;

Result<ValidatedBrief, BriefValidationError> validate(std::string_view answer, const PrepRequest& request, const ContextProfile& profile,
                                                      const EvidenceLedger& evidence, Instant date, const QString& key,
                                                      const std::optional<QString>& session);

} // namespace BriefValidator

} // namespace tarnwick
