#pragma once

#include "AdaptivePrep/PrepVocabulary.h"
#include "AdaptivePrep/PurposeGuidance.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

struct MeetingRecipe;

// The purposes the system prepares for in a specific way: fifteen entries,
// twelve of them with guidance. Static data, built once on first use.
namespace PreparationPurposeCatalog {

using Guidance = PurposeGuidance;

struct Entry {
    PrepPurpose purpose;
    QString title;
    QString group; // heading of the purpose's group in pickers
    QString recipeID;
    QStringList aliases; // lower case, in matching order
    std::optional<Guidance> guidance;

    bool operator==(const Entry&) const = default;

    // Changes whenever the guidance's wording, the title or the recipe id
    // changes; the group and the aliases do not enter it. Absent without
    // guidance.
    std::optional<QUuid> guidanceRevision() const;
};

// The fifteen entries, always in this order.
const std::vector<Entry>& entries();

// The purposes of the entries.
const std::set<PrepPurpose>& supported();

std::optional<Entry> entry(PrepPurpose purpose);

// "Automatic" for `unknown`, the entry's title, else "General conversation".
QString title(PrepPurpose purpose);

// One recipe per entry with guidance, in catalogue order, each a copy of the
// built-in "general" recipe carrying the entry's guidance; not validated here.
std::vector<MeetingRecipe> additionalRecipes(const MeetingRecipe& general);

} // namespace PreparationPurposeCatalog

} // namespace tarnwick
