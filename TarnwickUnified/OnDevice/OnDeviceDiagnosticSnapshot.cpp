/*
 * Writes the plain-text report of one availability check. The cause is not stored: report derives
 * it once from the status text and gives it to both the model line and the reason line. Missing
 * texts become fixed words, so the number of lines stays the same for any input.
 */
#include "OnDevice/OnDeviceDiagnosticSnapshot.h"

#include "AssistantRuntimes/OnDeviceLanguageModel.h"
#include "Support/DateTimeText.h"

#include <QSysInfo>

namespace tarnwick {

namespace {

// Absent and empty count alike: no version with the build number "42" reads "Development (42)" in
// the report.
QString presentOr(const std::optional<QString>& text, const QString& fallback)
{
    return text && !text->isEmpty() ? *text : fallback;
}

QString unavailableBecause(LanguageModelUnavailability reason)
{
    return QStringLiteral("unavailable(") + rawText(reason) + QLatin1Char(')');
}

QString modelLine(bool ready, std::optional<OnDeviceRecovery> recovery)
{
    if (ready)
        return QStringLiteral("available");
    if (!recovery)
        return QStringLiteral("unavailable(unknown reason)");
    // There is no default label, so a compiler can warn when a new cause is left out.
    // `unavailable` leaves the switch and gets the same text as a missing cause.
    switch (*recovery) {
    case OnDeviceRecovery::modelNotReady: return unavailableBecause(LanguageModelUnavailability::modelNotReady);
    case OnDeviceRecovery::disabled: return unavailableBecause(LanguageModelUnavailability::intelligenceNotEnabled);
    case OnDeviceRecovery::unsupported: return unavailableBecause(LanguageModelUnavailability::deviceNotEligible);
    case OnDeviceRecovery::systemUpdate: return QStringLiteral("On-device model requires a newer system");
    case OnDeviceRecovery::unavailable: break;
    }
    return QStringLiteral("unavailable(unknown reason)");
}

// The cause is tested first here, while modelLine tests `ready` first. Without a cause, a ready
// model gives AVAILABLE and any other the code of `unavailable`.
QString reasonLine(bool ready, std::optional<OnDeviceRecovery> recovery)
{
    if (recovery)
        return OnDeviceRecoveries::code(*recovery);
    return ready ? QStringLiteral("AVAILABLE") : OnDeviceRecoveries::code(OnDeviceRecovery::unavailable);
}

} // namespace

OnDeviceDiagnosticEnvironment OnDeviceDiagnosticEnvironment::current(std::optional<QString> version, std::optional<QString> buildNumber)
{
    const QLocale locale;
    return {
        .system = QSysInfo::prettyProductName(),
        .architecture = QSysInfo::currentCpuArchitecture(),
        .version = std::move(version),
        .buildNumber = std::move(buildNumber),
        .preferredLanguages = locale.uiLanguages(),
        .locale = locale,
        .zone = QTimeZone::systemTimeZone(),
    };
}

// Works from the wording of the status line, so that text and fromStatusText must stay in step; an
// unrecognised wording gives no cause.
std::optional<OnDeviceRecovery> OnDeviceDiagnosticSnapshot::recovery() const
{
    return OnDeviceRecoveries::fromStatusText(reason);
}

QString OnDeviceDiagnosticSnapshot::report(const OnDeviceDiagnosticEnvironment& environment) const
{
    const std::optional<OnDeviceRecovery> cause = recovery();
    // value(0) yields an empty string for an empty list, where at(0) would be out of range; the
    // empty string is shown as "Unknown".
    const QString language = environment.preferredLanguages.value(0);
    const QStringList lines{
        QStringLiteral("Model: ") + (ready ? QStringLiteral("Ready") : QStringLiteral("Unavailable")),
        QStringLiteral("On-device model: ") + modelLine(ready, cause),
        QStringLiteral("System reason: ") + reasonLine(ready, cause),
        QStringLiteral("Checked: ") + DateTimeText::abbreviatedDateStandardTime(checked, environment.zone, environment.locale),
        QStringLiteral("System: ") + environment.system,
        QStringLiteral("Architecture: ") + environment.architecture,
        QStringLiteral("Pellmoor: ") + presentOr(environment.version, QStringLiteral("Development")) + QStringLiteral(" (")
            + presentOr(environment.buildNumber, QStringLiteral("unknown")) + QLatin1Char(')'),
        QStringLiteral("Preferred language: ") + (language.isEmpty() ? QStringLiteral("Unknown") : language),
        QStringLiteral("Model language / download progress: not exposed to Pellmoor"),
        QStringLiteral("Availability check only; generation was not tested."),
        QStringLiteral("No meeting content, prompts, account identities or credentials included."),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace tarnwick
