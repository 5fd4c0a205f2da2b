/*
 * Interpolates sizes from the offered width and gives the main column what padding, side column
 * and gap leave over.
 */
#include "MorningBrief/MorningBriefLayoutMetrics.h"

#include <algorithm>

namespace tarnwick {

double MorningBriefLayoutMetrics::scaled(double compact, double regular, double wide) const
{
    if (m_width < 760)
        return compact;
    // At 800, horizontal padding is 16 + 4 * 40 / 80 = 18.
    if (m_width <= 840)
        return compact + (regular - compact) * (m_width - 760) / 80;
    if (m_width < 960)
        return regular + (wide - regular) * (m_width - 840) / 120;
    return wide;
}

double MorningBriefLayoutMetrics::mainColumnWidth() const
{
    return std::max(0.0, m_width - 2 * horizontalPadding() - sideColumnWidth() - columnGap());
}

} // namespace tarnwick
