#pragma once

#include "Support/Enum.h"

#include <QString>

#include <optional>
#include <string_view>

namespace tarnwick {

// What the troubleshooting notice tells the user when the on-device model
// cannot answer. The cases are listed in the order a failure message is
// searched for their codes.
enum class OnDeviceRecovery { modelNotReady, disabled, unsupported, systemUpdate, unavailable };

// One case with its texts. `raw` is the machine code that a failed on-device
// run records and that failure messages carry, so it never changes.
struct OnDeviceRecoveryEntry {
    OnDeviceRecovery value;
    std::string_view raw;
    std::string_view title;
    std::string_view guidance;
    std::string_view detail; // the longer explanation under the notice
    bool offersSettings;     // false: the notice hides its "Open Settings" button
    bool offersRecheck;      // false: retrying cannot help, so no check-again button
};

template <>
struct EnumTraits<OnDeviceRecovery> {
    using E = OnDeviceRecovery;
    static constexpr std::array entries{
        OnDeviceRecoveryEntry{E::modelNotReady, "APPLE_MODEL_NOT_READY", "On-device AI isn’t ready yet",
                              "Your computer may still be downloading or setting up its model.",
                              "Open the system settings and check On-device AI. If a download is in progress, keep your computer connected to "
                              "Wi-Fi and power, then check again. Pellmoor cannot show the download’s progress or completion time.",
                              true, true},
        OnDeviceRecoveryEntry{E::disabled, "APPLE_DISABLED", "On-device AI is turned off",
                              "Check On-device AI in the system settings to enable it.",
                              "Open the system settings and find On-device AI. Enable it if the option is available, then allow any required "
                              "models to download before checking again.",
                              true, true},
        // What this computer always answers: its guidance and detail are the
        // command-line assistants' installation (`OnDeviceRecoveries`).
        OnDeviceRecoveryEntry{E::unsupported, "APPLE_UNSUPPORTED", "On-device preparation isn’t supported", "", "", false, false},
        OnDeviceRecoveryEntry{E::systemUpdate, "APPLE_SYSTEM_UPDATE", "On-device preparation needs a newer system",
                              "Update the system on a compatible computer, or use calendar-only prep.",
                              "Pellmoor’s on-device preparation requires a newer system and a computer eligible for On-device AI. Check for "
                              "system updates in the system settings. Calendar-only preparation still works without updating.",
                              true, false},
        OnDeviceRecoveryEntry{E::unavailable, "APPLE_UNAVAILABLE", "On-device AI is unavailable",
                              "The system hasn’t provided a specific cause. Check setup or try again later.",
                              "Check On-device AI in the system settings. If it remains unavailable, use calendar-only preparation or another "
                              "enabled assistant.",
                              true, true},
    };
};

namespace OnDeviceRecoveries {

QString code(OnDeviceRecovery recovery);
QString title(OnDeviceRecovery recovery);
QString guidance(OnDeviceRecovery recovery);
QString detail(OnDeviceRecovery recovery);
bool offersSettings(OnDeviceRecovery recovery);
bool offersRecheck(OnDeviceRecovery recovery);

// The case of a status line, compared whole and exactly; none for the ready
// line and for any other text.
std::optional<OnDeviceRecovery> fromStatusText(const QString& statusText);

// The case a failure message names: by its code in "[CODE · " at the start,
// else by the status line after the first "On device: ". Only the message's
// own part counts; the diagnostics appended after "\nDiagnostics: " never do.
std::optional<OnDeviceRecovery> fromMessage(const QString& message);

} // namespace OnDeviceRecoveries

} // namespace tarnwick
