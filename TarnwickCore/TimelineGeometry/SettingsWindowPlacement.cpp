#include "TimelineGeometry/SettingsWindowPlacement.h"

#include <algorithm>

namespace tarnwick::SettingsWindowPlacement {

namespace {

qint64 overlapArea(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

} // namespace

QRect newFrame(QSize wanted, const QRect& visible)
{
    const int width = std::max(1, std::min(wanted.width(), visible.width() - 48));
    const int height = std::max(1, std::min(wanted.height(), visible.height() - 48));
    const int free = std::max(0, visible.width() - width);
    const int x = visible.left() + std::min(24, free / 2);
    const int y = visible.top() + std::max(0, (visible.height() - height) / 2);
    return {x, y, width, height};
}

QRect existingFrame(const QRect& frame, QSize wanted, const std::vector<QRect>& visibleFrames, const QRect& target)
{
    if (std::any_of(visibleFrames.begin(), visibleFrames.end(), [&](const QRect& visible) { return visible.contains(frame); }))
        return frame;
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    for (const QRect& visible : visibleFrames) {
        if (const qint64 area = overlapArea(frame, visible); area > bestArea) {
            best = &visible;
            bestArea = area;
        }
    }
    if (!best)
        return newFrame(wanted, target);
    // Clamped: no larger than the work area, then moved inside it.
    const int width = std::min(frame.width(), best->width());
    const int height = std::min(frame.height(), best->height());
    const int x = std::clamp(frame.left(), best->left(), best->left() + best->width() - width);
    const int y = std::clamp(frame.top(), best->top(), best->top() + best->height() - height);
    return {x, y, width, height};
}

} // namespace tarnwick::SettingsWindowPlacement
