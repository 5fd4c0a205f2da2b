/*
 * Turns what is known about the command-line writers into short sentences for the settings pages.
 * lastCheck() builds its text from the same reason() that explains a single writer, so the two
 * wordings agree, while the install commands are passed through from AssistantSetupSteps.
 */
#include "SettingsViews/AssistantWayForward.h"

#include "BriefViews/BriefDiagnosticParts.h"
#include "Briefs/BriefFeature.h"
#include "MeetingBriefs/AssistantSetupSteps.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "Support/DateTimeText.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace tarnwick::AssistantWayForward {

std::optional<QString> installCommand(BriefWriter writer) { return AssistantSetupSteps::installCommand(writer); }

QString installBoth() { return AssistantSetupSteps::installEither(); }

QString reason(BriefWriter writer, const BriefReadiness& record)
{
    if (record.ready)
        return QString();
    // The record is matched by its text, so its reason must equal what message() yields for a
    // missing executable. A writer without an install command falls through to the readable
    // summary.
    if (record.reason == message(AgentPrepFailure::missingExecutable)) {
        if (const std::optional<QString> command = installCommand(writer))
            return QStringLiteral("Not installed. Install it with \u201c") + *command + QStringLiteral("\u201d, then Check availability.");
    }
    return readableParts(record.reason).summary;
}

QString lastCheck(const BriefFeature& feature, const QTimeZone& zone, DateTimeText::ShortTimeFormat& clock)
{
    constexpr std::array agents{BriefWriter::claude, BriefWriter::codex};
    const auto& checking = feature.assistantState().checking();
    // A check of either writer hides the older results of both.
    if (std::ranges::any_of(agents, [&](BriefWriter writer) { return checking.contains(writer); }))
        return QStringLiteral("Checking\u2026");
    const auto& records = feature.readiness();
    std::optional<Instant> latest;
    QStringList found;
    for (const BriefWriter writer : agents) {
        const auto record = records.find(writer);
        if (record == records.end())
            continue;
        // Keeps the later time: checks at 09:00 and 09:05 give one line that says 09:05.
        latest = latest ? std::max(*latest, record->second.checked) : record->second.checked;
        const QString text = record->second.ready ? QStringLiteral("ready") : reason(writer, record->second);
        found.append(enumTitle(writer) + QStringLiteral(": ") + text);
    }
    if (!latest)
        return QString();
    return QStringLiteral("Checked at ") + clock(*latest, zone) + QStringLiteral(" \u00b7 ")
        + found.join(QStringLiteral(" \u00b7 "));
}

} // namespace tarnwick::AssistantWayForward
