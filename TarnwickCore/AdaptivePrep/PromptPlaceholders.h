#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

namespace tarnwick::PromptCompiler {

// The eight names a prompt text may use inside "{{" and "}}".
const QStringList& variables();

// Fails with `placeholder` when a "{{…}}" names anything but one of
// `variables()` (exactly, no trimming) or when a lone "{{" or "}}" is left.
Result<void, AdaptiveError> validatePlaceholders(const QString& text);

} // namespace tarnwick::PromptCompiler
