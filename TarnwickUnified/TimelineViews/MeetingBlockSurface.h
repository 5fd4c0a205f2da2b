#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace tarnwick {

// The decorative background of `smooth` and `grain` blocks and of the
// all-day banner, from one event colour. Draws no text and is not
// accessible.
struct MeetingBlockSurface {
    QString color;
    // The three settings the surface reads.
    double eventGradient = 0;
    MeetingBlockStyle meetingBlockStyle = MeetingBlockStyle::smooth;
    Appearance appearance = Appearance::lightText;
    bool current = false;
    bool past = false;
    double radius = 0;
    // Varies the bloom placement between blocks (an event id, say).
    QString variant;

    bool operator==(const MeetingBlockSurface&) const = default;

    void paint(QPainter& painter, const QRectF& rect) const;

    // The surface's group opacity: 0.99 under high contrast, else 1 past,
    // 0.98 current, 0.96 otherwise.
    double opacity() const;
};

// Greys the part of a block that lies in the past: the leading `width` of
// `totalWidth` is desaturated and lifted by 0.04.
struct ElapsedMeetingTreatment {
    double width = 0;
    double totalWidth = 0;

    // Paints `content` (which draws in `rect`) with the treatment applied.
    void paint(QPainter& painter, const QRectF& rect, const std::function<void(QPainter&)>& content) const;
};

} // namespace tarnwick
