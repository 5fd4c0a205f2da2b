#pragma once

#include "Platform/PrivateFiles.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// What a failed step reports to the diagnostic log: a code such as
// "CALENDAR_ACCESS_DENIED" and the stage it failed in.
struct DiagnosticFailure {
    QString code;
    QString stage;

    bool operator==(const DiagnosticFailure&) const = default;
};

// One line of the meeting briefs' diagnostic log.
struct BriefDiagnosticRecord {
    QString id;
    Instant time;
    QString build = QStringLiteral("unknown");
    QString version = QStringLiteral("unknown");
    BriefWriter provider = BriefWriter::none;
    QString phase;
    QString outcome; // "failure", "recovered" or "completed"
    QString code;
    QString stage;
    std::map<QString, int> counts;

    bool operator==(const BriefDiagnosticRecord&) const = default;

    // The failure of `phase`, or its completion when there is none.
    static BriefDiagnosticRecord of(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
        const QString& phase, Instant time);
    // All ten keys, sorted, ISO 8601 time, ending in a line feed.
    QByteArray line() const;
};

// The JSON-lines log in the briefs folder ("meeting-prep.jsonl"), appended to
// line by line. Without a folder (a build without a briefs folder, the
// start-up check) the records stay in memory, the last 200 of them. Bounds
// and retention come with the briefs' own log handling.
class BriefDiagnosticLog {
public:
    explicit BriefDiagnosticLog(std::optional<QString> folder) : m_folder(std::move(folder)) {}

    Result<void, PrivateFiles::FileError> append(const BriefDiagnosticRecord& record);

    const std::optional<QString>& folder() const { return m_folder; }
    std::optional<QString> filePath() const;
    // Of a log without a folder.
    const std::vector<BriefDiagnosticRecord>& memory() const { return m_memory; }

private:
    std::optional<QString> m_folder;
    std::vector<BriefDiagnosticRecord> m_memory;
};

} // namespace tarnwick
