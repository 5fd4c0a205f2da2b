#include "Briefs/BriefDiagnosticLog.h"

#include "Platform/BackgroundWork.h"
#include "Platform/PrivateFiles.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarnwick {

namespace {

using FileError = PrivateFiles::FileError;

// A link, a non-file or an oversized file where a log file belongs is the
// log's `storage` failure; other file errors pass on as they came.
BriefStorageError storageFailure(const FileError& error)
{
    switch (error.kind) {
    case FileError::Kind::symbolicLink:
    case FileError::Kind::notRegularFile:
    case FileError::Kind::notFolder:
    case FileError::Kind::tooLarge:
        return BriefError::storage;
    case FileError::Kind::system:
        break;
    }
    return error;
}

} // namespace

// The files or the memory of one log. Touched on the log's thread only.
class BriefDiagnosticLog::Store {
public:
    Store(std::optional<QString> root, qint64 byteLimit, double retention)
        : m_root(std::move(root)), m_byteLimit(byteLimit), m_retention(retention)
    {
    }

    Result<Records, BriefStorageError> records(Instant now)
    {
        if (!m_root) {
            auto entries = kept(entriesOf(m_memory), now);
            return recordsOf(entries);
        }
        auto lock = lockFolder();
        if (!lock)
            return Failure{lock.error()};
        // A read leaves the remembered lines for the next rewrite.
        auto entries = readFiles(now, Reuse::copy);
        if (!entries)
            return Failure{entries.error()};
        return recordsOf(*entries);
    }

    Result<void, BriefStorageError> append(const BriefDiagnosticRecord& record)
    {
        if (!record.isValid())
            return Failure<BriefStorageError>{BriefError::badOutput};
        if (!m_root)
            return appendInMemory(record);
        auto lock = lockFolder();
        if (!lock)
            return Failure{lock.error()};
        auto entries = readFiles(record.time, Reuse::take);
        if (!entries)
            return Failure{entries.error()};
        entries->push_back(Entry{record.id, record.time, {}, std::make_shared<const BriefDiagnosticRecord>(record)});
        return writeFiles(*entries, *lock);
    }

    Result<void, BriefStorageError> recordRecovery(BriefWriter provider, const QString& phase, Instant time,
        const QString& build, const QString& version)
    {
        // 1. The records at that time, under the lock when there are files.
        std::optional<PrivateFiles::FolderLock> lock;
        if (m_root) {
            auto acquired = lockFolder();
            if (!acquired)
                return Failure{acquired.error()};
            lock.emplace(std::move(*acquired));
        }
        auto entries = m_root ? readFiles(time, Reuse::take) : kept(entriesOf(m_memory), time);
        if (!entries)
            return Failure{entries.error()};

        // 2. Only a failure is recovered from.
        const auto last = std::find_if(entries->rbegin(), entries->rend(), [&](Entry& entry) {
            const auto& record = recordOf(entry);
            return record.provider == provider && record.phase == phase;
        });
        if (last == entries->rend() || recordOf(*last).outcome != QLatin1String("failure")) {
            remember(*entries);
            return Success{};
        }

        // 3. The recovery, added as `append` adds a record.
        auto recovery = BriefDiagnosticRecord::recovery(provider, phase, time, build, version);
        if (!recovery.isValid())
            return Failure<BriefStorageError>{BriefError::badOutput};
        if (!m_root)
            return appendInMemory(recovery);
        entries->push_back(
            Entry{recovery.id, recovery.time, {}, std::make_shared<const BriefDiagnosticRecord>(std::move(recovery))});
        return writeFiles(*entries, *lock);
    }

private:
    // A record's id and time and, when known, its line as the log writes it
    // (with the line feed); unknown for a record not yet written. A line read
    // from the files in that form is decoded only when its record is asked
    // for: a rewrite needs no more than the id, the time and the bytes.
    struct Entry {
        QUuid id;
        Instant time;
        QByteArray line;
        // Shared, so that an entry stays small to move and cheap to copy.
        std::shared_ptr<const BriefDiagnosticRecord> record;
    };
    using Entries = std::vector<Entry>;

    // Texts equal to those of `previous` share their storage.
    static const BriefDiagnosticRecord& recordOf(Entry& entry, const BriefDiagnosticRecord* previous = nullptr)
    {
        if (!entry.record) {
            // Only a line `keyOfWrittenLine` read is without its record.
            auto decoded = BriefDiagnosticRecord::fromWrittenLine(QByteArrayView(entry.line).chopped(1), previous);
            Q_ASSERT(decoded);
            entry.record = std::make_shared<const BriefDiagnosticRecord>(std::move(decoded).value());
        }
        return *entry.record;
    }

    static Entries entriesOf(const Records& records)
    {
        Entries entries;
        entries.reserve(records.size());
        for (const auto& record : records)
            entries.push_back(Entry{record.id, record.time, {}, std::make_shared<const BriefDiagnosticRecord>(record)});
        return entries;
    }

    static Records recordsOf(Entries& entries)
    {
        Records records;
        records.reserve(entries.size());
        for (auto& entry : entries)
            records.push_back(recordOf(entry, records.empty() ? nullptr : &records.back()));
        return records;
    }

    QString pathOf(const char* name) const { return QDir(*m_root).filePath(QString::fromLatin1(name)); }

    Result<PrivateFiles::FolderLock, BriefStorageError> lockFolder() const
    {
        if (auto secured = PrivateFiles::secureDirectory(*m_root, true); !secured)
            return Failure{storageFailure(secured.error())};
        auto lock = PrivateFiles::FolderLock::acquire(*m_root);
        if (!lock)
            return Failure{storageFailure(lock.error())};
        return std::move(*lock);
    }

    // Whether a read takes the records of remembered lines out of memory,
    // for a rewrite that remembers its own lines afterwards, or copies them.
    enum class Reuse { take, copy };

    // The older file, then the current one, read through descriptors.
    Result<Entries, BriefStorageError> readFiles(Instant now, Reuse reuse)
    {
        recall();
        std::optional<QByteArray> files[2];
        qsizetype bytes = 0;
        for (int index : {0, 1}) {
            auto data = PrivateFiles::read(pathOf(index == 0 ? olderFileName : currentFileName), m_byteLimit);
            if (!data)
                return Failure{storageFailure(data.error())};
            files[index] = std::move(*data);
            bytes += files[index] ? files[index]->size() : 0;
        }
        // Lines of about 270 bytes as the log writes them, and room for one more.
        Entries read;
        read.reserve(std::size_t(bytes / 200) + 1);
        for (const auto& data : files) {
            if (data)
                decodeLines(*data, read, reuse);
        }
        return kept(std::move(read), now);
    }

    // Valid records only. A line this log wrote or read before is not
    // decoded again; one that the log would write the same way is kept as
    // its bytes with its id and time, so the rewrite need not encode it
    // again either, and its record is decoded when asked for.
    void decodeLines(const QByteArray& data, Entries& into, Reuse reuse)
    {
        qsizetype start = 0;
        while (start < data.size()) {
            qsizetype end = data.indexOf('\n', start);
            if (end < 0)
                end = data.size();
            if (end > start) {
                const QByteArrayView text = QByteArrayView(data).sliced(start, end - start);
                QByteArray line = data.sliced(start, end - start + (end < data.size() ? 1 : 0));
                if (const auto known = m_lines.find(line); known != m_lines.end()) {
                    if (reuse == Reuse::take) {
                        into.push_back(std::move(*known));
                        m_lines.erase(known);
                    } else {
                        // Decoded where it is remembered, so the next read copies it.
                        recordOf(*known, into.empty() ? nullptr : into.back().record.get());
                        into.push_back(*known);
                    }
                } else if (const auto key = BriefDiagnosticRecord::keyOfWrittenLine(text)) {
                    // A last line without its line feed gets one, as its
                    // record's line would end.
                    if (end == data.size())
                        line += '\n';
                    into.push_back(Entry{key->id, key->time, std::move(line), nullptr});
                } else if (auto record = BriefDiagnosticRecord::fromLine(text); record && record->isValid()) {
                    const bool canonical = record->line() == line;
                    into.push_back(Entry{record->id, record->time, canonical ? line : QByteArray(),
                        std::make_shared<const BriefDiagnosticRecord>(std::move(*record))});
                }
            }
            start = end + 1;
        }
    }

    // The lines of the last rewrite, looked up by their bytes from now on.
    // Kept in a list until a read needs them: a headless command's log
    // writes once and ends, and would build the table for nothing.
    void recall()
    {
        m_lines.reserve(qsizetype(m_written.size()));
        for (auto& entry : m_written) {
            QByteArray line = entry.line;
            m_lines.emplace(std::move(line), std::move(entry));
        }
        m_written.clear();
    }

    // Gives back the lines a read took, when no rewrite follows.
    void remember(Entries& entries)
    {
        for (auto& entry : entries) {
            if (!entry.line.isEmpty()) {
                QByteArray line = entry.line;
                m_lines.emplace(std::move(line), std::move(entry));
            }
        }
    }

    // Within the retention and the future allowance, the first of each id,
    // oldest first; records of equal times keep their order. Every entry was
    // checked when it was read or added.
    Entries kept(Entries entries, Instant now) const
    {
        QSet<QUuid> seen;
        seen.reserve(qsizetype(entries.size()));
        const double at = now.secondsSinceReferenceDate;
        // In place, so the entries move only when some are dropped.
        auto next = entries.begin();
        for (auto& entry : entries) {
            const double time = entry.time.secondsSinceReferenceDate;
            if (!(time >= at - m_retention) || !(time <= at + futureAllowance))
                continue;
            if (seen.contains(entry.id))
                continue;
            seen.insert(entry.id);
            if (&*next != &entry)
                *next = std::move(entry);
            ++next;
        }
        entries.erase(next, entries.end());
        // The files are written in time order, so a sort seldom has work;
        // the merge sort would move every entry even then.
        const auto earlier = [](const Entry& a, const Entry& b) {
            return a.time.secondsSinceReferenceDate < b.time.secondsSinceReferenceDate;
        };
        if (!std::is_sorted(entries.begin(), entries.end(), earlier))
            std::stable_sort(entries.begin(), entries.end(), earlier);
        return entries;
    }

    Result<void, BriefStorageError> appendInMemory(const BriefDiagnosticRecord& record)
    {
        auto entries = kept(entriesOf(m_memory), record.time);
        Records records = recordsOf(entries);
        records.push_back(record);
        if (records.size() > memoryLimit)
            records.erase(records.begin(), records.end() - qsizetype(memoryLimit));
        m_memory = std::move(records);
        return Success{};
    }

    // Newest first: lines fill the current file up to the limit, then the
    // older file; a line longer than the limit alone is left out, and once
    // the older file is full every earlier record is dropped.
    Result<void, BriefStorageError> writeFiles(Entries& entries, const PrivateFiles::FolderLock& lock)
    {
        std::vector<Entry*> newer;
        std::vector<Entry*> older;
        qint64 newerSize = 0;
        qint64 olderSize = 0;
        bool spilled = false;
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (entry->line.isEmpty())
                entry->line = entry->record->line();
            const qint64 size = entry->line.size();
            if (size > m_byteLimit)
                continue;
            if (!spilled && newerSize + size <= m_byteLimit) {
                newerSize += size;
                newer.push_back(&*entry);
                continue;
            }
            if (olderSize + size > m_byteLimit)
                break;
            spilled = true;
            olderSize += size;
            older.push_back(&*entry);
        }
        const auto joined = [](const std::vector<Entry*>& lines, qint64 size) {
            QByteArray data;
            data.reserve(size);
            for (auto entry = lines.rbegin(); entry != lines.rend(); ++entry)
                data += (*entry)->line;
            return data;
        };
        // The lines on disk from now on are the ones worth remembering.
        m_lines.clear();
        m_written.clear();
        if (auto written = PrivateFiles::writeAtomically(pathOf(olderFileName), joined(older, olderSize), lock); !written)
            return Failure{storageFailure(written.error())};
        if (auto written = PrivateFiles::writeAtomically(pathOf(currentFileName), joined(newer, newerSize), lock); !written)
            return Failure{storageFailure(written.error())};
        m_written.reserve(older.size() + newer.size());
        for (const auto& kept : {&older, &newer}) {
            for (Entry* entry : *kept)
                m_written.push_back(std::move(*entry));
        }
        return Success{};
    }

    const std::optional<QString> m_root;
    const qint64 m_byteLimit;
    const double m_retention;
    Records m_memory;
    // The lines of the last rewrite with their entries.
    QHash<QByteArray, Entry> m_lines;
    // Those of the last rewrite not yet in `m_lines`.
    Entries m_written;
};

BriefDiagnosticLog::BriefDiagnosticLog(std::optional<QString> root, qint64 byteLimit, double retention)
    : m_root(root ? std::optional(QDir::cleanPath(QFileInfo(*root).absoluteFilePath())) : std::nullopt),
      m_byteLimit(std::max(byteLimit, smallestByteLimit)),
      // NaN compares false, so it is raised too.
      m_retention(retention >= smallestRetention ? retention : smallestRetention),
      m_store(std::make_unique<Store>(m_root, m_byteLimit, m_retention)),
      m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1);
}

BriefDiagnosticLog::~BriefDiagnosticLog()
{
    m_worker->waitForDone();
}

std::optional<QString> BriefDiagnosticLog::filePath() const
{
    if (!m_root)
        return std::nullopt;
    return QDir(*m_root).filePath(QString::fromLatin1(currentFileName));
}

// Nothing of the log is touched after an await: a log that ended meanwhile
// has finished its work, and the result is all that is left.
QCoro::Task<Result<BriefDiagnosticLog::Records, BriefStorageError>> BriefDiagnosticLog::records(Instant now)
{
    auto future = inBackground(*m_worker, [store = m_store.get(), now] { return store->records(now); });
    co_return co_await future;
}

QCoro::Task<Result<void, BriefStorageError>> BriefDiagnosticLog::append(BriefDiagnosticRecord record)
{
    auto future = inBackground(*m_worker, [store = m_store.get(), record = std::move(record)] { return store->append(record); });
    co_return co_await future;
}

QCoro::Task<Result<void, BriefStorageError>> BriefDiagnosticLog::recordRecovery(BriefWriter provider, QString phase,
    Instant time, QString build, QString version)
{
    auto future = inBackground(*m_worker, [store = m_store.get(), provider, phase, time, build, version] {
        return store->recordRecovery(provider, phase, time, build, version);
    });
    co_return co_await future;
}

} // namespace tarnwick
