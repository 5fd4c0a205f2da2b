#include "Support/Iso8601.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace tarnwick::Iso8601 {

namespace {

// Reads fixed-width ASCII digits; any other character, a wider digit
// included, fails.
class Cursor {
public:
    explicit Cursor(const QString& text) : m_text(text) {}

    bool number(int width, int& value)
    {
        if (m_at + width > m_text.size())
            return false;
        value = 0;
        for (int i = 0; i < width; ++i) {
            const char16_t c = m_text[m_at + i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        m_at += width;
        return true;
    }

    bool literal(char16_t c)
    {
        if (m_at >= m_text.size() || m_text[m_at].unicode() != c)
            return false;
        ++m_at;
        return true;
    }

    // One or more digits after a decimal point, as the fraction they write.
    std::optional<double> fraction()
    {
        const qsizetype first = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= u'0' && m_text[m_at] <= u'9')
            ++m_at;
        if (m_at == first)
            return std::nullopt;
        return QStringView(m_text).sliced(first - 1, m_at - first + 1).toDouble();
    }

    bool atEnd() const { return m_at == m_text.size(); }
    char16_t peek() const { return m_at < m_text.size() ? m_text[m_at].unicode() : 0; }

private:
    const QString& m_text;
    qsizetype m_at = 0;
};

// A day of the Gregorian calendar as written, years 1 to 9999: QDate has
// no year 0, and neither do the readers.
std::optional<std::chrono::year_month_day> readDay(Cursor& cursor)
{
    int year = 0, month = 0, dayOfMonth = 0;
    if (!cursor.number(4, year) || !cursor.literal(u'-') || !cursor.number(2, month) || !cursor.literal(u'-')
        || !cursor.number(2, dayOfMonth))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
        std::chrono::day(unsigned(dayOfMonth))};
    if (year < 1 || !date.ok())
        return std::nullopt;
    return date;
}

// The first and last instants whose UTC form the writer gives with four
// digits. Days are counted with the standard calendar rather than QDateTime,
// which made reading and writing a time the larger part of a log line.
constexpr std::int64_t earliestSeconds = -62135596800; // 0001-01-01T00:00:00Z
constexpr std::int64_t latestSeconds = 253402300799;   // 9999-12-31T23:59:59Z

std::int64_t unixSecondsOf(const std::chrono::year_month_day& date)
{
    return std::chrono::sys_seconds(std::chrono::sys_days(date)).time_since_epoch().count();
}

std::optional<Instant> readDateTime(const QString& text, bool fractions)
{
    Cursor cursor(text);
    const auto date = readDay(cursor);
    int hour = 0, minute = 0, second = 0;
    if (!date || !cursor.literal(u'T') || !cursor.number(2, hour) || !cursor.literal(u':') || !cursor.number(2, minute)
        || !cursor.literal(u':') || !cursor.number(2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    double fraction = 0;
    if (fractions && cursor.literal(u'.')) {
        const auto digits = cursor.fraction();
        if (!digits)
            return std::nullopt;
        fraction = *digits;
    }
    int offsetSeconds = 0;
    if (!cursor.literal(u'Z')) {
        const char16_t sign = cursor.peek();
        int offsetHours = 0, offsetMinutes = 0;
        if ((sign != u'+' && sign != u'-') || !cursor.literal(sign) || !cursor.number(2, offsetHours)
            || !cursor.literal(u':') || !cursor.number(2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    if (!cursor.atEnd())
        return std::nullopt;
    const std::int64_t utc = unixSecondsOf(*date) + hour * 3600 + minute * 60 + second - offsetSeconds;
    if (utc < earliestSeconds || utc > latestSeconds)
        return std::nullopt;
    return Instant::fromUnixSeconds(double(utc)) + fraction;
}

} // namespace

QString text(Instant instant)
{
    // Beyond the four-digit years (or not a number) an instant is written at
    // the nearer end rather than in a form no reader takes.
    double seconds = std::floor(instant.unixSeconds());
    if (!(seconds >= double(earliestSeconds)))
        seconds = double(earliestSeconds);
    if (seconds > double(latestSeconds))
        seconds = double(latestSeconds);
    const std::chrono::sys_seconds whole{std::chrono::seconds(std::int64_t(seconds))};
    const auto midnight = std::chrono::floor<std::chrono::days>(whole);
    const std::chrono::year_month_day date{midnight};
    const std::chrono::hh_mm_ss clock{whole - midnight};
    char written[20];
    const auto digits = [&written](int at, int width, long long value) {
        for (int index = at + width - 1; index >= at; --index, value /= 10)
            written[index] = char('0' + value % 10);
    };
    digits(0, 4, int(date.year()));
    written[4] = '-';
    digits(5, 2, unsigned(date.month()));
    written[7] = '-';
    digits(8, 2, unsigned(date.day()));
    written[10] = 'T';
    digits(11, 2, clock.hours().count());
    written[13] = ':';
    digits(14, 2, clock.minutes().count());
    written[16] = ':';
    digits(17, 2, clock.seconds().count());
    written[19] = 'Z';
    return QString::fromLatin1(written, 20);
}

std::optional<Instant> dateTime(const QString& text) { return readDateTime(text, false); }

std::optional<Instant> dateTimeWithFractions(const QString& text) { return readDateTime(text, true); }

std::optional<QDate> day(const QString& text)
{
    Cursor cursor(text);
    const auto date = readDay(cursor);
    if (!date || !cursor.atEnd())
        return std::nullopt;
    return QDate(int(date->year()), int(unsigned(date->month())), int(unsigned(date->day())));
}

} // namespace tarnwick::Iso8601
