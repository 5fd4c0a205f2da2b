#include "TimelinePresentation/DateWords.h"

#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace tarnwick::DateWords {

namespace {

// Noon UTC of the local calendar date: far from any day edge, so formatting
// it in UTC names exactly that date.
double noonUtcMilliseconds(Instant date, const QTimeZone& zone)
{
    const QDate day = LocalTime::dateOf(date, zone);
    return double(QDateTime(day, QTime(12, 0), Qt::UTC).toSecsSinceEpoch()) * 1000.0;
}

QString formatInUtc(icu::DateFormat& format, double milliseconds)
{
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(milliseconds, text);
    return IcuBridge::fromIcu(text);
}

QString formatPattern(Instant date, const QTimeZone& zone, const QLocale& locale, const icu::UnicodeString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, IcuBridge::locale(locale), status);
    if (U_FAILURE(status))
        return {};
    return formatInUtc(format, noonUtcMilliseconds(date, zone));
}

} // namespace

QString weekday(Instant date, const QTimeZone& zone, const QLocale& locale, bool shortForm)
{
    const icu::UnicodeString skeleton(shortForm ? u"EEE" : u"EEEE");
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(IcuBridge::locale(locale), status));
    icu::UnicodeString pattern = skeleton;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best = generator->getBestPattern(skeleton, status);
        if (U_SUCCESS(status))
            pattern = best;
    }
    const QString text = formatPattern(date, zone, locale, pattern);
    if (!text.isEmpty())
        return text;
    const int dayOfWeek = LocalTime::dateOf(date, zone).dayOfWeek();
    return locale.dayName(dayOfWeek, shortForm ? QLocale::ShortFormat : QLocale::LongFormat);
}

QString fullDate(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kFull, IcuBridge::locale(locale)));
    if (!format)
        return locale.toString(LocalTime::dateOf(date, zone), QLocale::LongFormat);
    return formatInUtc(*format, noonUtcMilliseconds(date, zone));
}

QString shortDate(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    return formatPattern(date, zone, locale, icu::UnicodeString(u"EEE d MMM yyyy"));
}

QString time(Instant date, const QTimeZone& zone)
{
    return LocalTime::localDateTime(date, zone).toString(QStringLiteral("HH:mm"));
}

} // namespace tarnwick::DateWords
