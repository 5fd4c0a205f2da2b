#include "AppShell/WelcomeWindowPlacement.h"

#include <algorithm>

namespace tarnwick::WelcomeWindowPlacement {

namespace {

QRect centred(QSize size, const QRect& space)
{
    const QSize fitted = size.boundedTo(space.size()).expandedTo(QSize(1, 1));
    return QRect(QPoint(space.x() + (space.width() - fitted.width()) / 2, space.y() + (space.height() - fitted.height()) / 2),
        fitted);
}

bool fits(QSize size, const QRect& space) { return size.width() <= space.width() && size.height() <= space.height(); }

} // namespace

QRect frame(QSize size, const QRect& workArea, const std::optional<QRect>& strip)
{
    if (!strip || !strip->intersects(workArea))
        return centred(size, workArea);
    // The full width of the work area above and below the strip.
    const QRect above(workArea.left(), workArea.top(), workArea.width(), std::max(strip->top() - workArea.top(), 0));
    const QRect below(workArea.left(), strip->bottom() + 1, workArea.width(),
        std::max(workArea.bottom() - strip->bottom(), 0));
    if (fits(size, above))
        return centred(size, above);
    if (fits(size, below))
        return centred(size, below);
    const QRect& taller = above.height() >= below.height() ? above : below;
    QRect placed = centred(size, taller);
    placed.moveTop(taller.top());
    return placed;
}

} // namespace tarnwick::WelcomeWindowPlacement
