#pragma once

#include "AdaptivePrep/MeetingRecipe.h"
#include "DomainModel/CoreResources.h"
#include "PreparationContract/PrepContract.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// The packaged resource check: the resources a build ships are present and
// sound, without calling any model.
namespace tarnwick::PackagedResourceCheck {

inline constexpr auto passLine = "PASS packaged fonts, native icons and all brief prompt families (no model calls)";
inline constexpr auto failLine = "FAIL packaged resources";

enum class Verdict { pass, fail };

// A build without its own OAuth client passes; one with a client must read
// it, and a shipped client never carries tokens.
bool googleClientPasses(const ResourceBundle& bundle);

// The packaged local preparation templates are exactly these many.
inline constexpr std::size_t templateCount = 10;

// The brief prompt families, in the order they are checked.
inline constexpr const char* promptFamilies[] = {"cli", "native", "calendar_only"};

// The house rules are in the bundle's "BriefPrompts", and beside them one
// file per family for every meeting type; existence is all that is tested.
bool briefPromptsPass(const ResourceBundle& bundle);

// The built-in recipes load, and their ids are exactly the expected ones,
// each once.
bool recipesPass(const Result<std::vector<MeetingRecipe>, RecipeLibraryError>& loaded);

using ContractResourceLoader = std::function<Result<QByteArray, PrepContract::ResourceError>(const QString&, const QString&)>;

// The preparation contract's files load: the answer schema, the agents'
// instructions, the purpose classifier's instructions and the synthetic
// preparation's brief.
bool contractPasses(const ContractResourceLoader& load = PrepContract::resource);

// The steps in order; the first that fails decides.
Verdict run(const ResourceBundle& bundle = CoreResources::bundle());

} // namespace tarnwick::PackagedResourceCheck
