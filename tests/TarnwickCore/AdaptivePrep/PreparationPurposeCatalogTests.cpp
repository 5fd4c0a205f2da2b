#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/PreparationPurposeCatalog.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

using P = PrepPurpose;

PreparationPurposeCatalog::Entry entryOf(PrepPurpose purpose)
{
    auto entry = PreparationPurposeCatalog::entry(purpose);
    EXPECT_TRUE(entry) << rawValue(purpose);
    return entry.value_or(PreparationPurposeCatalog::Entry{});
}

} // namespace

TEST(PreparationPurposeCatalog, TitlesAndSupportedPurposes)
{
    struct Case {
        PrepPurpose purpose;
        const char* title;
        bool supported;
    } cases[] = {
        {P::unknown, "Automatic", false},
        {P::general, "General conversation", false},
        {P::interview, "General conversation", false},
        {P::context_only, "General conversation", false},
        {P::one_on_one, "One-to-one", true},
        {P::decision_review, "Decision discussion", true},
        {P::sales_conversation, "Sales conversation / discovery", true},
        {P::office_hours, "Office hours", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreparationPurposeCatalog::title(c.purpose), c.title) << rawValue(c.purpose);
        EXPECT_EQ(PreparationPurposeCatalog::supported().contains(c.purpose), c.supported) << rawValue(c.purpose);
    }
    EXPECT_EQ(PreparationPurposeCatalog::supported().size(), 15);
}

TEST(PreparationPurposeCatalog, TwelveEntriesCarryGuidanceOfTheSameShape)
{
    QStringList guided;
    QStringList withOwnSteps;
    for (const auto& entry : PreparationPurposeCatalog::entries()) {
        if (!entry.guidance) {
            EXPECT_FALSE(entry.guidanceRevision()) << entry.recipeID.toStdString();
            continue;
        }
        guided.append(entry.recipeID);
        const auto& g = *entry.guidance;
        EXPECT_EQ(g.questions.size(), 3) << entry.recipeID.toStdString();
        for (const auto* list : {&g.listener, &g.contributor, &g.owner, &g.preparationSteps})
            EXPECT_EQ(list->size(), 2) << entry.recipeID.toStdString();
        if (g.listenerSteps || g.contributorSteps || g.ownerSteps) {
            EXPECT_TRUE(g.listenerSteps && g.contributorSteps && g.ownerSteps) << entry.recipeID.toStdString();
            withOwnSteps.append(entry.recipeID);
        }
    }
    EXPECT_EQ(guided, QStringList({"daily-scrum", "sprint-planning", "sprint-review", "backlog-refinement",
                                   "flow-review", "replenishment", "delivery-planning", "sales-conversation",
                                   "pitch", "product-demo", "presentation", "office-hours"}));
    EXPECT_EQ(withOwnSteps, QStringList({"pitch", "product-demo", "presentation", "office-hours"}));
}

TEST(PreparationPurposeCatalog, ContentComposesStepsAndClosingForTheParticipation)
{
    struct Case {
        PrepPurpose purpose;
        Participation participation;
        const char* aim;
        const char* firstQuestion;
    } cases[] = {
        {P::daily_scrum, Participation::listener,
         "Inspect progress toward the Sprint Goal and consider how to adapt the next working plan. Step 1: Read the "
         "current Sprint Goal and note the work relevant to it. Step 2: Identify one obstacle or plan adjustment, "
         "distinguishing an observation from a guess. During: listen for answers and note the uncertainty that "
         "remains.",
         "Listen for progress toward the Sprint Goal and changes to the working plan."},
        {P::pitch, Participation::listener,
         "Make the problem, proposal, evidence and specific ask clear while keeping assumptions and alternatives "
         "visible. Step 1: Read the supplied problem, proposal and ask, if available. Step 2: Choose one assumption "
         "or alternative to examine without preparing the pitch yourself. During: listen for answers and note the "
         "uncertainty that remains.",
         "Listen for the problem, evidence and specific ask."},
        {P::pitch, Participation::unknown,
         "Make the problem, proposal, evidence and specific ask clear while keeping assumptions and alternatives "
         "visible. Step 1: Review the stated proposal and identify what is still unknown. Step 2: Clarify whether "
         "you are expected to evaluate, contribute to or present the proposal. At the start: clarify your expected "
         "participation before choosing how to contribute.",
         "What problem and proposal should the audience understand?"},
        {P::office_hours, Participation::owner,
         "Bring a concise question, relevant context and any attempted approach, while respecting the session's "
         "scope. Step 1: Confirm the session scope, format and how participants can raise questions. Step 2: "
         "Prepare to separate questions that fit the session from those needing a private or later follow-up. "
         "During: state the intended outcome, invite relevant input and distinguish proposals from agreements.",
         "What scope and question would help participants use this time?"},
        {P::sprint_review, Participation::contributor,
         "Inspect the actual product outcome with stakeholders and consider useful adaptations; a demonstration "
         "alone is not the review. Step 1: Identify the actual outcome available for inspection and any relevant "
         "change in conditions. Step 2: Prepare one feedback question; separate inspectable results from unfinished "
         "or proposed work. During: offer your relevant example or evidence, including its limits.",
         "What outcome or feedback can I support with evidence?"},
    };
    for (const auto& c : cases) {
        const auto guidance = entryOf(c.purpose).guidance.value();
        const auto content = guidance.content(c.participation);
        EXPECT_EQ(content.aim, QString::fromUtf8(c.aim)) << rawValue(c.purpose) << " " << rawValue(c.participation);
        ASSERT_EQ(content.questions.size(), c.participation == Participation::unknown ? 3 : 2);
        EXPECT_EQ(content.questions.front(), c.firstQuestion);
        EXPECT_EQ(content.close, guidance.close);
    }
}

TEST(PreparationPurposeCatalog, RevisionFollowsTheWordingButNotTheGroupOrAliases)
{
    const auto dailyScrum = entryOf(P::daily_scrum);
    // Worked out apart from the program over the NUL-joined list.
    EXPECT_EQ(dailyScrum.guidanceRevision()->toString(QUuid::WithoutBraces).toUpper(),
              "9C8C3CFC-CDCB-EBA9-F056-E9B1CE5C1309");
    EXPECT_EQ(entryOf(P::pitch).guidanceRevision()->toString(QUuid::WithoutBraces).toUpper(),
              "4E62F79F-AC49-8F8E-D00A-23D61C61E847");

    using Entry = PreparationPurposeCatalog::Entry;
    struct Case {
        const char* change;
        std::function<void(Entry&)> apply;
        bool changesRevision;
    } cases[] = {
        {"a general question", [](Entry& e) { e.guidance->questions[2] += "!"; }, true},
        {"a listener question", [](Entry& e) { e.guidance->listener[0] = "Listen."; }, true},
        {"an owner question moved to the contributor",
         [](Entry& e) { e.guidance->contributor.append(e.guidance->owner.takeLast()); }, true},
        {"the close", [](Entry& e) { e.guidance->close.chop(1); }, true},
        {"the guardrails", [](Entry& e) { e.guidance->guardrails += " "; }, true},
        {"the aim", [](Entry& e) { e.guidance->aim = "Inspect."; }, true},
        {"a preparation step", [](Entry& e) { e.guidance->preparationSteps[1] = "Guess."; }, true},
        {"an owner's own steps", [](Entry& e) { e.guidance->ownerSteps = QStringList{"Lead."}; }, true},
        {"the title", [](Entry& e) { e.title = "Daily scrum"; }, true},
        {"the recipe id", [](Entry& e) { e.recipeID = "daily"; }, true},
        {"an alias", [](Entry& e) { e.aliases.append("standup"); }, false},
        {"the group", [](Entry& e) { e.group = "Agile"; }, false},
    };
    for (const auto& c : cases) {
        Entry changed = dailyScrum;
        c.apply(changed);
        EXPECT_EQ(changed.guidanceRevision() != dailyScrum.guidanceRevision(), c.changesRevision) << c.change;
    }
}

TEST(PreparationPurposeCatalog, DerivesOneRecipePerGuidedPurposeFromTheGeneralRecipe)
{
    const auto& library = AdaptiveRecipeLibrary::load();
    ASSERT_TRUE(library);
    MeetingRecipe general = library->front();
    ASSERT_EQ(general.id, "general");
    general.parentRevisions = {QUuid::createUuid()};
    general.feedbackIDs = {QUuid::createUuid()};

    const auto recipes = PreparationPurposeCatalog::additionalRecipes(general);
    ASSERT_EQ(recipes.size(), 12);
    const auto pitch = entryOf(P::pitch);
    const auto& derived = recipes[8];
    EXPECT_EQ(derived.id, "pitch");
    EXPECT_EQ(derived.parentBuiltInID, "pitch");
    EXPECT_EQ(derived.name, "Idea or proposal pitch");
    EXPECT_EQ(derived.purpose, P::pitch);
    EXPECT_EQ(derived.revisionID, *pitch.guidanceRevision());
    EXPECT_EQ(derived.intent, pitch.guidance->aim);
    EXPECT_EQ(derived.questions, pitch.guidance->questions);
    EXPECT_EQ(derived.focusTopics,
              QStringList({"Idea or proposal pitch", "Evidence and uncertainty", "Explicitly accepted follow-through"}));
    EXPECT_EQ(derived.customInstructions,
              "Clarify the audience's feedback and whether the specific ask was accepted. Distinguish interest and "
              "feedback from approval, investment or an accepted commitment.");
    EXPECT_EQ(derived.author, "built_in");
    EXPECT_EQ(derived.reason, "Built-in purpose guidance");
    EXPECT_TRUE(derived.parentRevisions.empty());
    EXPECT_TRUE(derived.feedbackIDs.empty());
    EXPECT_EQ(derived.sectionOrder, general.sectionOrder);
    EXPECT_EQ(derived.lengthPreset, general.lengthPreset);
    EXPECT_EQ(derived.questionStyle, general.questionStyle);
    EXPECT_EQ(derived.retrievalPriorities, general.retrievalPriorities);
    for (const auto& recipe : recipes)
        EXPECT_TRUE(recipe.validated()) << recipe.id.toStdString();
}

TEST(PreparationPurposeCatalog, TheLibraryTakesTheGuidedRecipesFromTheCatalogueOnly)
{
    const auto& library = AdaptiveRecipeLibrary::load();
    ASSERT_TRUE(library);
    ASSERT_EQ(library->size(), 23);
    const auto derived = PreparationPurposeCatalog::additionalRecipes(library->front());
    // The shipped file holds the other eleven; the catalogue's follow them.
    EXPECT_TRUE(std::equal(derived.begin(), derived.end(), library->end() - 12));
}
