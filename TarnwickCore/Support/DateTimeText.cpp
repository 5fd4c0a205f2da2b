#include "Support/DateTimeText.h"

#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace tarnwick::DateTimeText {

namespace {

// The zone's wall clock is found by the shared resolver and handed to ICU as
// UTC, so ICU only names it and the machine's own zone never leaks in.
QString wallClockFormatted(icu::DateFormat& format, const QDateTime& local)
{
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    const double wallClockMilliseconds = double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString text;
    format.format(wallClockMilliseconds, text);
    return IcuBridge::fromIcu(text);
}

QString wallClockText(Instant instant, const QTimeZone& zone, const QLocale& locale, icu::DateFormat::EStyle timeStyle)
{
    const QDateTime local = LocalTime::localDateTime(instant, zone);
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, timeStyle, IcuBridge::locale(locale)));
    if (!format)
        return locale.toString(local, QLocale::ShortFormat);
    return wallClockFormatted(*format, local);
}

} // namespace

QString abbreviatedDateStandardTime(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    return wallClockText(instant, zone, locale, icu::DateFormat::kMedium);
}

QString mediumDateShortTime(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    return wallClockText(instant, zone, locale, icu::DateFormat::kShort);
}

QString shortTime(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime local = LocalTime::localDateTime(instant, zone);
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort,
        IcuBridge::locale(locale)));
    if (!format)
        return locale.toString(local.time(), QLocale::ShortFormat);
    return wallClockFormatted(*format, local);
}

QString weekdayDayMonth(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime local = LocalTime::localDateTime(instant, zone);
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEE, d MMM"), IcuBridge::locale(locale), status);
    if (U_FAILURE(status))
        return locale.toString(local.date(), QStringLiteral("ddd, d MMM"));
    return wallClockFormatted(format, local);
}

} // namespace tarnwick::DateTimeText
