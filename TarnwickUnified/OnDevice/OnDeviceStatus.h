#pragma once

#include "AssistantRuntimes/OnDeviceLanguageModel.h"

#include <QString>

#include <optional>

namespace tarnwick {

// The status lines of the on-device model, one per availability. The
// recovery notices map these exact texts back to their cases.
namespace OnDeviceStatusText {
inline const QString olderSystem = QStringLiteral("On-device AI requires a newer system");
inline const QString ready = QStringLiteral("On-device AI ready · on-device");
inline const QString notEligible = QStringLiteral("On-device AI is not available on this computer");
inline const QString notEnabled = QStringLiteral("Enable On-device AI in the system settings");
inline const QString notReady = QStringLiteral("On-device AI model is not ready");
// An older wording of `notReady`, still found in stored failure messages.
inline const QString downloadingOrNotReady = QStringLiteral("On-device AI model is downloading or not ready");
inline const QString unavailable = QStringLiteral("On-device AI unavailable");
} // namespace OnDeviceStatusText

// The status line for an availability; read afresh on every call, so a model
// that finished loading shows at the next read.
QString onDeviceAvailabilityStatusText(const LanguageModelAvailability& availability);
QString onDeviceAvailabilityStatusText(const OnDeviceLanguageModel& model);

namespace NativeGenerationOptions {
// The generation options of one request; every absent value lets the model
// choose.
GenerationOptions options(std::optional<SamplingMode> sampling, std::optional<double> temperature,
                          std::optional<int> maximumResponseTokens);
} // namespace NativeGenerationOptions

} // namespace tarnwick
