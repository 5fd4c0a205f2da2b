/*
 * Passes the layers straight to the painter unless a load is pending; then they go into one
 * off-screen group, greyed and faded whole so overlaps don't show through.
 */
#include "TimelineViews/LoadDimming.h"

#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineEffects.h"

#include <QPainter>

namespace tarnwick {

void LoadDimming::paint(QPainter& painter, const QRectF& rect, const std::function<void(QPainter&)>& layers) const
{
    if (!loadPending) {
        layers(painter);
        return;
    }
    PaintLayer group(painter, rect);
    group.paint(layers);
    TimelineEffects::adjustSaturationAndBrightness(group.image(), saturation(), 0);
    group.composite(painter, opacity());
}

} // namespace tarnwick
