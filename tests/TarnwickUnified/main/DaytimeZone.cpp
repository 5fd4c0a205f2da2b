#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>
#include <ctime>

// The process tests seed meetings up to a few hours ahead and expect them on
// today's strip, which from the late evening would reach past midnight. So
// this program and everything it starts (the application, the seeder, the
// screen reader's drivers) keep the time in a fixed zone where it is now
// about nine in the morning, whatever the machine's clock and zone say. The
// calendar store keeps the meetings in UTC, so every process agrees on them.
namespace tarnwick::daytime_zone {
namespace {

// For each whole-hour offset from UTC-9 to UTC+14, a zone of the database
// that keeps it all year, as a user's would be.
constexpr std::array<const char*, 24> steadyZones{
    "Pacific/Gambier", "Pacific/Pitcairn", "America/Phoenix", "America/Guatemala", "America/Bogota",
    "America/La_Paz", "America/Argentina/Buenos_Aires", "America/Noronha", "Atlantic/Cape_Verde", "Africa/Abidjan",
    "Africa/Lagos", "Africa/Johannesburg", "Africa/Nairobi", "Asia/Dubai", "Asia/Karachi", "Asia/Dhaka",
    "Asia/Bangkok", "Asia/Singapore", "Asia/Tokyo", "Australia/Brisbane", "Pacific/Guadalcanal", "Pacific/Tarawa",
    "Pacific/Tongatapu", "Pacific/Kiritimati"};

QByteArray morningZone()
{
    const int utcHour = QDateTime::currentDateTimeUtc().time().hour();
    int offset = (9 - utcHour + 24) % 24;
    if (offset > 14)
        offset -= 24;
    return steadyZones[std::size_t(offset + 9)];
}

// Set before main, so before Qt or the tests read the zone once.
[[maybe_unused]] const bool zoneSet = [] {
    qputenv("TZ", morningZone());
    ::tzset();
    return true;
}();

} // namespace
} // namespace tarnwick::daytime_zone
