#pragma once

#include "AppModel/CalendarConnection.h"

#include <QIcon>
#include <QImage>

class QPainter;

namespace tarnwick {

// The small 18 × 18 mark of a calendar source in the provider chooser.
namespace CalendarProviderMark {

inline constexpr int side = 18;

// Draws the mark into the 18 × 18 square at `origin`: a white tile inset 1,
// the provider's coloured bands and its day number.
void draw(QPainter& painter, CalendarConnectionProvider provider, QPointF origin = {});
// The drawn mark at a device pixel ratio.
QImage image(CalendarConnectionProvider provider, double devicePixelRatio = 1);
// The desktop's calendar icon where the theme has one, else the drawn mark.
QIcon icon(CalendarConnectionProvider provider);

} // namespace CalendarProviderMark

} // namespace tarnwick
