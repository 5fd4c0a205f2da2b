/*
 * Tests the two outputs of PrepArtifactV2: Markdown and JSON. One fixture builds a checklist
 * artifact and another a brief; attaching the brief turns the checklist into a researched
 * artifact, whose Markdown then comes from the brief alone. The JSON tests start from the same
 * fixtures and remove or add fields to separate required keys from optional ones. Dates derive
 * from planCompiledAt, so the expected text is fixed.
 */
#include "PreparationContract/PrepArtifactV2.h"

#include "TestSupport/PreparationFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Gives createdAt a fraction of 0.75 seconds to show that Markdown cuts it off: the heading still
// reads 09:30:00Z, not 09:30:01Z. The topic "Dates" is set too, though it does not appear in the
// expected Markdown.
PrepArtifactV2 checklistArtifact()
{
    auto plan = compiledPlan();
    plan.context.items = {savedNote("Vendor asked for a week", planCompiledAt - 86400),
        savedNote("Budget signed", planCompiledAt - 3600, planCompiledAt + 600)};
    return PrepArtifactV2{.plan = plan,
        .mode = "local_checklist",
        .historyBasis = "user_recorded",
        .availability = "current",
        .summary = "Agree the launch date.",
        .questions = {"Is the date firm?", "Who signs off?"},
        .topics = {"Dates"},
        .limitations = {"First limit.", "Second limit."},
        .createdAt = planCompiledAt + 0.75,
        .expiresAt = planCompiledAt + 600};
}

ValidatedBrief artifactBrief()
{
    return ValidatedBrief{.candidate = BriefCandidate{.summary = {"From the brief.", "suggested", {"event"}}},
        .observedCitationIDs = {"event"},
        .coverage = "partial",
        .generatedAt = planCompiledAt,
        .provider = PrepAssistant::claude,
        .model = "Runtime default",
        .cacheKey = "key",
        .expiresAt = planCompiledAt + ValidatedBrief::validitySeconds};
}

} // namespace

TEST(PrepArtifactV2, ChecklistMarkdownWritesSixBlocksInUTC)
{
    EXPECT_EQ(checklistArtifact().markdown(),
        "# Launch review prep\n\n"
        "local_checklist · 2025-03-04T09:30:00Z\n\n"
        "Agree the launch date.\n\n"
        "## From saved notes\n"
        "- 2025-03-03T09:30:00Z · user_authored: Vendor asked for a week\n"
        "- 2025-03-04T08:30:00Z · user_authored: Budget signed\n\n"
        "## Suggested questions\n"
        "- Is the date firm?\n"
        "- Who signs off?\n\n"
        "## Limitations\n"
        "First limit.\n"
        "Second limit.");

    // Empty content keeps the headings, so the layout stays at six blocks. An empty summary leaves
    // an empty block between its separators, and the text still ends with the newline after the
    // Limitations heading.
    auto empty = checklistArtifact();
    empty.plan.context.items.clear();
    empty.summary.clear();
    empty.questions.clear();
    empty.limitations.clear();
    EXPECT_EQ(empty.markdown(),
        "# Launch review prep\n\n"
        "local_checklist · 2025-03-04T09:30:00Z\n\n"
        "\n\n"
        "## From saved notes\n\n"
        "## Suggested questions\n\n"
        "## Limitations\n");
}

TEST(PrepArtifactV2, ResearchedMarkdownIsTheBriefAlone)
{
    auto artifact = checklistArtifact();
    artifact.briefV1 = artifactBrief();
    EXPECT_EQ(artifact.markdown(), artifactBrief().markdown());
    EXPECT_FALSE(artifact.markdown().contains("Agree the launch date."));
}

TEST(PrepArtifactV2, JsonLeavesOutAbsentValuesAndRequiresTheRest)
{
    // Fills the four optional members so that the round trip covers them as well as the required
    // ones.
    auto full = checklistArtifact();
    full.briefV1 = artifactBrief();
    full.sourceObservationLedger = EvidenceLedger{};
    full.sourceCheckedAt = planCompiledAt;
    full.supersedesArtifactID = QUuid::createUuid();
    EXPECT_EQ(*json::decode<PrepArtifactV2>(*json::encode(full)), full);

    const auto bare = checklistArtifact();
    const auto value = json::toValue(bare);
    // An absent optional must have no key at all, rather than a null value.
    for (const char* key : {"sourceObservationLedger", "sourceCheckedAt", "briefV1", "supersedesArtifactID"})
        EXPECT_FALSE(value.contains(key)) << key;
    EXPECT_EQ(*json::fromValue<PrepArtifactV2>(value), bare);

    // Removes one key at a time from a valid document, so a failed decode can only come from that
    // key. Even id is required: decoding must not make up a new one.
    for (const char* key : {"id", "plan", "mode", "historyBasis", "availability", "summary", "questions", "topics",
             "limitations", "createdAt", "expiresAt"}) {
        auto without = value;
        without.erase(key);
        EXPECT_FALSE(json::fromValue<PrepArtifactV2>(without)) << key;
    }
}
