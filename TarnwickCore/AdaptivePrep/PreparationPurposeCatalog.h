#pragma once

#include "AdaptivePrep/PrepVocabulary.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

struct MeetingRecipe;

// What the purpose catalogue tells the adaptive model about a purpose. The
// catalogue's titles and participation guidance arrive with the brief model;
// until then no entry carries guidance, so no recipe is derived from it.
struct PurposeCatalogEntry {
    PrepPurpose purpose;
    QStringList aliases; // lower case, in matching order
    QString recipeID;
};

namespace PreparationPurposeCatalog {

// The fifteen entries, always in this order.
const std::vector<PurposeCatalogEntry>& entries();

std::optional<PurposeCatalogEntry> entry(PrepPurpose purpose);

// One recipe per entry with purpose guidance, derived from the built-in
// "general" recipe; not validated here.
std::vector<MeetingRecipe> additionalRecipes(const MeetingRecipe& general);

} // namespace PreparationPurposeCatalog

} // namespace tarnwick
