#pragma once

#include "Support/Instant.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>

namespace tarnwick {

// The timeline's zone and its time texts: "HH:mm", and for a dated text the
// locale's own arrangement of weekday, day, month and 24-hour time. The zone
// is kept until the owner is told that the system's zone changed; the dated
// format is built once per zone and locale.
class TimeTexts {
public:
    explicit TimeTexts(QTimeZone zone, QLocale locale = QLocale());
    ~TimeTexts();
    TimeTexts(const TimeTexts&) = delete;
    TimeTexts& operator=(const TimeTexts&) = delete;

    const QTimeZone& zone() const { return m_zone; }
    void setZone(QTimeZone zone);

    QString text(Instant instant, bool dated) const;
    // The locale's pattern for the skeleton "EEEdMMMHHmm".
    static QString datedPattern(const QLocale& locale);

private:
    QString make(Instant instant, bool dated) const;

    QTimeZone m_zone;
    QLocale m_locale;
    struct DatedFormat;
    mutable std::unique_ptr<DatedFormat> m_dated;
    // Texts made so far, by instant and form: a crowded strip asks for the
    // same few hundred on every repaint.
    mutable QHash<std::pair<qint64, bool>, QString> m_made;
};

} // namespace tarnwick
