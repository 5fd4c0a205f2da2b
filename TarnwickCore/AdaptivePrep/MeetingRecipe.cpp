/*
 * Validates, forks and serialises meeting recipes, and assembles the built-in library. The `load`
 * without arguments reads the bundled resource once and hands its bytes to the other `load`, which
 * decodes them, adds the recipes derived from "general", and checks the ids and every recipe.
 * `ids` serves both as the list the library must match exactly and as the set of parents
 * `validated` accepts, so the resource, the catalogue and that list have to change together.
 */
#include "AdaptivePrep/MeetingRecipe.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "AdaptivePrep/PromptPlaceholders.h"
#include "DomainModel/CoreResources.h"

#include <QFile>

namespace tarnwick {

namespace {

// Limits are in UTF-8 bytes, not in QString units: "é" is one unit but two bytes.
qsizetype utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}

// Both ends are inclusive, and a minimum of 1 refuses empty text. With a maximum of 160, 80 "é"
// pass and 81 fail.
bool withinBytes(const QString& text, qsizetype minimum, qsizetype maximum)
{
    const auto bytes = utf8Bytes(text);
    return bytes >= minimum && bytes <= maximum;
}

} // namespace

// Built on first use and kept, so the returned reference stays valid. `validated` compares these
// names as a set; their order here does not bind a recipe.
const QStringList& MeetingRecipe::sections()
{
    static const QStringList names{QStringLiteral("summary"), QStringLiteral("followups"), QStringLiteral("context"),
                                   QStringLiteral("questions"), QStringLiteral("sources"), QStringLiteral("limitations")};
    return names;
}

// Stops at the first rule broken and otherwise returns an unchanged copy. Each failure is
// `invalidRecipe`, except that a placeholder failure passes on its own error.
Result<MeetingRecipe, AdaptiveError> MeetingRecipe::validated() const
{
    const Failure invalid{AdaptiveError::invalidRecipe};
    if (!withinBytes(name, 1, 160))
        return invalid;
    // The intent and the custom instructions have no lower limit, so either may be empty.
    if (utf8Bytes(intent) > 2000)
        return invalid;
    if (utf8Bytes(customInstructions) > 8000)
        return invalid;
    if (focusTopics.size() > 12)
        return invalid;
    if (questions.size() < 3 || questions.size() > 10)
        return invalid;
    for (const auto& question : questions) {
        if (!withinBytes(question, 1, 600))
            return invalid;
    }
    for (const auto& topic : focusTopics) {
        if (!withinBytes(topic, 1, 160))
            return invalid;
    }
    const QSet<QString> order(sectionOrder.begin(), sectionOrder.end());
    // The set comparison ignores order and repeats, so the size is checked too: seven entries with
    // "summary" twice form the right set but are refused. Together the tests demand each section
    // exactly once. The 6 has to follow the length of `sections`.
    if (order != QSet<QString>(sections().begin(), sections().end()) || sectionOrder.size() != 6)
        return invalid;
    static const QStringList styles{QStringLiteral("coaching"), QStringLiteral("direct"), QStringLiteral("mixed")};
    if (!styles.contains(questionStyle))
        return invalid;
    // The parent must be a built-in recipe even when the recipe itself is a custom one.
    if (!AdaptiveRecipeLibrary::ids().contains(parentBuiltInID))
        return invalid;
    // A recipe's own id is either a built-in one or the text of a UUID.
    if (!AdaptiveRecipeLibrary::ids().contains(id) && !isUuidText(id))
        return invalid;
    if (auto placeholders = PromptCompiler::validatePlaceholders(customInstructions); !placeholders)
        return Failure{placeholders.error()};
    return *this;
}

// The copy keeps its `id`, so it is a new revision of the same recipe, not a new recipe. It is not
// validated here.
MeetingRecipe MeetingRecipe::fork(const QString& newReason, const QString& newAuthor) const
{
    MeetingRecipe copy = *this;
    // This is the source's revision. Only the direct parent is recorded, replacing the list the
    // copy took over; earlier ancestors are reached through that parent.
    copy.parentRevisions = {revisionID};
    copy.revisionID = QUuid::createUuid();
    copy.reason = newReason;
    copy.author = newAuthor;
    return copy;
}

namespace json {

Value Codec<MeetingRecipe>::encode(const MeetingRecipe& r)
{
    return ObjectWriter()
        .field("id", r.id)
        .field("name", r.name)
        .field("parentBuiltInID", r.parentBuiltInID)
        .field("revisionID", r.revisionID)
        .field("purpose", r.purpose)
        .field("intent", r.intent)
        .field("focusTopics", r.focusTopics)
        .field("questions", r.questions)
        .field("customInstructions", r.customInstructions)
        .field("sectionOrder", r.sectionOrder)
        .field("lengthPreset", r.lengthPreset)
        .field("questionStyle", r.questionStyle)
        .field("learningMode", r.learningMode)
        .field("lockedFields", r.lockedFields)
        .field("retrievalPriorities", r.retrievalPriorities)
        .field("author", r.author)
        .field("parentRevisions", r.parentRevisions)
        .field("reason", r.reason)
        .field("feedbackIDs", r.feedbackIDs)
        .take();
}

MeetingRecipe Codec<MeetingRecipe>::decode(const Node& n)
{
    // Every key is read as required, lists that may be empty included. The recipe rules are not
    // applied here; `load` runs `validated` after decoding.
    return MeetingRecipe{
        .id = n.required<QString>("id"),
        .name = n.required<QString>("name"),
        .parentBuiltInID = n.required<QString>("parentBuiltInID"),
        .revisionID = n.required<QUuid>("revisionID"),
        .purpose = n.required<PrepPurpose>("purpose"),
        .intent = n.required<QString>("intent"),
        .focusTopics = n.required<QStringList>("focusTopics"),
        .questions = n.required<QStringList>("questions"),
        .customInstructions = n.required<QString>("customInstructions"),
        .sectionOrder = n.required<QStringList>("sectionOrder"),
        .lengthPreset = n.required<PrepLength>("lengthPreset"),
        .questionStyle = n.required<QString>("questionStyle"),
        .learningMode = n.required<PrepLearning>("learningMode"),
        .lockedFields = n.required<QStringList>("lockedFields"),
        .retrievalPriorities = n.required<QStringList>("retrievalPriorities"),
        .author = n.required<QString>("author"),
        .parentRevisions = n.required<std::vector<QUuid>>("parentRevisions"),
        .reason = n.required<QString>("reason"),
        .feedbackIDs = n.required<std::vector<QUuid>>("feedbackIDs"),
    };
}

} // namespace json

namespace AdaptiveRecipeLibrary {

const QSet<QString>& ids()
{
    // Joins the catalogue's recipe ids with the fixed ones below, once per process. Being a set,
    // it holds an id named by both only once.
    static const QSet<QString> all = [] {
        QSet<QString> set;
        for (const auto& entry : PreparationPurposeCatalog::entries())
            set.insert(entry.recipeID);
        // A recipe added to the resource needs its id here or in the catalogue; otherwise the
        // comparison in `load` fails and no library is returned at all.
        for (const char* id : {"general", "one-on-one", "direct-report-1on1", "manager-1on1", "peer-1on1", "stakeholder",
                               "project-review", "team-sync", "interview", "decision-review", "retrospective"})
            set.insert(QString::fromLatin1(id));
        return set;
    }();
    return all;
}

// All or nothing: one bad, missing, repeated or unexpected recipe fails the whole library.
Result<std::vector<MeetingRecipe>, RecipeLibraryError> load(const QByteArray& resource)
{
    // 1-2. Decode the resource as an array of recipes.
    auto decoded = json::decode<std::vector<MeetingRecipe>>(std::string_view(resource.constData(), resource.size()));
    if (!decoded)
        return Failure{RecipeLibraryError{decoded.error()}};
    std::vector<MeetingRecipe> recipes = std::move(*decoded);

    // 3. The "general" recipe is what the catalogue's recipes are made from.
    const auto general = std::find_if(recipes.begin(), recipes.end(),
                                      [](const MeetingRecipe& r) { return r.id == QLatin1String("general"); });
    // This has to come before `general` is dereferenced for the derivation below.
    if (general == recipes.end())
        return Failure{RecipeLibraryError{AdaptiveError::invalidRecipe}};

    // 4. Append the catalogue's recipes.
    auto derived = PreparationPurposeCatalog::additionalRecipes(*general);
    // The derived recipes are built in a vector of their own first, because growing `recipes` can
    // move its elements and leave `general` dangling.
    recipes.insert(recipes.end(), std::make_move_iterator(derived.begin()), std::make_move_iterator(derived.end()));

    // 5-6. Exactly the built-in ids, each once.
    QSet<QString> seen;
    for (const auto& recipe : recipes) {
        // Repeats have to be caught here, since the set comparison after the loop cannot see them.
        if (seen.contains(recipe.id))
            return Failure{RecipeLibraryError{AdaptiveError::invalidRecipe}};
        seen.insert(recipe.id);
    }
    // Equality works both ways: it refuses a missing built-in id as well as one that is not on the
    // list.
    if (seen != ids())
        return Failure{RecipeLibraryError{AdaptiveError::invalidRecipe}};

    // 7. Every recipe passes validation, in list order.
    for (const auto& recipe : recipes) {
        // Only success matters here; the copy that `validated` returns is dropped.
        if (auto valid = recipe.validated(); !valid)
            return Failure{RecipeLibraryError{valid.error()}};
    }
    return recipes;
}

const Result<std::vector<MeetingRecipe>, RecipeLibraryError>& load()
{
    // The static is initialised once, even with several threads calling. A failure is kept as
    // well, so a missing or unreadable resource is not tried again while the process runs.
    static const Result<std::vector<MeetingRecipe>, RecipeLibraryError> library =
        []() -> Result<std::vector<MeetingRecipe>, RecipeLibraryError> {
        const auto url = CoreResources::url(QStringLiteral("built-in-recipes.v2"), QStringLiteral("json"),
                                            QString::fromLatin1(CoreResources::meetingPrepFolder));
        if (!url)
            return Failure{RecipeLibraryError{RecipeResourceError{QStringLiteral("The built-in recipes are missing.")}}};
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return Failure{RecipeLibraryError{RecipeResourceError{file.errorString()}}};
        // The byte array argument selects the other overload, so this does not re-enter the static
        // being initialised.
        return load(file.readAll());
    }();
    return library;
}

} // namespace AdaptiveRecipeLibrary

} // namespace tarnwick
