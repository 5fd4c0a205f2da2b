#include "Support/Instant.h"

#include <chrono>
#include <cmath>

namespace tarnwick {

Instant Instant::fromDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Instant Instant::now()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return fromUnixSeconds(double(sinceEpoch.count()) / 1e6);
}

QDateTime Instant::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixSeconds() * 1000.0)), Qt::UTC);
}

} // namespace tarnwick
