#pragma once

#include "AdaptivePrep/MeetingRecipe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarnwick {

// One meeting recipe as a file the user keeps or shares: the recipe's own
// fields and nothing else, as canonical JSON.
namespace RecipeFile {

inline const QString suggestedName = QStringLiteral("Meeting recipe.json");
// The largest file an import reads.
constexpr qsizetype maximumBytes = 32768;

// The canonical JSON of `recipe`: keys sorted, no indentation; none when
// it cannot be encoded.
std::optional<QByteArray> encode(const MeetingRecipe& recipe);

// The recipe a file holds, made an unsaved draft: every key present with
// its type, every bound of a recipe kept, then a new id and revision, the
// author "imported" and learning off. None for anything else, including a
// file longer than `maximumBytes`.
std::optional<MeetingRecipe> imported(QByteArrayView file);

// The export confirmation's informative text, naming the first 250
// user-perceived characters of the custom instructions.
QString exportConfirmation(const MeetingRecipe& recipe);

} // namespace RecipeFile

} // namespace tarnwick
