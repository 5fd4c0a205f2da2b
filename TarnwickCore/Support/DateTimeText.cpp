#include "Support/DateTimeText.h"

#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace tarnwick::DateTimeText {

namespace {

QString wallClockText(Instant instant, const QTimeZone& zone, const QLocale& locale, icu::DateFormat::EStyle timeStyle)
{
    const QDateTime local = LocalTime::localDateTime(instant, zone);
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, timeStyle, IcuBridge::locale(locale)));
    if (!format)
        return locale.toString(local, QLocale::ShortFormat);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    const double wallClockMilliseconds = double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString text;
    format->format(wallClockMilliseconds, text);
    return IcuBridge::fromIcu(text);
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

} // namespace tarnwick::DateTimeText
