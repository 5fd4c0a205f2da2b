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

#include "Support/Json.h"

namespace tarnwick::PromptCompiler {

// The canonical JSON of a value: keys sorted, "/" not escaped, every other
// form at its default. Synced payloads and envelopes are written this way.
template <class T>
Result<std::string, json::EncodeError> canonical(const T& value)
{
    return json::encode(value, json::EncodeOptions{.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Plain});
}

} // namespace tarnwick::PromptCompiler
