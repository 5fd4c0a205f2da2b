/*
 * Builds the translucent badge fill and turns the reader's two font switches into a
 * TimelineTypeface request, its third argument held false.
 */
#include "BriefViews/BriefReaderTokens.h"

#include "TimelineViews/TimelineTypeface.h"

namespace tarnwick::BriefReaderTokens {

QColor citationBadgeFill() { return QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0.18f); }

QFont readerFont(double size, bool semibold, bool italic)
{
    return TimelineTypeface::systemFont(size, semibold ? FontWeight::semibold : FontWeight::regular, false, italic);
}

} // namespace tarnwick::BriefReaderTokens
