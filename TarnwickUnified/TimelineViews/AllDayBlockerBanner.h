#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/Event.h"

#include <QFont>
#include <QString>

#include <vector>

class QPainter;

namespace tarnwick {

// The banner tile of an all-day blocker segment (a holiday, sick leave, an
// off-site): tinted and marked by what the first event's title describes.
struct AllDayBlockerBanner {
    std::vector<Event> events;
    double width = 0;
    double height = 0;
    double scale = 1;
    MeetingBlockStyle style = MeetingBlockStyle::luminous;
    bool highContrast = false;
    bool hovered = false;

    struct Decoration {
        QString color;
        QString symbol;

        bool operator==(const Decoration&) const = default;
    };

    static Decoration decoration(const Event& event);
    Decoration decoration() const;

    // "Title · +N · All day"; "All day" without events. Also the spoken label.
    QString label() const;

    QFont labelFont() const;
    QString inkColor() const;
    bool showsContent() const;
    bool showsIcon() const;

    // Draws with its top-left corner at the painter's origin.
    void paint(QPainter& painter) const;
};

} // namespace tarnwick
