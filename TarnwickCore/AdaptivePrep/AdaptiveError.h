#pragma once

namespace tarnwick {

// The one failure of adaptive preparation. It carries no text: each view that
// reports one words its own sentence for the operation that failed.
enum class AdaptiveError {
    invalidRecipe, // a recipe, the built-in library, a preference change or a proposal breaks a bound
    invalidRule,   // a rule or one of its conditions is not valid
    placeholder,   // unknown or unbalanced double-brace placeholder
    budget,        // a size or count limit is exceeded
    scope,         // does not fit the workspace, scope or format it is applied to
    storage,
    locked,
    corrupt,
    conflict, // a revision that already exists is saved again
    stale,    // the data the caller started from changed meanwhile, or another epoch
    provisioning,
    accountChanged,
};

} // namespace tarnwick
