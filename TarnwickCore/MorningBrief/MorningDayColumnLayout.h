#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "MorningBrief/MorningBriefLayoutMetrics.h"
#include "Support/Instant.h"

#include <QChar>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// The geometry of the morning day column: today's working hours as a
// vertical axis drawn top to bottom, the day's events as blocks in lanes,
// the largest stretch of the working day still free and the now line.
// Every vertical position is a viewport position along the axis, moved
// down by the column's top inset. Pure: recomputed from its inputs each time.
class MorningDayColumnLayout {
public:
    // The hour labels take the left of the column; the events the rest.
    static constexpr double labelColumnWidth = 42;
    static constexpr double topInset = 7;
    static constexpr double axisX = 40;
    static constexpr double blockGap = 3;
    // A free stretch shorter than this is not worth pointing out.
    static constexpr double shownFreeSeconds = 3600;

    struct Inputs {
        QSizeF size;
        Instant now;
        QTimeZone zone;
        int workStart = 9;
        int workEnd = 18;
        // The day's events, with their real categories.
        std::vector<Event> events;
        bool verifiedWeek = false;
        MorningBriefLayoutMetrics metrics{0};
        // The plain time of day, as the app shows it.
        std::function<QString(Instant)> timeText;
        // The letter of a meeting worth preparing for; none for other events.
        std::function<std::optional<QChar>(const QString&)> letter;
    };

    struct HourMark {
        Instant date;
        double y = 0; // top of the label row
        QString text;

        bool operator==(const HourMark&) const = default;
    };

    struct Block {
        Event event; // the day's event, with its real category
        int lane = 0;
        int laneCount = 1;
        QRectF rect;
        QString label;     // title · start–end
        QString timeRange; // start–end
        std::optional<QChar> letter;
        bool showsBadge = false;
        bool showsText = false;
        bool showsTimeRange = false;
        double textSize = 9;

        const QString& id() const { return event.id; }
        // The badge's frame inside the block, vertically centred.
        QRectF badgeRect() const;
        // Where the title (and time range) go: after the badge when shown.
        QRectF textRect() const;
    };

    struct FreeBlock {
        Viewport span;
        QString heading; // "Largest remaining unbooked block" once the day has begun
        QString range;   // start–end
        QRectF rect;
    };

    static MorningDayColumnLayout of(const Inputs& inputs);

    // The whole hours from the viewport's start to its end, both included.
    static std::vector<Instant> hourMarks(const Viewport& viewport, const QTimeZone& zone);

    // The longest free stretch of the rest of the working day; the earliest
    // of equally long ones. None when the week cannot be trusted, when an
    // all-day blocker or an event of unknown availability makes any free
    // time a guess, or when nothing is free.
    static std::optional<Viewport> largestUnbookedBlock(
        const std::vector<Event>& events, const Viewport& viewport, Instant now, bool verifiedWeek);

    const Viewport& viewport() const { return m_viewport; }
    double axisLength() const { return m_axisLength; }
    double eventAreaWidth() const { return m_eventAreaWidth; }
    const std::vector<HourMark>& hours() const { return m_hours; }
    // Meetings, then context entries; later blocks are drawn on top.
    const std::vector<Block>& blocks() const { return m_blocks; }
    const std::optional<FreeBlock>& freeBlock() const { return m_freeBlock; }
    // The top of the one-point now line; none outside the working hours.
    std::optional<double> nowLineY() const { return m_nowLineY; }

    // The topmost block under a point of the column.
    const Block* blockAt(QPointF point) const;
    const Block* block(const QString& eventID) const;

private:
    Viewport m_viewport;
    double m_axisLength = 1;
    double m_eventAreaWidth = 1;
    std::vector<HourMark> m_hours;
    std::vector<Block> m_blocks;
    std::optional<FreeBlock> m_freeBlock;
    std::optional<double> m_nowLineY;
};

} // namespace tarnwick
