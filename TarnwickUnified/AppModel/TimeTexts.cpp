/*
 * Makes the time texts of instants in one zone and keeps them for reuse. A request looks in the
 * cache first and builds the text on a miss; plain times go through Qt, dated ones through an ICU
 * formatter built on first use from the locale's pattern.
 */
#include "AppModel/TimeTexts.h"

#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"

#include <cmath>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tarnwick {

namespace {

const char16_t* const skeleton = u"EEEdMMMHHmm";

} // namespace

struct TimeTexts::DatedFormat {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

TimeTexts::TimeTexts(QTimeZone zone, QLocale locale) : m_zone(std::move(zone)), m_locale(std::move(locale)) {}

// Defined here, where DatedFormat is complete, as its unique_ptr needs that to delete it.
TimeTexts::~TimeTexts() = default;

void TimeTexts::setZone(QTimeZone zone)
{
    m_zone = std::move(zone);
    // The cached texts belong to the old zone. The dated formatter stays, as it depends on the
    // locale alone and formats in UTC.
    m_made.clear();
}

QString TimeTexts::datedPattern(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(IcuBridge::locale(locale), status));
    if (U_FAILURE(status))
        return QStringLiteral("EEE d MMM HH:mm");
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    return U_FAILURE(status) ? QStringLiteral("EEE d MMM HH:mm") : IcuBridge::fromIcu(pattern);
}

QString TimeTexts::text(Instant instant, bool dated) const
{
    const std::pair key{qint64(std::llround(instant.unixSeconds() * 1000)), dated};
    if (const auto found = m_made.constFind(key); found != m_made.cend())
        return *found;
    // Bounds the memory used: the whole cache is dropped and refills as texts are asked for.
    if (m_made.size() >= 4096)
        m_made.clear();
    const QString made = make(instant, dated);
    m_made.insert(key, made);
    return made;
}

QString TimeTexts::make(Instant instant, bool dated) const
{
    const QDateTime local = LocalTime::localDateTime(instant, m_zone);
    if (!dated)
        return local.toString(QStringLiteral("HH:mm"));
    if (!m_dated) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(
            IcuBridge::toIcu(datedPattern(m_locale)), IcuBridge::locale(m_locale), status);
        // Nothing is kept on failure, so the next dated text tries again; this one gets English
        // names.
        if (U_FAILURE(status))
            return QLocale::c().toString(local, QStringLiteral("ddd d MMM HH:mm"));
        // The wall clock of the zone is formatted as if it were UTC, so ICU
        // needs to know no zone of ours.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        m_dated = std::make_unique<DatedFormat>(DatedFormat{std::move(format)});
    }
    // A local time of 14:30 at UTC+2 becomes 14:30 UTC here, which the formatter prints back as
    // 14:30.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString text;
    m_dated->format->format(UDate(wall.toMSecsSinceEpoch()), text);
    return IcuBridge::fromIcu(text);
}

} // namespace tarnwick
