/*
 * Holds the table of purposes that have their own title, aliases and, for some, guidance, and
 * derives the rest from it. entries() builds the table once, taking guidance from PurposeGuidance;
 * supported(), entry() and title() read that same table, so they cannot disagree with it.
 * additionalRecipes() turns the guided entries into built-in recipes, whose revision ids come from
 * guidanceRevision() and so follow the wording.
 */
#include "AdaptivePrep/PreparationPurposeCatalog.h"

#include "AdaptivePrep/MeetingRecipe.h"
#include "Support/Digest.h"

namespace tarnwick::PreparationPurposeCatalog {

namespace {

// Guidance is looked up by purpose rather than passed in, so an entry gains or loses it by a
// change in PurposeGuidance.cpp alone. Decision review, one-to-one and retrospective currently
// find none.
Entry makeEntry(PrepPurpose purpose, const char* title, const char* group, const char* recipeID, QStringList aliases)
{
    return Entry{
        .purpose = purpose,
        .title = QString::fromUtf8(title),
        .group = QString::fromUtf8(group),
        .recipeID = QString::fromUtf8(recipeID),
        .aliases = std::move(aliases),
        .guidance = Guidance::builtIn(purpose),
    };
}

} // namespace

const std::vector<Entry>& entries()
{
    using P = PrepPurpose;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Initialization of a function-local static is thread-safe.
    static const std::vector<Entry> table{
        makeEntry(P::decision_review, "Decision discussion", "Conversation", "decision-review",
                  {"decision", "approval", "go/no-go", "go no go"}),
        makeEntry(P::one_on_one, "One-to-one", "Conversation", "one-on-one", {"1:1", "1on1", "one-on-one", "one on one"}),
        makeEntry(P::retrospective, "Retrospective", "Learning", "retrospective", {"retro", "retrospective"}),
        makeEntry(P::daily_scrum, "Daily Scrum", "Scrum", "daily-scrum", {"daily scrum"}),
        makeEntry(P::sprint_planning, "Sprint Planning", "Scrum", "sprint-planning", {"sprint planning"}),
        makeEntry(P::sprint_review, "Sprint Review", "Scrum", "sprint-review", {"sprint review"}),
        makeEntry(P::backlog_refinement, "Backlog refinement", "Scrum", "backlog-refinement",
                  {"backlog refinement", "backlog grooming"}),
        makeEntry(P::flow_review, "Kanban flow review", "Kanban", "flow-review",
                  {"kanban flow review", "kanban daily", "kanban standup", "kanban stand-up"}),
        makeEntry(P::replenishment, "Kanban replenishment", "Kanban", "replenishment",
                  {"kanban replenishment", "replenishment meeting", "replenishment planning"}),
        makeEntry(P::delivery_planning, "Kanban delivery planning", "Kanban", "delivery-planning",
                  {"kanban delivery planning", "delivery planning"}),
        makeEntry(P::sales_conversation, "Sales conversation / discovery", "Customer conversations",
                  "sales-conversation",
                  {"sales call", "sales conversation", "sales discovery", "discovery call", "customer discovery"}),
        makeEntry(P::pitch, "Idea or proposal pitch", "Customer conversations", "pitch",
                  {"idea pitch", "investor pitch", "project pitch", "sales pitch", "pitch meeting",
                   "pitch presentation"}),
        makeEntry(P::product_demo, "Product / software demonstration", "Customer conversations", "product-demo",
                  {"product demo", "software demo", "customer demo", "sales demo", "technical demo",
                   "product demonstration", "software demonstration"}),
        makeEntry(P::presentation, "Presentation", "Knowledge sharing", "presentation", {"presentation"}),
        makeEntry(P::office_hours, "Office hours", "Knowledge sharing", "office-hours", {"office hours", "office-hours"}),
    };
    return table;
}

const std::set<PrepPurpose>& supported()
{
    static const std::set<PrepPurpose> purposes = [] {
        std::set<PrepPurpose> set;
        for (const auto& e : entries())
            set.insert(e.purpose);
        return set;
    }();
    return purposes;
}

std::optional<Entry> entry(PrepPurpose purpose)
{
    for (const auto& e : entries()) {
        // Returns a copy of the entry, guidance included, so callers may change it without
        // touching the table.
        if (e.purpose == purpose)
            return e;
    }
    return std::nullopt;
}

QString title(PrepPurpose purpose)
{
    // Tested first because unknown has no entry and would otherwise fall through to "General
    // conversation", as interview or project_review do.
    if (purpose == PrepPurpose::unknown)
        return QStringLiteral("Automatic");
    if (const auto e = entry(purpose))
        return e->title;
    return QStringLiteral("General conversation");
}

// Builds one text from the guidance and derives the id from it, so unchanged wording keeps its id
// from run to run. The order of the parts is part of the result: reordering them would give the
// guided entries new revisions even with the same wording.
std::optional<QUuid> Entry::guidanceRevision() const
{
    if (!guidance)
        return std::nullopt;
    // 1. Identity, the fixed texts, the composed aims of every participation,
    // then each question list behind its name and length.
    QStringList parts{rawText(purpose), title, recipeID, guidance->aim, guidance->close, guidance->guardrails};
    // The preparation steps and closing sentences enter through these composed aims, not as parts
    // of their own. A change to the step numbering or to a closing constant therefore changes the
    // revisions too.
    for (const auto participation :
         {Participation::unknown, Participation::listener, Participation::contributor, Participation::owner})
        parts.append(guidance->content(participation).aim);
    const std::pair<const char*, const QStringList*> lists[] = {
        {"questions", &guidance->questions},
        {"listener", &guidance->listener},
        {"contributor", &guidance->contributor},
        {"owner", &guidance->owner},
    };
    for (const auto& [name, questions] : lists) {
        parts.append(QString::fromLatin1(name));
        // The size fixes where a list ends: a listener list of two questions adds "listener", "2"
        // and then the two texts.
        parts.append(QString::number(questions->size()));
        parts.append(*questions);
    }
    // 2-3. NUL between items, so no text can pass for its neighbour.
    return contentIdentifier(QStringLiteral("purpose-catalog-guidance-v1:") + parts.join(QChar(u'\0')));
}

std::vector<MeetingRecipe> additionalRecipes(const MeetingRecipe& general)
{
    std::vector<MeetingRecipe> recipes;
    for (const auto& e : entries()) {
        // Also what makes the dereference of guidanceRevision() below valid, since that is empty
        // exactly when guidance is.
        if (!e.guidance)
            continue;
        // Fields not overwritten below keep the general recipe's values, so a change to that
        // recipe carries over to these.
        MeetingRecipe recipe = general;
        recipe.id = e.recipeID;
        recipe.parentBuiltInID = e.recipeID;
        recipe.name = e.title;
        recipe.purpose = e.purpose;
        recipe.revisionID = *e.guidanceRevision();
        // The plain aim, without the numbered steps or closing sentence that content() adds for a
        // participation.
        recipe.intent = e.guidance->aim;
        recipe.questions = e.guidance->questions;
        recipe.focusTopics = {e.title, QStringLiteral("Evidence and uncertainty"),
                              QStringLiteral("Explicitly accepted follow-through")};
        recipe.customInstructions = e.guidance->close + QLatin1Char(' ') + e.guidance->guardrails;
        // This author is what makes PrepSyncProjection::recipe withhold the recipe from sync.
        recipe.author = QString::fromLatin1(builtInAuthor);
        recipe.reason = QStringLiteral("Built-in purpose guidance");
        // The general recipe's ancestry and feedback belong to another recipe and must not be
        // inherited with the copy.
        recipe.parentRevisions.clear();
        recipe.feedbackIDs.clear();
        recipes.push_back(std::move(recipe));
    }
    return recipes;
}

} // namespace tarnwick::PreparationPurposeCatalog
