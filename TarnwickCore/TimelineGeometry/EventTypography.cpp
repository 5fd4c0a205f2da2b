#include "TimelineGeometry/EventTypography.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::EventTypography {

double titleFont(double requested, double height, double verticalInset)
{
    // fmax ignores a NaN height term.
    const double fitting = std::fmax((height - 2 * verticalInset) / 1.25, 8);
    return std::min(requested, fitting);
}

bool fitsTwoLines(double font, double height, double secondaryMinimum, double verticalInset, double lineSpacing)
{
    const double secondary = std::max(font * 0.75, secondaryMinimum);
    return std::ceil(font * 1.25) + std::ceil(secondary * 1.25) + lineSpacing + 2 * verticalInset <= height;
}

double twoLineTitleFont(double requested, double height, double scale, double verticalInset)
{
    double font = titleFont(requested, height, verticalInset);
    const double floor = 10 * scale;
    if (font <= floor)
        return font;
    const double secondaryMinimum = 9 * scale;
    const double lineSpacing = 2 * scale;
    if (!fitsTwoLines(floor, height, secondaryMinimum, verticalInset, lineSpacing))
        return font;
    while (font > floor && !fitsTwoLines(font, height, secondaryMinimum, verticalInset, lineSpacing)) {
        const double next = std::max(font - 0.5, floor);
        // Beyond 2^53 points a half-point step no longer lowers the size.
        if (!(next < font))
            break;
        font = next;
    }
    return font;
}

} // namespace tarnwick::EventTypography
