#pragma once

#include "Platform/SystemObservers.h"

#include <QString>

namespace tarnwick {

// Reports each time the system time zone changes: the zone file (a link into
// the zone database, or a copy of a zone) is replaced or rewritten, as
// timedatectl and the desktop's settings do. Its folder is watched too, since
// a replaced file drops a watch on the file itself; only a change of the
// link's target or of the file's bytes is reported, not other files of the
// folder. Without a watchable folder it says so once in the log and reports
// nothing. Before reporting, the C library is told to read the zone again
// (tzset), so local times computed afterwards use the new zone. Main thread.
class TimeZoneChangeSource final : public SystemNotificationSource {
public:
    explicit TimeZoneChangeSource(QString zoneFile = QStringLiteral("/etc/localtime"));

    std::unique_ptr<ObservationToken> observe(std::function<void()> notified) override;

private:
    QString m_zoneFile;
    bool m_reportedMissing = false;
};

} // namespace tarnwick
