#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/PrepVocabulary.h"
#include "Support/JsonUuid.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <variant>
#include <vector>

namespace tarnwick {

// How one kind of meeting is prepared. Every change is a new revision with a
// new `revisionID`; all revisions of a recipe share `id`. Decoding never
// validates: whoever reads a recipe from outside runs `validated()`.
// Text bounds are UTF-8 bytes, not characters.
struct MeetingRecipe {
    QString id; // a built-in id, or a UUID text for a custom recipe
    QString name;
    QString parentBuiltInID;
    QUuid revisionID;
    PrepPurpose purpose = PrepPurpose::general;
    QString intent;
    QStringList focusTopics;
    QStringList questions;
    QString customInstructions;
    QStringList sectionOrder;
    PrepLength lengthPreset = PrepLength::standard;
    QString questionStyle; // "coaching", "direct" or "mixed"
    PrepLearning learningMode = PrepLearning::suggest;
    QStringList lockedFields;        // carried unchanged
    QStringList retrievalPriorities; // carried unchanged
    QString author;                  // "built_in" for the shipped recipes
    std::vector<QUuid> parentRevisions;
    QString reason;
    std::vector<QUuid> feedbackIDs;

    bool operator==(const MeetingRecipe&) const = default;

    // "summary", "followups", "context", "questions", "sources", "limitations".
    static const QStringList& sections();

    // The same recipe when every bound holds; the first broken one fails.
    Result<MeetingRecipe, AdaptiveError> validated() const;

    // A new revision made from this one, with only this revision as parent.
    MeetingRecipe fork(const QString& reason, const QString& author) const;
};

inline constexpr auto builtInAuthor = "built_in";

namespace json {
template <>
struct Codec<MeetingRecipe> {
    static Value encode(const MeetingRecipe& recipe);
    static MeetingRecipe decode(const Node& node);
};
} // namespace json

// The shipped resource could not be found or read.
struct RecipeResourceError {
    QString description;
    bool operator==(const RecipeResourceError&) const = default;
};

using RecipeLibraryError = std::variant<AdaptiveError, json::DecodeError, RecipeResourceError>;

namespace AdaptiveRecipeLibrary {

// Every built-in recipe id: the purpose catalogue's and the eleven of the
// library itself, each once.
const QSet<QString>& ids();

// The built-in recipes, read from the core bundle, decoded and validated once
// per process; the resource is part of the program and does not change.
const Result<std::vector<MeetingRecipe>, RecipeLibraryError>& load();

// The same steps over the given resource bytes.
Result<std::vector<MeetingRecipe>, RecipeLibraryError> load(const QByteArray& resource);

} // namespace AdaptiveRecipeLibrary

} // namespace tarnwick
