#include "Platform/TimeZoneChangeSource.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>

#include <algorithm>
#include <ctime>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(timeZoneLog, "local.tarnwick.app.TimeZone", QtInfoMsg)

// What identifies the zone the file names: its link target and its first
// 4 MiB. Read a page at a time: one read of the whole bound allocates all of
// it for a file of a few kilobytes, and a freed block that large raises the
// allocator's threshold for handing memory back to the system for the rest
// of the run.
QByteArray fingerprint(const QString& path)
{
    QByteArray print = QFile::encodeName(QFileInfo(path).symLinkTarget()) + '\0';
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return print;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 limit = 4 * 1024 * 1024;
    char chunk[4096];
    for (qint64 total = 0, count = 0;
         total < limit && (count = file.read(chunk, std::min<qint64>(sizeof chunk, limit - total))) > 0; total += count)
        hash.addData(QByteArrayView(chunk, qsizetype(count)));
    return print + hash.result();
}

class ZoneObservation final : public ObservationToken {
public:
    ZoneObservation(QString zoneFile, std::function<void()> notified)
        : m_zoneFile(std::move(zoneFile))
        , m_notified(std::move(notified))
        , m_last(fingerprint(m_zoneFile))
    {
        m_watcher.addPath(m_zoneFile);
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, [this] { check(); });
        QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_watcher, [this] { check(); });
    }

    bool watching() const { return m_watchingFolder; }

private:
    void check()
    {
        // The watch is on the file the path named when it was made (a link is
        // followed), so it is made again for a replaced file or a new target.
        m_watcher.removePath(m_zoneFile);
        if (QFileInfo::exists(m_zoneFile))
            m_watcher.addPath(m_zoneFile);
        QByteArray now = fingerprint(m_zoneFile);
        if (now == m_last)
            return;
        m_last = std::move(now);
        ::tzset();
        m_notified();
    }

    QString m_zoneFile;
    std::function<void()> m_notified;
    QByteArray m_last;
    QFileSystemWatcher m_watcher;
    bool m_watchingFolder = m_watcher.addPath(QFileInfo(m_zoneFile).absolutePath());
};

} // namespace

TimeZoneChangeSource::TimeZoneChangeSource(QString zoneFile)
    : m_zoneFile(std::move(zoneFile))
{
}

std::unique_ptr<ObservationToken> TimeZoneChangeSource::observe(std::function<void()> notified)
{
    auto observation = std::make_unique<ZoneObservation>(m_zoneFile, std::move(notified));
    if (observation->watching())
        return observation;
    if (!m_reportedMissing) {
        m_reportedMissing = true;
        qCInfo(timeZoneLog) << "Time zone changes are not observed: the folder of" << m_zoneFile << "cannot be watched";
    }
    return std::make_unique<InertObservationToken>();
}

} // namespace tarnwick
