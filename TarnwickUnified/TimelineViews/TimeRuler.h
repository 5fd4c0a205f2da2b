#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelinePresentation/TimelineMetrics.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <vector>

class QPainter;

namespace tarnwick {

// One kept ruler label. `time` (seconds since 1970) joins it to its tick;
// `x` is its leading edge in plot coordinates, already inside the plot.
struct RulerLabel {
    double time = 0;
    QString text;
    double x = 0;
    double width = 0;

    bool operator==(const RulerLabel&) const = default;
};

// The backmost layer of the timeline: a baseline, a tick at every step of an
// hour grid that adapts to the window and the plot width, and a label under
// each tick that fits without touching its left neighbour. Across a change
// of the UTC offset every label carries its offset. Plot coordinates.
struct TimeRuler {
    Viewport viewport;
    TimelineMetrics metrics;
    MeetingBlockStyle style = MeetingBlockStyle::luminous;
    Appearance appearance = Appearance::lightText;
    QTimeZone zone = QTimeZone::utc();
    // The model's time text of a tick.
    std::function<QString(Instant)> timeText;

    QFont labelFont() const;
    QColor labelColor() const;
    // The window's ends have different UTC offsets.
    bool spansOffsetChange() const;
    // Seconds between ticks.
    double step() const;
    // Tick times (seconds since 1970) from the first aligned one, the end excluded.
    std::vector<double> ticks() const;
    // Greedy from the left: a kept label is never dropped for a later one.
    std::vector<RulerLabel> labels() const;

    void paint(QPainter& painter) const;
};

} // namespace tarnwick
