/*
 * Supplies the texts and button choices for a failed on-device run, and finds the case again from
 * stored text. The lookups read the EnumTraits rows, except that the unsupported case builds its
 * guidance and detail from AssistantSetupSteps. In the other direction fromMessage tries the codes
 * first and passes the rest to fromStatusText, so a message without a code can still be recognised
 * by its status line. Nothing here keeps state.
 */
#include "OnDevice/OnDeviceRecovery.h"

#include "MeetingBriefs/AssistantSetupSteps.h"
#include "OnDevice/OnDeviceStatus.h"

namespace tarnwick::OnDeviceRecoveries {

namespace {

// Searches the rows one by one; the reference returned points into the static table and stays
// valid. Each enumerator needs a row, since a value without one runs into Q_UNREACHABLE.
const OnDeviceRecoveryEntry& entry(OnDeviceRecovery recovery)
{
    for (const auto& row : EnumTraits<OnDeviceRecovery>::entries) {
        if (row.value == recovery)
            return row;
    }
    Q_UNREACHABLE();
}

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

} // namespace

QString code(OnDeviceRecovery recovery) { return rawText(recovery); }
QString title(OnDeviceRecovery recovery) { return enumTitle(recovery); }
// No on-device model exists here; preparation needs a command-line assistant.
QString guidance(OnDeviceRecovery recovery)
{
    // This row's guidance is empty in the table, so the case has to be answered before the table
    // is read.
    if (recovery == OnDeviceRecovery::unsupported)
        return AssistantSetupSteps::installEither();
    return text(entry(recovery).guidance);
}

QString detail(OnDeviceRecovery recovery)
{
    if (recovery == OnDeviceRecovery::unsupported)
        return QStringLiteral("This computer has no on-device AI model. Meeting preparation uses the Claude or Codex command-line "
                              "assistant: ")
            + AssistantSetupSteps::installEither() + QStringLiteral(" Calendar-only preparation works without either.");
    return text(entry(recovery).detail);
}
bool offersSettings(OnDeviceRecovery recovery) { return entry(recovery).offersSettings; }
bool offersRecheck(OnDeviceRecovery recovery) { return entry(recovery).offersRecheck; }

std::optional<OnDeviceRecovery> fromStatusText(const QString& statusText)
{
    namespace Status = OnDeviceStatusText;
    if (statusText == Status::downloadingOrNotReady || statusText == Status::notReady)
        return OnDeviceRecovery::modelNotReady;
    if (statusText == Status::notEnabled)
        return OnDeviceRecovery::disabled;
    if (statusText == Status::notEligible)
        return OnDeviceRecovery::unsupported;
    if (statusText == Status::olderSystem)
        return OnDeviceRecovery::systemUpdate;
    if (statusText == Status::unavailable)
        return OnDeviceRecovery::unavailable;
    return std::nullopt;
}

std::optional<OnDeviceRecovery> fromMessage(const QString& message)
{
    // 1. The message's own part, before the diagnostics.
    const qsizetype diagnostics = message.indexOf(QStringLiteral("\nDiagnostics: "));
    const QString own = diagnostics < 0 ? message : message.left(diagnostics);

    // 2. A code in brackets, in declaration order.
    for (const auto& row : EnumTraits<OnDeviceRecovery>::entries) {
        // For `disabled` the prefix tested is "[APPLE_DISABLED · ". The separator belongs to the
        // test, so a longer code that merely begins with the same letters does not match.
        if (own.startsWith(QLatin1Char('[') + text(row.raw) + QStringLiteral(" · ")))
            return row.value;
    }

    // 3. The status line after the first "On device: ".
    const QString marker = QStringLiteral("On device: ");
    const qsizetype at = own.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    // Takes everything up to the end of the message's own part: "On device: On-device AI model is
    // not ready" gives modelNotReady, while one more word or line after it gives none.
    return fromStatusText(own.mid(at + marker.size()));
}

} // namespace tarnwick::OnDeviceRecoveries
