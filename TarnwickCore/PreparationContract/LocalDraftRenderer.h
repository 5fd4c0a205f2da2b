#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

// Turns a compiled plan into an artifact without asking any assistant. The
// free-text instructions are never interpreted here; they only reach an
// assistant through the prompt.
namespace tarnwick::LocalDraftRenderer {

// The deterministic local checklist of `plan`. It expires `retentionDays`
// whole days after the plan was compiled, or earlier when a saved context
// item expires first.
PrepArtifactV2 render(const CompiledPrepPlan& plan, int retentionDays);

// `brief` adopted as the researched artifact of `plan`. Fails with `budget`
// when the brief's Markdown runs more than 100 words past the plan's limit.
Result<PrepArtifactV2, AdaptiveError> researched(const CompiledPrepPlan& plan, const ValidatedBrief& brief,
    int retentionDays);

} // namespace tarnwick::LocalDraftRenderer

namespace tarnwick::AdaptiveParticipationContent {

struct Local {
    QString summary;
    QStringList questions;
    QStringList topics;

    bool operator==(const Local&) const = default;
};

// What a local checklist suggests: a built-in recipe speaks with the purpose
// catalogue's guidance, or with fixed texts for a known participation; any
// other recipe with its own intent, questions and focus topics.
Local local(const CompiledPrepPlan& plan);

} // namespace tarnwick::AdaptiveParticipationContent
