#pragma once

#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>

namespace tarnwick {

// The weekday labels of the timeline: the locale's best pattern for the
// skeletons "EEEE" (long) and "EEE" (short), each made on its first label and
// kept for the owner's life. Only a previewed day is labelled, so a session
// that never previews one never loads ICU's date patterns and names. The day
// is found in the zone given at each call, so a changed zone is followed
// without rebuilding anything.
class DayFormatters {
public:
    explicit DayFormatters(QLocale locale = QLocale());
    ~DayFormatters();
    DayFormatters(const DayFormatters&) = delete;
    DayFormatters& operator=(const DayFormatters&) = delete;

    // The weekday of the calendar day that holds `date` in `zone`.
    QString dayLabel(Instant date, const QTimeZone& zone, bool shortForm) const;

    // The locale's pattern for a skeleton; the skeleton itself when ICU has none.
    static QString pattern(const QLocale& locale, const QString& skeleton);

private:
    struct Format;
    const Format& format(bool shortForm) const;

    QLocale m_locale;
    mutable std::unique_ptr<Format> m_long;
    mutable std::unique_ptr<Format> m_short;
};

} // namespace tarnwick
