#pragma once

#include "Briefs/BriefDiagnosticRecord.h"
#include "Briefs/BriefStorageError.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace tarnwick {

// The preparation diagnostic log: "meeting-prep.jsonl" with the newest
// records and "meeting-prep.1.jsonl" with the older ones, each at most
// `byteLimit` bytes and in time order, in the folder `root`. Records older
// than `retention` or beyond both limits are dropped. Without a folder (demo
// mode, check runs) the newest 200 records stay in memory.
//
// A serial object: every operation runs in turn on a thread of its own and
// is awaited from the caller's. Each read, and each read and rewrite of the
// two files, holds the folder's lock, so other logs of the same folder, in
// this process or another, never drop each other's records.
class BriefDiagnosticLog {
public:
    static constexpr qint64 defaultByteLimit = 262144;
    static constexpr double defaultRetention = 2592000;
    static constexpr qint64 smallestByteLimit = 512;
    static constexpr double smallestRetention = 1;
    static constexpr std::size_t memoryLimit = 200;
    // How far ahead of "now" a record's time may lie and still be kept.
    static constexpr double futureAllowance = 300;
    static constexpr auto currentFileName = "meeting-prep.jsonl";
    static constexpr auto olderFileName = "meeting-prep.1.jsonl";

    using Records = std::vector<BriefDiagnosticRecord>;

    // The limit is raised to at least 512 bytes, the retention to at least 1 s.
    explicit BriefDiagnosticLog(std::optional<QString> root, qint64 byteLimit = defaultByteLimit,
        double retention = defaultRetention);
    // Waits for the operations already handed to the log's thread.
    ~BriefDiagnosticLog();
    BriefDiagnosticLog(const BriefDiagnosticLog&) = delete;
    BriefDiagnosticLog& operator=(const BriefDiagnosticLog&) = delete;

    const std::optional<QString>& root() const { return m_root; }
    qint64 byteLimit() const { return m_byteLimit; }
    double retention() const { return m_retention; }
    // The file with the newest records; none without a folder.
    std::optional<QString> filePath() const;

    // The valid records whose time lies within the retention before `now` and
    // at most 300 s after it, the first of each id, oldest first. A log file
    // that is a link, not a regular file or larger than the limit fails with
    // `storage`; lines that do not decode or are not valid are skipped.
    QCoro::Task<Result<Records, BriefStorageError>> records(Instant now);

    // Adds a record to those kept at its time and rewrites both files, the
    // older first. An invalid record fails with `badOutput`.
    QCoro::Task<Result<void, BriefStorageError>> append(BriefDiagnosticRecord record);

    // Adds the recovery record of `provider` in `phase` when that writer's
    // last record in the phase is a failure; otherwise nothing.
    QCoro::Task<Result<void, BriefStorageError>> recordRecovery(BriefWriter provider, QString phase, Instant time,
        QString build, QString version);

private:
    class Store;

    std::optional<QString> m_root;
    qint64 m_byteLimit;
    double m_retention;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace tarnwick
