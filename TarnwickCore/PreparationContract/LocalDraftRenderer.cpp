/*
 * Builds preparation artifacts from a compiled plan by fixed rules. render takes summary,
 * questions and topics from AdaptiveParticipationContent::local, works out the expiry and the
 * limitations and copies the plan in. researched first checks the length of a finished brief, then
 * calls render and overwrites the fields that describe evidence, mode and dates. A change to
 * render therefore reaches researched artifacts too, unless researched replaces that field.
 */
#include "PreparationContract/LocalDraftRenderer.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "MeetingBriefs/BriefWords.h"
#include "MeetingBriefs/MeetingPreparationPlan.h"
#include "Support/Enum.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double retentionDaySeconds = 86400;
// Words a brief may run over the plan's limit: with a limit of 400, 500 words pass and 501 fail.
constexpr int researchedWordTolerance = 100;
constexpr auto builtInRecipeAuthor = "built_in";

} // namespace

AdaptiveParticipationContent::Local AdaptiveParticipationContent::local(const CompiledPrepPlan& plan)
{
    const auto& recipe = plan.recipe;
    const auto& selection = plan.selection;
    // A plan without a participation is treated as unknown, which leads to the recipe's own
    // content unless a built-in recipe's purpose is catalogued.
    const auto participation = plan.participation.value_or(Participation::unknown);
    if (recipe.author == QLatin1String(builtInRecipeAuthor)) {
        // 1. A catalogued purpose speaks with its guidance, with as many
        // questions as the recipe keeps.
        if (PreparationPurposeCatalog::supported().contains(selection.purpose)) {
            // The origin arrives as a raw value; one the enum does not know becomes noClearSignal
            // rather than an error.
            const MeetingPreparationPlan purposePlan{.purpose = selection.purpose,
                .origin = enumFromRaw<MeetingPreparationPlan::Origin>(selection.origin)
                              .value_or(MeetingPreparationPlan::Origin::noClearSignal)};
            // Aim and questions come from the catalogue, topics from the recipe. mid takes at most
            // what there is: with two recipe questions and five in the catalogue, the first two
            // are used; a recipe without questions gets none.
            const auto content = purposePlan.content(participation);
            return Local{.summary = content.aim,
                .questions = content.questions.mid(0, recipe.questions.size()),
                .topics = recipe.focusTopics};
        }
        // 2. Otherwise fixed texts for a known participation.
        switch (participation) {
        case Participation::listener:
            return Local{.summary = QStringLiteral("Listen for the purpose, implications and what remains uncertain."),
                .questions = {QStringLiteral("What is being proposed, and what has actually been agreed?"),
                    QStringLiteral("Which implications or dependencies need clarification before the meeting ends?")},
                .topics = {QStringLiteral("Proposals versus commitments"),
                    QStringLiteral("Implications and unanswered questions")}};
        case Participation::contributor:
            return Local{
                .summary = QStringLiteral("Prepare useful input and questions without assuming decision authority."),
                .questions = {QStringLiteral("What relevant evidence or recommendation can I contribute?"),
                    QStringLiteral("Which dependency or assumption should I ask the group to clarify?")},
                .topics = {QStringLiteral("Evidence and recommendations to offer"),
                    QStringLiteral("Dependencies and realistic asks")}};
        case Participation::owner:
            return Local{
                .summary = QStringLiteral("Help the group focus the discussion and agree on useful follow-through."),
                .questions = {QStringLiteral("What would be a useful outcome for this discussion?"),
                    QStringLiteral("What follow-through should the group agree, and who can confirm ownership?")},
                .topics = {QStringLiteral("Discussion focus"), QStringLiteral("Proposed follow-through")}};
        // Leaves the switch for the recipe's own content below, the same result a recipe by
        // another author gets.
        case Participation::unknown:
            break;
        }
    }
    // 3. The recipe's own content, unchanged.
    return Local{.summary = recipe.intent, .questions = recipe.questions, .topics = recipe.focusTopics};
}

PrepArtifactV2 LocalDraftRenderer::render(const CompiledPrepPlan& plan, int retentionDays)
{
    // 1. Content.
    auto content = AdaptiveParticipationContent::local(plan);
    const auto& items = plan.context.items;

    // 2. Expiry: the retention end, or an earlier item expiry.
    Instant expiresAt = plan.createdAt + double(retentionDays) * retentionDaySeconds;
    // The earliest date wins: with 30 days the start is createdAt plus 2592000 seconds, and an
    // item expiring on day 10 brings the end down to day 10. Items without a date change nothing,
    // and a later one can't extend it.
    for (const auto& item : items) {
        if (item.expiresAt)
            expiresAt = std::min(expiresAt, *item.expiresAt);
    }

    // 3. Limitations.
    QStringList limitations{QStringLiteral("Local checklist. External updates have not been checked."),
        items.empty() ? QStringLiteral("No previous notes saved.")
                      : QStringLiteral("Saved notes are user-recorded; prior generated briefs are search hints, "
                                       "not factual evidence."),
        QStringLiteral("Additional instructions are preparation goals; deterministic rendering does not interpret "
                       "arbitrary prose.")};
    if (plan.context.omitted >= 1)
        limitations.append(
            QString::number(plan.context.omitted) + QStringLiteral(" context items omitted to preserve budgets."));

    // 4. The checklist.
    return PrepArtifactV2{.plan = plan,
        .mode = QStringLiteral("local_checklist"),
        .historyBasis = items.empty() ? QStringLiteral("none") : QStringLiteral("user_recorded"),
        .availability = QStringLiteral("current"),
        .summary = std::move(content.summary),
        .questions = std::move(content.questions),
        .topics = std::move(content.topics),
        .limitations = std::move(limitations),
        .createdAt = plan.createdAt,
        .expiresAt = expiresAt};
}

// Refuses an overlong brief before any artifact is built; otherwise the summary, questions and
// topics stay those of the local checklist, and the brief itself travels in briefV1.
Result<PrepArtifactV2, AdaptiveError> LocalDraftRenderer::researched(
    const CompiledPrepPlan& plan, const ValidatedBrief& brief, int retentionDays)
{
    // 1. and 2. The brief as it is shown must fit the plan's limit and tolerance.
    if (BriefWords::count(brief.markdown()) > qsizetype(plan.wordLimit) + researchedWordTolerance)
        return Failure{AdaptiveError::budget};

    // 3. The checklist, turned into the brief's artifact.
    auto artifact = render(plan, retentionDays);
    artifact.sourceObservationLedger = brief.evidence;
    artifact.sourceCheckedAt = brief.generatedAt;
    artifact.briefV1 = brief;
    artifact.mode = QStringLiteral("researched");
    artifact.historyBasis = plan.context.items.empty() ? QStringLiteral("observed_external") : QStringLiteral("mixed");
    // Only the exact coverage value context_backed counts as current; any other text gives
    // partial.
    artifact.availability =
        brief.coverage == QLatin1String("context_backed") ? QStringLiteral("current") : QStringLiteral("partial");
    artifact.createdAt = brief.generatedAt;
    // render counted retention from plan.createdAt, and that end still holds although createdAt is
    // now the brief's date. The brief can shorten it but not lengthen it.
    artifact.expiresAt = std::min(brief.expiresAt, artifact.expiresAt);
    return artifact;
}

} // namespace tarnwick
