#pragma once

#include "OnDevice/OnDeviceRecovery.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace tarnwick {

// What the diagnostic report says of the machine and the build. Nothing of
// the user's meetings, accounts or credentials.
struct OnDeviceDiagnosticEnvironment {
    QString system;       // the distribution's name and version
    QString architecture; // the processor architecture, "x86_64" say
    std::optional<QString> version;     // absent or empty: a development build
    std::optional<QString> buildNumber; // absent or empty: unknown
    QStringList preferredLanguages;     // the user's interface languages, preferred first
    QLocale locale;                     // formats the time of the check
    QTimeZone zone;                     // the time of the check is shown in it

    // This machine and the user's settings, read now; the build's version and
    // number come from the caller, which knows the build.
    static OnDeviceDiagnosticEnvironment current(std::optional<QString> version, std::optional<QString> buildNumber);

    bool operator==(const OnDeviceDiagnosticEnvironment&) const = default;
};

// One availability check of the on-device model, as the troubleshooting
// sheet shows and copies it.
struct OnDeviceDiagnosticSnapshot {
    bool ready = false;
    QString reason; // the status line at the time of the check
    Instant checked;

    // The notice for the status line; none when it names no known cause.
    std::optional<OnDeviceRecovery> recovery() const;

    // Eleven lines joined by single newlines, no newline at the end.
    QString report(const OnDeviceDiagnosticEnvironment& environment) const;

    bool operator==(const OnDeviceDiagnosticSnapshot&) const = default;
};

} // namespace tarnwick
