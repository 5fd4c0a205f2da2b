#include "AdaptivePrep/RecipeFile.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/Text.h"

namespace tarnwick::RecipeFile {

std::optional<QByteArray> encode(const MeetingRecipe& recipe)
{
    const auto text = PromptCompiler::canonical(recipe);
    if (!text)
        return std::nullopt;
    return QByteArray::fromStdString(*text);
}

std::optional<MeetingRecipe> imported(QByteArrayView file)
{
    if (file.size() > maximumBytes)
        return std::nullopt;
    // The codec requires each key with its type and ignores any other key.
    auto decoded = json::decode<MeetingRecipe>(std::string_view(file.data(), std::size_t(file.size())));
    if (!decoded)
        return std::nullopt;
    auto valid = decoded->validated();
    if (!valid)
        return std::nullopt;
    // A file may come from anyone: it never takes the place of a recipe the
    // workspace has, and it cannot switch learning on by itself.
    MeetingRecipe recipe = std::move(*valid);
    recipe.id = uuidText(QUuid::createUuid());
    recipe.revisionID = QUuid::createUuid();
    recipe.author = QStringLiteral("imported");
    recipe.learningMode = PrepLearning::off;
    return recipe;
}

QString exportConfirmation(const MeetingRecipe& recipe)
{
    return QStringLiteral("Includes custom text: ") + Text::graphemePrefix(recipe.customInstructions, 250)
        + QStringLiteral(". History, participant mappings and runtime configuration are excluded.");
}

} // namespace tarnwick::RecipeFile
