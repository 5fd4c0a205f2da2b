#pragma once

#include "Support/Instant.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <utility>

namespace tarnwick::DateTimeText {

// The instant's wall-clock time in the zone, in the locale's abbreviated date
// and standard time styles, seconds included ("Dec 11, 2024, 9:30:05 AM" in
// American English). Qt has neither style, so ICU's medium styles give them;
// the wall-clock time comes from the shared zone resolver and ICU only names it.
QString abbreviatedDateStandardTime(Instant instant, const QTimeZone& zone, const QLocale& locale);

// The same wall-clock time in the locale's medium date and short time styles,
// without seconds ("Dec 11, 2024, 9:30 AM" in American English).
QString mediumDateShortTime(Instant instant, const QTimeZone& zone, const QLocale& locale);

// The wall-clock time alone in the locale's short time style ("9:30 AM").
QString shortTime(Instant instant, const QTimeZone& zone, const QLocale& locale);

// `shortTime` for a view that names times again and again: the locale's
// formatter is made once, and a time in the minute last named is not
// formatted again.
class ShortTimeFormat {
public:
    explicit ShortTimeFormat(QLocale locale = QLocale());
    ~ShortTimeFormat();
    ShortTimeFormat(ShortTimeFormat&&) noexcept;
    ShortTimeFormat& operator=(ShortTimeFormat&&) noexcept;

    const QLocale& locale() const { return m_locale; }
    QString operator()(Instant instant, const QTimeZone& zone);

private:
    struct Formatter;
    QLocale m_locale;
    std::unique_ptr<Formatter> m_formatter; // none when ICU has no formatter for the locale
    // The last wall-clock minute named and its text.
    std::optional<std::pair<QDateTime, QString>> m_last;
};

// The date in the fixed "EEE, d MMM" form, in the locale's words ("Mon, 6 May").
QString weekdayDayMonth(Instant instant, const QTimeZone& zone, const QLocale& locale);

} // namespace tarnwick::DateTimeText
