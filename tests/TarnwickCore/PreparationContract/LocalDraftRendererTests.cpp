/*
 * Checks the two artifacts LocalDraftRenderer makes from a compiled plan: the local checklist from
 * render, and the researched version that joins the same checklist with a validated brief. The
 * fixtures change the plan's recipe, purpose, participation or saved notes, or size a brief to an
 * exact word count. Times are offsets from planCompiledAt, so the results do not depend on the
 * clock.
 */
#include "PreparationContract/LocalDraftRenderer.h"

#include "MeetingBriefs/MeetingPreparationPlan.h"
#include "TestSupport/PreparationFixtures.h"

#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QString firstLimitation = "Local checklist. External updates have not been checked.";
const QString thirdLimitation =
    "Additional instructions are preparation goals; deterministic rendering does not interpret arbitrary prose.";

// Turns the shared fixture into a plan with a built-in recipe. The author decides whether local
// content may replace the recipe's own, and the number of questions matters because it caps those
// taken from the catalogue. The recipe's summary and topics stay as the fixture has them.
CompiledPrepPlan builtInPlan(PrepPurpose purpose, std::optional<Participation> participation, int recipeQuestions)
{
    auto plan = compiledPlan();
    plan.recipe.author = "built_in";
    plan.recipe.questions = QStringList(recipeQuestions, "Recipe question");
    plan.selection.purpose = purpose;
    plan.participation = participation;
    return plan;
}

// An independent count: runs between white space.
qsizetype words(const QString& text)
{
    // The Unicode option makes \s match spaces such as the em space U+2003, which the filler text
    // below uses as a separator.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(space, Qt::SkipEmptyParts).size();
}

// A brief whose Markdown has exactly `count` words.
ValidatedBrief briefOfWords(qsizetype count, const QString& coverage)
{
    // The summary text starts empty so that the first count gives the words the Markdown adds by
    // itself, such as headings.
    ValidatedBrief brief{.candidate = BriefCandidate{.summary = {"", "suggested", {"event"}}},
        .observedCitationIDs = {"event"},
        .coverage = coverage,
        .generatedAt = planCompiledAt + 120,
        .provider = PrepAssistant::codex,
        .model = "Runtime default",
        .cacheKey = "key",
        .expiresAt = planCompiledAt + 120 + ValidatedBrief::validitySeconds};
    const qsizetype base = words(brief.markdown());
    EXPECT_LE(base, count);
    // Fills the gap between the fixed words and the target: with 25 fixed words and a target of
    // 60, 35 are added. The clamp keeps the list size from going negative if the check above has
    // failed.
    QStringList filler(std::max<qsizetype>(count - base, 0), QStringLiteral("word"));
    // A line feed followed by an em space is one gap between words. A counter that splits on plain
    // spaces, or counts each white space character, would get a different number.
    brief.candidate.summary.text = filler.join(QStringLiteral("\n\u2003"));
    // Counts again with the text in place, since the limit tests depend on the exact number and
    // filling the summary could change the words around it.
    EXPECT_EQ(words(brief.markdown()), count);
    return brief;
}

} // namespace

TEST(LocalDraftRenderer, ChecklistExpiresWithRetentionOrItsEarliestItem)
{
    // The expected expiry is the earliest of compile time plus retention and the item expiries.
    // With 7 days and items at 3600 and 7200 seconds, 3600 wins; with 1 day and an item at 3 days,
    // the 86400 seconds of retention win. An item that has already expired can put the expiry
    // before the creation time.
    const struct {
        const char* name;
        int retentionDays;
        std::vector<std::optional<Instant>> itemExpiries;
        Instant expected;
    } cases[] = {
        {"no items, retention 0", 0, {}, planCompiledAt},
        {"no items, two days", 2, {}, planCompiledAt + 2 * 86400},
        {"items without expiry are ignored", 1, {std::nullopt, std::nullopt}, planCompiledAt + 86400},
        {"an earlier item expiry wins", 7, {std::nullopt, planCompiledAt + 3600, planCompiledAt + 7200},
            planCompiledAt + 3600},
        {"a later item expiry does not extend", 1, {planCompiledAt + 3 * 86400}, planCompiledAt + 86400},
        {"retention 0 with an already expired item", 0, {planCompiledAt - 60}, planCompiledAt - 60},
    };
    for (const auto& c : cases) {
        auto plan = compiledPlan();
        for (const auto& expiry : c.itemExpiries)
            plan.context.items.push_back(savedNote("Note", planCompiledAt - 60, expiry));
        const auto artifact = LocalDraftRenderer::render(plan, c.retentionDays);
        EXPECT_EQ(artifact.expiresAt, c.expected) << c.name;
        // Creation time comes from the plan, not from the moment of rendering.
        EXPECT_EQ(artifact.createdAt, planCompiledAt) << c.name;
    }
}

TEST(LocalDraftRenderer, ChecklistStatesItsLimitationsAndHistory)
{
    auto empty = compiledPlan();
    const auto bare = LocalDraftRenderer::render(empty, 7);
    // The order is part of the contract: the history line sits between the two fixed limitations.
    EXPECT_EQ(bare.limitations, QStringList({firstLimitation, "No previous notes saved.", thirdLimitation}));
    EXPECT_EQ(bare.historyBasis, "none");
    EXPECT_EQ(bare.mode, "local_checklist");
    EXPECT_EQ(bare.availability, "current");
    EXPECT_EQ(bare.plan, empty);
    // None of the optional research fields may be set on a plain checklist; one that held a value
    // would make the whole expression true.
    EXPECT_FALSE(bare.briefV1 || bare.sourceObservationLedger || bare.sourceCheckedAt || bare.supersedesArtifactID);
    // Rendering the same plan twice gives two artifacts with different ids, so an id cannot serve
    // as a key for the plan.
    EXPECT_NE(LocalDraftRenderer::render(empty, 7).id, bare.id);

    // One and nineteen use the same plural wording. The omission line comes last and appears when
    // the count is above zero.
    for (const int omitted : {1, 19}) {
        auto withNotes = compiledPlan();
        withNotes.context.items = {savedNote("Note", planCompiledAt)};
        withNotes.context.omitted = omitted;
        const auto artifact = LocalDraftRenderer::render(withNotes, 7);
        EXPECT_EQ(artifact.limitations,
            QStringList({firstLimitation,
                "Saved notes are user-recorded; prior generated briefs are search hints, not factual evidence.",
                thirdLimitation, QString::number(omitted) + " context items omitted to preserve budgets."}));
        EXPECT_EQ(artifact.historyBasis, "user_recorded");
    }
}

TEST(LocalDraftRenderer, LocalContentFollowsRecipeAuthorPurposeAndParticipation)
{
    // Takes the expected text from the catalogue itself, so rewording the catalogue does not break
    // these cases.
    const auto catalogue = [](PrepPurpose purpose, Participation participation) {
        return MeetingPreparationPlan{.purpose = purpose}.content(participation);
    };
    const QStringList recipeTopics{"Dates", "Risks"};
    // A recipe with another author keeps its own content. For a built-in recipe, a catalogued
    // purpose supplies aim and questions while the topics stay the recipe's. An uncatalogued
    // purpose takes fixed wording by participation, or the recipe's content when participation is
    // unknown. A missing participation reads like unknown, as the one_on_one case shows.
    const struct {
        const char* name;
        CompiledPrepPlan plan;
        AdaptiveParticipationContent::Local expected;
    } cases[] = {
        {"custom recipe keeps its own content whatever the participation", compiledPlan(),
            {"Agree the launch date.", {"Is the date firm?", "Who signs off?"}, recipeTopics}},
        {"catalogued purpose, questions cut to the recipe's count",
            builtInPlan(PrepPurpose::decision_review, Participation::contributor, 1),
            {catalogue(PrepPurpose::decision_review, Participation::contributor).aim,
                catalogue(PrepPurpose::decision_review, Participation::contributor).questions.mid(0, 1), recipeTopics}},
        {"catalogued purpose, recipe without questions",
            builtInPlan(PrepPurpose::one_on_one, std::nullopt, 0),
            {catalogue(PrepPurpose::one_on_one, Participation::unknown).aim, {}, recipeTopics}},
        {"uncatalogued purpose, owner", builtInPlan(PrepPurpose::general, Participation::owner, 2),
            {"Help the group focus the discussion and agree on useful follow-through.",
                {"What would be a useful outcome for this discussion?",
                    "What follow-through should the group agree, and who can confirm ownership?"},
                {"Discussion focus", "Proposed follow-through"}}},
        {"uncatalogued purpose, listener", builtInPlan(PrepPurpose::general, Participation::listener, 2),
            {"Listen for the purpose, implications and what remains uncertain.",
                {"What is being proposed, and what has actually been agreed?",
                    "Which implications or dependencies need clarification before the meeting ends?"},
                {"Proposals versus commitments", "Implications and unanswered questions"}}},
        {"uncatalogued purpose, contributor", builtInPlan(PrepPurpose::interview, Participation::contributor, 2),
            {"Prepare useful input and questions without assuming decision authority.",
                {"What relevant evidence or recommendation can I contribute?",
                    "Which dependency or assumption should I ask the group to clarify?"},
                {"Evidence and recommendations to offer", "Dependencies and realistic asks"}}},
        {"uncatalogued purpose, unknown participation falls back to the recipe",
            builtInPlan(PrepPurpose::general, Participation::unknown, 1),
            {"Agree the launch date.", {"Recipe question"}, recipeTopics}},
    };
    for (const auto& c : cases) {
        // The content function is checked directly and then through render, so a failure shows
        // whether the choice of content or its copying into the artifact is at fault.
        EXPECT_EQ(AdaptiveParticipationContent::local(c.plan), c.expected) << c.name;
        const auto artifact = LocalDraftRenderer::render(c.plan, 1);
        EXPECT_EQ(artifact.summary, c.expected.summary) << c.name;
        EXPECT_EQ(artifact.questions, c.expected.questions) << c.name;
        EXPECT_EQ(artifact.topics, c.expected.topics) << c.name;
    }
    // Guards the cut-to-one case above: with an empty catalogue entry, both sides would be empty
    // lists and the comparison would prove nothing.
    EXPECT_FALSE(catalogue(PrepPurpose::decision_review, Participation::contributor).questions.isEmpty());
}

TEST(LocalDraftRenderer, ResearchedAdoptsABriefUpToOneHundredWordsOverTheLimit)
{
    auto plan = compiledPlan(); // word limit 300
    // The limit of 300 plus the tolerance of 100 makes 400 the largest count that passes; 401 is
    // refused below with the budget error.
    const auto fits = briefOfWords(400, "context_backed");
    const auto adopted = LocalDraftRenderer::researched(plan, fits, 30);
    ASSERT_TRUE(adopted);
    const auto checklist = LocalDraftRenderer::render(plan, 30);
    EXPECT_EQ(adopted->briefV1, fits);
    EXPECT_EQ(adopted->sourceObservationLedger, fits.evidence);
    EXPECT_EQ(adopted->sourceCheckedAt, fits.generatedAt);
    EXPECT_EQ(adopted->mode, "researched");
    EXPECT_EQ(adopted->historyBasis, "observed_external");
    EXPECT_EQ(adopted->availability, "current");
    EXPECT_EQ(adopted->createdAt, fits.generatedAt);
    EXPECT_EQ(adopted->expiresAt, fits.expiresAt); // a week is earlier than 30 days
    // Adoption adds the brief without replacing the checklist: limitations and summary stay the
    // local ones, while the Markdown comes from the brief.
    EXPECT_EQ(adopted->limitations, checklist.limitations);
    EXPECT_EQ(adopted->summary, checklist.summary);
    EXPECT_EQ(adopted->markdown(), fits.markdown());

    const auto tooLong = LocalDraftRenderer::researched(plan, briefOfWords(401, "context_backed"), 30);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), AdaptiveError::budget);

    // The note's expiry, 60 seconds after compilation, is earlier than both the retention and the
    // brief's own expiry, so it wins. It even precedes the brief's generation at 120 seconds. The
    // note beside the observed brief also turns the history basis to mixed.
    plan.context.items = {savedNote("Note", planCompiledAt, planCompiledAt + 60)};
    const auto partial = LocalDraftRenderer::researched(plan, briefOfWords(60, "partial"), 30);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->availability, "partial");
    EXPECT_EQ(partial->historyBasis, "mixed");
    EXPECT_EQ(partial->expiresAt, planCompiledAt + 60);
}
