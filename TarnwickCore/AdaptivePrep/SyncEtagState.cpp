/*
 * Writes the map of file names to ETags as canonical JSON bytes and reads it back, turning a
 * decode error into an empty map instead of a failure.
 */
#include "AdaptivePrep/SyncEtagState.h"

#include "AdaptivePrep/PromptPlaceholders.h"

namespace tarnwick::SyncEtagStates {

QByteArray encode(const SyncEtagState& state)
{
    // Text only, so it always serialises.
    return QByteArray::fromStdString(PromptCompiler::canonical(state).value());
}

SyncEtagState decode(QByteArrayView bytes)
{
    auto decoded = json::decode<SyncEtagState>(std::string_view(bytes.data(), std::size_t(bytes.size())));
    if (!decoded)
        return {};
    return std::move(*decoded);
}

} // namespace tarnwick::SyncEtagStates
