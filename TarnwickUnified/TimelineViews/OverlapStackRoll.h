#pragma once

#include "TimelineViews/OverlapBarrelRoll.h"
#include "TimelineViews/TimelineEventContent.h"
#include "TimelineViews/TimelineScene.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

namespace tarnwick {

// The barrel roll of overlap stacks whose front meeting changed: 320 ms,
// easing in and out, the old front rolling away while the new one rolls in.
// It does not matter what rotated the stack (the badge, a screen reader, the
// model): the canvas compares the fronts of consecutive scenes and reports
// each change here. The tick timer runs only while something rolls.
class OverlapStackRoll final : public QObject {
    Q_OBJECT

public:
    static constexpr int durationMs = 320;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit OverlapStackRoll(QObject* parent = nullptr, Clock clock = {});

    // Replaces the clock (a test's hand-moved one); call while nothing rolls.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // What a rolling stack draws over its new front block.
    struct Frame {
        TimelineEventContent outgoing;
        QRectF outgoingRect; // widget coordinates
        QString incomingID;
        // Eased progress, 0...1.
        double progress = 0;

        OverlapBarrelRoll outgoingRoll() const { return {.amount = progress, .incoming = false}; }
        OverlapBarrelRoll incomingRoll() const { return {.amount = 1 - progress, .incoming = true}; }
    };

    // The stack's front changed from `outgoing` to the event `incomingID`.
    // Under reduce motion the new front simply shows. A change during a roll
    // starts over, the block that was coming in now going out.
    void rotate(const QString& stackID, TimelineEventContent outgoing, QRectF outgoingRect, QString incomingID,
        bool reduceMotion);

    // Rolls every stack whose front block differs between two consecutive
    // scenes of the canvas.
    void follow(const TimelineScene& before, const TimelineScene& after, bool reduceMotion);

    // The stack's roll at this moment; none at rest.
    std::optional<Frame> frame(const QString& stackID) const;
    bool rolling() const { return !m_rolls.empty(); }
    bool ticking() const { return m_timer.isActive(); }
    // Drops the rolls that are over and stops the timer once none is left;
    // the timer calls it, tests may too.
    void tick();
    // Ends every roll at once (the scene went away).
    void clear();

    // Draws a front block (the painter at its top-left corner) in the middle
    // of its stack's roll, with the block going away; false, drawing
    // nothing, when the stack is at rest.
    bool paint(QPainter& painter, const TimelineEventContent& front, QRectF frontRect, TileShadowCache& shadows,
        const DisplayOptions& options) const;

Q_SIGNALS:
    // Something rolled on, or came to rest: paint again.
    void advanced();

private:
    struct Roll {
        TimelineEventContent outgoing;
        QRectF outgoingRect;
        QString incomingID;
        qint64 startedMs = 0;
    };

    double progress(const Roll& roll) const;

    Clock m_clock;
    QTimer m_timer;
    std::map<QString, Roll> m_rolls;
};

} // namespace tarnwick
