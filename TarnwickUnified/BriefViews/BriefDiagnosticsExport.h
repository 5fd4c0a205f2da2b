#pragma once

#include "MeetingBriefs/BriefRun.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// The file a user can hand on about one meeting's recent preparation runs,
// without saying which meeting it was: a JSON array of run records in which
// the event id is its SHA-256, each record has a fresh id, and the message
// keeps only its codes and diagnostic lines. Nothing else about the meeting
// goes in.
namespace BriefDiagnosticsExport {

inline const QString proposedName = QStringLiteral("MeetingPrep-diagnostics.json");
inline const QString demoMessage = QStringLiteral("Demo: simulated diagnostics export");
inline const QString failureMessage = QStringLiteral("Could not export diagnostics.");
inline constexpr std::size_t runLimit = 20;

// Asks where to save, given the proposed file name; none when cancelled.
using Chooser = std::function<std::optional<QString>(const QString& proposedName)>;

// The records as they go into the file, newest first, at most `runLimit`.
std::vector<BriefRun> records(const std::vector<BriefRun>& runs);
// One compact line, keys in the record's order, "/" written as "\/".
Result<QByteArray, json::EncodeError> encoded(const std::vector<BriefRun>& runs);

// The whole export: in demo mode only the demo message; otherwise asks the
// chooser and writes privately and atomically. Gives the message to show,
// or none when nothing needs saying (cancelled, or written).
std::optional<QString> run(const std::vector<BriefRun>& runs, bool demo, const Chooser& choose);

} // namespace BriefDiagnosticsExport

} // namespace tarnwick
