#pragma once

#include "Briefs/BriefStorageError.h"
#include "MeetingBriefs/BriefRun.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QString>

#include <string_view>
#include <vector>

// The run ledger "state/runs.sqlite" of a briefs folder: one row per
// finished preparation run, runs older than thirty days purged on every
// insert. Each call opens and closes its own connection; a database another
// process holds is waited for up to two seconds. Blocking: call it on the
// storage's own thread.
namespace tarnwick::BriefRunLedger {

inline constexpr std::string_view schema =
    "PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS runs(id TEXT PRIMARY KEY, payload BLOB, finished REAL);";
inline constexpr qint64 retentionSeconds = 2592000;
inline constexpr int recentLimit = 20;

// "state/runs.sqlite" under the briefs folder `root`.
QString path(const QString& root);

// Inserts `run`, then purges the runs that ended more than thirty days
// before `now`. A run whose id is stored already fails with `storage`. The
// meeting is stored as `BriefRun::storedEventID` names it, and a reason or
// message too long for the record is cut, then left out: nothing a meeting's
// own data holds keeps its run out, or fails as the folder would.
Result<void, BriefStorageError> record(const QString& root, const BriefRun& run, Instant now);

// The newest twenty runs by end, newest first; none without a database file,
// which is then not created. Unreadable rows are skipped.
Result<std::vector<BriefRun>, BriefStorageError> recentRuns(const QString& root);

} // namespace tarnwick::BriefRunLedger
