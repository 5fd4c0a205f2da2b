#pragma once

#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// What the morning panel's day summary is computed from: the morning's day
// events in day order and what the app model says about them.
struct MorningDaySummaryInputs {
    std::vector<Event> events;
    // The meetings that have a brief the prep panel may show.
    QSet<QString> briefIDs;
    Instant now;
    QTimeZone zone = QTimeZone::utc();
    // The calendar covers the coming week, so the day can be trusted.
    bool hasVerifiedUpcomingWeek = false;
    bool showsLastKnownSchedule = false;
    std::optional<QString> greetingName;
    // The morning brief's status message.
    QString message;
    // A time of day as the app shows it.
    std::function<QString(Instant)> formatTime;
    QLocale locale;
};

// The texts and the grouped schedule of the day summary, the face the
// morning panel shows while no brief has been prepared. Pure: the same
// inputs always give the same summary, so the view redraws only on change.
struct MorningDaySummary {
    struct Row {
        Event event;
        // "All day", or the start and end joined by an en dash.
        QString timeLabel;
        // Context entries only: the symbol before the title and the length.
        std::optional<QString> symbol;
        std::optional<QString> duration;

        bool isContext() const { return symbol.has_value(); }
        bool operator==(const Row&) const = default;
    };

    struct Section {
        QString title;
        // "N meetings", only once the day is long enough to be split.
        std::optional<QString> countText;
        std::vector<Row> rows;

        bool operator==(const Section&) const = default;
    };

    static inline const QString notReadyTitle = QStringLiteral("Your calendar isn\u2019t ready yet");
    static inline const QString connectHint = QStringLiteral("Connect or refresh your calendar to see today\u2019s schedule.");
    static inline const QString lastKnownLine = QStringLiteral("Last-known schedule \u00b7 Refresh to check for changes.");
    // From this many meetings the schedule is split at noon.
    static constexpr int splitFrom = 6;

    QString greeting;
    QString dateLabel;
    // Only for a trusted day: "3 meetings · 2h 30m booked · 1h focus".
    std::optional<QString> bookingSummary;
    QString takeaway;
    std::optional<QString> supporting;
    // The schedule and the footer show only for a trusted day.
    bool showsSchedule = false;
    std::vector<Section> sections;
    std::optional<QString> footer;

    static MorningDaySummary make(const MorningDaySummaryInputs& inputs);

    // Whole minutes: "45m", "2h", "1h 30m"; negative lengths are "0m". The
    // booked time and the rows' lengths alike.
    static QString durationText(double seconds);

    bool showsFooter() const { return footer.has_value(); }
    bool operator==(const MorningDaySummary&) const = default;
};

} // namespace tarnwick
