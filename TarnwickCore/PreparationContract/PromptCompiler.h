#pragma once

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/PromptPlaceholders.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingPreparationPlan.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepContract.h"

#include <QTimeZone>

#include <optional>
#include <variant>

namespace tarnwick {

// Why a compilation failed: the adaptive model's own case, the built-in
// recipes being unreadable, the policy text missing, or a value that cannot
// be written as JSON.
using PromptCompileError =
    std::variant<AdaptiveError, json::DecodeError, RecipeResourceError, PrepContract::ResourceError, json::EncodeError>;

namespace PromptCompiler {

inline constexpr qsizetype maximumLayerBytes = 8000;
inline constexpr qsizetype maximumLayersBytes = 20000;
inline constexpr qsizetype maximumPromptDataBytes = 112639; // policy text plus the data block
inline constexpr qsizetype maximumRequestBytes = 122880;

// The plan of one occurrence. Saved context items are dropped from the end of
// the packet, one at a time, until the request carrying the plan fits.
Result<CompiledPrepPlan, PromptCompileError> compile(const Event& event, const AdaptiveScope& scope,
                                                     const AdaptiveWorkspace& workspace,
                                                     const LocalContextPacket& context,
                                                     const std::optional<ContextProfile>& profile, Instant date,
                                                     const QTimeZone& timeZone,
                                                     const std::optional<RecipeSelection>& selection,
                                                     Participation participation);

// Ties a plan, and what is validated against it, to one reviewed profile.
QString profileBinding(const ContextProfile& profile);

// Changes with the prompt, the context, the preferences and the recipe revision.
QString cacheKey(const QString& prefix, const CompiledPrepPlan& plan);

// The purpose routing of a selection. A saved choice for this occurrence
// keeps that origin; any other origin is told by how specific its purpose is.
MeetingPreparationPlan preparationPlan(const RecipeSelection& selection);

} // namespace PromptCompiler

} // namespace tarnwick
