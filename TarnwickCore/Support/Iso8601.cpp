#include "Support/Iso8601.h"

#include <QDateTime>
#include <QTime>

#include <cmath>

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

std::optional<QDate> readDay(Cursor& cursor)
{
    int year = 0, month = 0, dayOfMonth = 0;
    if (!cursor.number(4, year) || !cursor.literal(u'-') || !cursor.number(2, month) || !cursor.literal(u'-')
        || !cursor.number(2, dayOfMonth))
        return std::nullopt;
    const QDate date(year, month, dayOfMonth);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The first and last instants whose UTC form the writer gives with four digits.
const QDateTime& earliest()
{
    static const QDateTime value(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return value;
}

const QDateTime& latest()
{
    static const QDateTime value(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    return value;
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
    const QDateTime utc = QDateTime(*date, QTime(hour, minute, second), Qt::UTC).addSecs(-offsetSeconds);
    if (utc < earliest() || utc > latest())
        return std::nullopt;
    return Instant::fromUnixSeconds(double(utc.toSecsSinceEpoch())) + fraction;
}

} // namespace

QString text(Instant instant)
{
    // Beyond the four-digit years (or not a number) an instant is written at
    // the nearer end rather than in a form no reader takes.
    const double first = double(earliest().toSecsSinceEpoch());
    const double last = double(latest().toSecsSinceEpoch());
    double seconds = std::floor(instant.unixSeconds());
    if (!(seconds >= first))
        seconds = first;
    if (seconds > last)
        seconds = last;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

std::optional<Instant> dateTime(const QString& text) { return readDateTime(text, false); }

std::optional<Instant> dateTimeWithFractions(const QString& text) { return readDateTime(text, true); }

std::optional<QDate> day(const QString& text)
{
    Cursor cursor(text);
    const auto date = readDay(cursor);
    if (!date || !cursor.atEnd())
        return std::nullopt;
    return date;
}

} // namespace tarnwick::Iso8601
