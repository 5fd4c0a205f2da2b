#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tarnwick {

// The title label drawn beside a meeting block too small to show its own
// title, with a connector pointing back at the block. Plot coordinates.
struct ShortMeetingHint {
    QString id;
    QString title;
    QRectF rect;
    bool right = true; // beside the block's trailing edge, else its leading edge

    bool operator==(const ShortMeetingHint&) const = default;
};

namespace ShortMeetingHints {

// Width of a text in the hint font (10 × scale, regular).
using Measure = std::function<double(const QString& text)>;

// A title of 19 or more user-perceived characters becomes its first 17 and
// "…"; the cut never splits a character (an emoji sequence, a base letter
// and its accents).
QString hintTitle(const QString& title);

// The first `count` user-perceived characters of the title with its
// whitespace runs collapsed to single blanks: the sample a layered block
// must fit to show its title at all.
QString titleSample(const QString& title, int count = 2);

// Whether a native tile's title shows: 14 × scale of width left after the
// 12 × scale margins and 9 × scale per clipped edge, and room for one line
// (`lineHeight`, already rounded up) plus 2 × scale.
bool nativeTitleFits(const QRectF& block, int clippedEdges, double lineHeight, double scale);

// Whether a layered block's title shows: at least 10 × scale high, and the
// sample fits the available width less its fade, min(12 × scale, 0.3 × width).
bool layeredTitleFits(const QRectF& block, double availableWidth, double sampleWidth, bool sampleEmpty, double scale);

// Places hints one meeting at a time, in meeting order. Every placed hint
// becomes an obstacle for the next, so hints never cover each other.
class Placer {
public:
    // `obstacles`: the blocks, context frames, banners, the now strip and the
    // free-day tail, in plot coordinates. No hint starts above `highestTop`:
    // below an all-day band it moves down rather than onto it.
    Placer(double plotWidth, double scale, std::vector<QRectF> obstacles,
        double highestTop = -std::numeric_limits<double>::infinity());

    // The hint on the block's right side when that is free, else on its left;
    // none when neither side stays inside the plot and clear of every
    // obstacle (with 3 × scale to the sides and 2 × scale above and below).
    // The block's own rectangle is not an obstacle to its hint, nor are
    // the `own` rectangles: the tiles of a stack when `block` spans them.
    std::optional<ShortMeetingHint> place(const QString& id, const QString& title, const QRectF& block,
        const Measure& measure, const std::vector<QRectF>& own = {});

    const std::vector<QRectF>& obstacles() const { return m_obstacles; }

private:
    bool accepts(const QRectF& hint, const QRectF& block, const std::vector<QRectF>& own) const;

    double m_plotWidth;
    double m_scale;
    double m_highestTop;
    std::vector<QRectF> m_obstacles;
};

} // namespace ShortMeetingHints

} // namespace tarnwick
