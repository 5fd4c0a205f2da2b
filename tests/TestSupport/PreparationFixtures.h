#pragma once

#include "AdaptivePrep/LocalHistoryItem.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ValidatedBrief.h"
#include "TestSupport/AdaptiveFixtures.h"

#include <optional>

namespace tarnwick::testing {

inline const Instant planCompiledAt = Instant::fromUnixSeconds(1741080600); // 2025-03-04T09:30:00Z

// A saved note of the plan's meeting, in the shared workspace.
inline LocalHistoryItem savedNote(const QString& text, Instant evidenceDate, std::optional<Instant> expiresAt = std::nullopt)
{
    return LocalHistoryItem{.id = QUuid::createUuid(),
        .workspaceID = workspace,
        .calendarBinding = QStringLiteral("scope-a"),
        .occurrenceID = QStringLiteral("occ-1"),
        .text = text,
        .provenance = QStringLiteral("user_authored"),
        .evidenceDate = evidenceDate,
        .expiresAt = expiresAt};
}

// A plan of a user-written recipe for the owner of "occ-1", with no saved
// notes; tests add what they need.
inline CompiledPrepPlan compiledPlan()
{
    CompiledPrepPlan plan;
    plan.scope = AdaptiveScope{.workspaceID = workspace,
        .calendarBinding = QStringLiteral("scope-a"),
        .occurrenceID = QStringLiteral("occ-1"),
        .start = planCompiledAt + 7200};
    plan.selection = RecipeSelection{.recipeID = QStringLiteral("custom"), .purpose = PrepPurpose::general,
        .origin = QStringLiteral("heuristic")};
    plan.recipe = MeetingRecipe{.id = QStringLiteral("custom"),
        .name = QStringLiteral("Launch review prep"),
        .intent = QStringLiteral("Agree the launch date."),
        .focusTopics = {QStringLiteral("Dates"), QStringLiteral("Risks")},
        .questions = {QStringLiteral("Is the date firm?"), QStringLiteral("Who signs off?")},
        .author = QStringLiteral("user")};
    plan.participation = Participation::owner;
    plan.context = LocalContextPacket{.evidenceCutoff = planCompiledAt};
    plan.createdAt = planCompiledAt;
    plan.wordLimit = 300;
    return plan;
}

// A partial brief an assistant researched for the plan's meeting.
inline ValidatedBrief researchedBrief(const QString& summary = QStringLiteral("From the agent."))
{
    return ValidatedBrief{.candidate = BriefCandidate{.summary = {summary, "suggested", {"event"}}},
        .observedCitationIDs = {"event"},
        .coverage = "partial",
        .generatedAt = planCompiledAt,
        .provider = PrepAssistant::claude,
        .model = "Runtime default",
        .cacheKey = "key",
        .expiresAt = planCompiledAt + ValidatedBrief::validitySeconds};
}

} // namespace tarnwick::testing
