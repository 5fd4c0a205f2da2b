/*
 * Words the on-device model's availability as a status line and gathers one request's settings
 * into a GenerationOptions. The overload that takes a model asks it for its availability and
 * passes that on, so both overloads give the same text.
 */
#include "OnDevice/OnDeviceStatus.h"

namespace tarnwick {

QString onDeviceAvailabilityStatusText(const LanguageModelAvailability& availability)
{
    // No reason for being unavailable means ready; the dereference below depends on this check.
    if (!availability.unavailable)
        return OnDeviceStatusText::ready;
    switch (*availability.unavailable) {
    case LanguageModelUnavailability::systemTooOld: return OnDeviceStatusText::olderSystem;
    case LanguageModelUnavailability::deviceNotEligible: return OnDeviceStatusText::notEligible;
    case LanguageModelUnavailability::intelligenceNotEnabled: return OnDeviceStatusText::notEnabled;
    case LanguageModelUnavailability::modelNotReady: return OnDeviceStatusText::notReady;
    // Leaves the switch for the general line. Without a default label the compiler can warn about
    // a new reason that has no case.
    case LanguageModelUnavailability::other: break;
    }
    return OnDeviceStatusText::unavailable;
}

QString onDeviceAvailabilityStatusText(const OnDeviceLanguageModel& model)
{
    return onDeviceAvailabilityStatusText(model.availability());
}

namespace NativeGenerationOptions {

GenerationOptions options(std::optional<SamplingMode> sampling, std::optional<double> temperature,
                          std::optional<int> maximumResponseTokens)
{
    return {.sampling = sampling, .temperature = temperature, .maximumResponseTokens = maximumResponseTokens};
}

} // namespace NativeGenerationOptions

} // namespace tarnwick
