/*
 * Turns an instant into a weekday name in two steps: the zone decides the calendar date, then a
 * formatter fixed to UTC names that date. ICU supplies the name, and QLocale steps in when no
 * formatter could be made.
 */
#include "AppModel/DayFormatters.h"

#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tarnwick {

struct DayFormatters::Format {
    std::unique_ptr<icu::SimpleDateFormat> icu; // none: ICU refused the pattern
};

namespace {

// Returns null when ICU rejects the pattern or locale, which dayLabel() takes as the sign to use
// QLocale.
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const QLocale& locale, const QString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(IcuBridge::toIcu(pattern), IcuBridge::locale(locale), status);
    if (U_FAILURE(status))
        return nullptr;
    // Days are named from noon UTC of the zone's calendar date, so the
    // formatter never needs a zone of its own.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    return format;
}

} // namespace

// The fallback still works as a pattern: "EEEE" by itself formats as the full weekday name.
QString DayFormatters::pattern(const QLocale& locale, const QString& skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(IcuBridge::locale(locale), status));
    if (U_FAILURE(status))
        return skeleton;
    const icu::UnicodeString best = generator->getBestPattern(IcuBridge::toIcu(skeleton), status);
    return U_FAILURE(status) ? skeleton : IcuBridge::fromIcu(best);
}

DayFormatters::DayFormatters(QLocale locale) : m_locale(std::move(locale)) {}

DayFormatters::~DayFormatters() = default;

// An empty slot means not tried yet, while a Format holding a null formatter means tried and
// refused, so a failure is kept and not repeated on each label.
const DayFormatters::Format& DayFormatters::format(bool shortForm) const
{
    std::unique_ptr<Format>& slot = shortForm ? m_short : m_long;
    if (!slot)
        slot = std::make_unique<Format>(Format{makeFormat(m_locale, pattern(m_locale, shortForm ? QStringLiteral("EEE") : QStringLiteral("EEEE")))});
    return *slot;
}

QString DayFormatters::dayLabel(Instant date, const QTimeZone& zone, bool shortForm) const
{
    const QDate day = LocalTime::dateOf(date, zone);
    const Format& chosen = format(shortForm);
    if (!chosen.icu)
        return m_locale.dayName(day.dayOfWeek(), shortForm ? QLocale::ShortFormat : QLocale::LongFormat);
    // For example, Monday 23:30 UTC in a zone two hours ahead is already Tuesday, so Tuesday noon
    // UTC is formatted and gives Tuesday.
    const QDateTime noon(day, QTime(12, 0), Qt::UTC);
    icu::UnicodeString text;
    chosen.icu->format(UDate(noon.toMSecsSinceEpoch()), text);
    return IcuBridge::fromIcu(text);
}

} // namespace tarnwick
