#include "BriefViews/BriefDiagnosticsExport.h"

#include "BriefViews/BriefDiagnosticParts.h"
#include "MeetingBriefs/BriefRules.h"
#include "Platform/PrivateFiles.h"

#include <QUuid>

namespace tarnwick::BriefDiagnosticsExport {

std::vector<BriefRun> records(const std::vector<BriefRun>& runs)
{
    std::vector<BriefRun> result;
    for (const auto& run : runs) {
        if (result.size() == runLimit)
            break;
        // A new id, so the file cannot be matched against the run ledger; the
        // readable summary of the message can quote the meeting and stays out.
        result.push_back(BriefRun{
            .id = QUuid::createUuid(),
            .eventID = BriefRules::fileKey(run.eventID),
            .provider = run.provider,
            .reason = run.reason,
            .start = run.start,
            .end = run.end,
            .status = run.status,
            .message = diagnosticParts(run.message).details,
        });
    }
    return result;
}

Result<QByteArray, json::EncodeError> encoded(const std::vector<BriefRun>& runs)
{
    auto text = json::serialize(json::toValue(records(runs)), json::EncodeOptions{.slashes = json::SlashStyle::Escaped});
    if (!text)
        return Failure{text.error()};
    return QByteArray::fromStdString(*text);
}

std::optional<QString> run(const std::vector<BriefRun>& runs, bool demo, const Chooser& choose)
{
    // 1. Demo mode writes nothing and opens no dialog.
    if (demo)
        return demoMessage;

    // 2. Where to, or nothing at all when the user cancels.
    const auto path = choose ? choose(proposedName) : std::nullopt;
    if (!path || path->isEmpty())
        return std::nullopt;

    // 3.-4. The anonymised records as one line of JSON.
    const auto bytes = encoded(runs);
    if (!bytes)
        return failureMessage;

    // 5.-6. Private and atomic; a link at the name is refused, not followed.
    if (!PrivateFiles::writeAtomically(*path, *bytes))
        return failureMessage;
    return std::nullopt;
}

} // namespace tarnwick::BriefDiagnosticsExport
