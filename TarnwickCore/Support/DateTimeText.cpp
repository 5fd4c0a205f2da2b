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
    return ShortTimeFormat(locale)(instant, zone);
}

struct ShortTimeFormat::Formatter {
    std::unique_ptr<icu::DateFormat> format;
};

ShortTimeFormat::ShortTimeFormat(QLocale locale) : m_locale(std::move(locale))
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, IcuBridge::locale(m_locale)));
    if (format) {
        // The wall clock is handed over as UTC, as for the other texts.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        m_formatter = std::make_unique<Formatter>(Formatter{std::move(format)});
    }
}

ShortTimeFormat::~ShortTimeFormat() = default;
ShortTimeFormat::ShortTimeFormat(ShortTimeFormat&&) noexcept = default;
ShortTimeFormat& ShortTimeFormat::operator=(ShortTimeFormat&&) noexcept = default;

QString ShortTimeFormat::operator()(Instant instant, const QTimeZone& zone)
{
    const QDateTime local = LocalTime::localDateTime(instant, zone);
    if (!m_formatter)
        return m_locale.toString(local.time(), QLocale::ShortFormat);
    // The short style names hours and minutes, so a time in the same minute reads the same.
    const QDateTime minute(local.date(), QTime(local.time().hour(), local.time().minute()), Qt::UTC);
    if (m_last && m_last->first == minute)
        return m_last->second;
    icu::UnicodeString formatted;
    m_formatter->format->format(double(minute.toMSecsSinceEpoch()), formatted);
    m_last = std::pair{minute, IcuBridge::fromIcu(formatted)};
    return m_last->second;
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
