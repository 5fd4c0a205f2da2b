#pragma once

#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tarnwick {

class PresentationState;
class TimelineContextSummaries;
class TitleColorLookup;

// Every text the hover bubble shows for one meeting, computed once when the
// row is built so the views only lay them out. Rows compare field by field,
// which decides whether a visible bubble needs new content.
struct HoverMeetingRow {
    QString title;
    // "09:00 – 10:30 · 1h 30m", "09:00 · Reminder" or "All day", then
    // " · Declined" when the user declined.
    QString time;
    // Hex colour of the title and the dot.
    QString color;
    // "Cancelled", "Today", "Scheduled now", "Next", "Tomorrow", ... or empty.
    QString day;
    // "Starts in 12m", "12m left", "Ended" or the start date.
    QString date;
    bool startToday = false;
    std::optional<QString> recurrence; // absent: not a series
    // Preview rows only, else empty: the timeline's context line and its
    // caption (source label and line).
    QString context;
    QString previewDescription; // the notes as plain text, at most 500 characters
    QString contextHelp;
    QString previewLocation;
    // "mappin.and.ellipse", "phone" or "video".
    QString locationSymbol = QStringLiteral("mappin.and.ellipse");
    // The faces shown (at most four) and the count of the rest.
    QList<Attendee> people;
    int additionalPeople = 0;
    int guestCount = 0;
    QString peopleTitle;
    QString responses;
    QString peopleHelp;

    bool operator==(const HoverMeetingRow&) const = default;

    // What a row reads of the model, at the moment it is made.
    struct Sources {
        Instant now;
        QTimeZone zone;
        TitleColorLookup& colors;
        // The eligible events, among which the next meetings are found.
        PresentationState& presentation;
        const TimelineContextSummaries& contexts;
    };

    static HoverMeetingRow make(const Event& event, const Sources& sources, bool preview);

    // The location line: the place, a dial-in hint or the conference
    // provider, and its symbol; empty text when there is none.
    struct Location {
        QString text;
        QString symbol;
        bool operator==(const Location&) const = default;
    };
    static Location location(const Event& event);
};

} // namespace tarnwick
