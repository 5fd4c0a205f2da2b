#include "TimelineGeometry/WindowTransitionMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::WindowTransitionMotion {

namespace {

double unit(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); }

} // namespace

double smoothstep(double x)
{
    x = unit(x);
    return x * x * (3 - 2 * x);
}

double smootherstep(double x)
{
    x = unit(x);
    return x * x * x * (x * (6 * x - 15) + 10);
}

double easeIn(double x)
{
    x = unit(x);
    return x * x;
}

bool snapshotAllowed(Size size, double scale)
{
    if (!(size.width > 0) || !(size.height > 0) || !(scale > 0))
        return false;
    return scale * scale * size.width * size.height <= snapshotPixelLimit;
}

std::vector<Strip> deformationStrips(int pixelWidth)
{
    std::vector<Strip> strips;
    if (pixelWidth <= 0)
        return strips;
    const int count = std::min(pixelWidth, maximumStrips);
    strips.reserve(std::size_t(count));
    const auto w = static_cast<long long>(pixelWidth);
    for (int i = 0; i < count; ++i) {
        const int start = int(i * w / count);
        const int end = int((i + 1) * w / count);
        strips.push_back({.start = start, .end = end, .x = double(start) / double(w), .width = double(end - start) / double(w)});
    }
    return strips;
}

Rect stripFrame(const Strip& strip, double progress, Size bounds)
{
    const double a = std::sin(unit(progress) * std::numbers::pi);
    const double height = bounds.height * (1 - squeezeDepth * a * strip.x * strip.x);
    return {.x = strip.x * bounds.width, .y = (bounds.height - height) * 0.5, .width = strip.width * bounds.width + 0.5,
        .height = height};
}

double restorePictureAlpha(double progress) { return std::max((unit(progress) - 0.65) / 0.35, 0.0); }

namespace {

// 0 before `start`, 1 from `end` on, linear between; a step at `end` when
// the two meet.
double ramp(double x, double start, double end)
{
    if (end <= start)
        return x < end ? 0.0 : 1.0;
    return std::clamp((x - start) / (end - start), 0.0, 1.0);
}

} // namespace

double Crossfade::outgoingAlpha(double progress) const { return 1 - ramp(unit(progress), outgoingStart, outgoingEnd); }

double Crossfade::incomingAlpha(double progress) const { return ramp(unit(progress), incomingStart, incomingEnd); }

double morphOutgoingAlpha(double progress) { return prepMorph.outgoingAlpha(progress); }

double morphIncomingAlpha(double progress) { return prepMorph.incomingAlpha(progress); }

double morphCornerRadius(double progress) { return 18 - 2 * unit(progress); }

} // namespace tarnwick::WindowTransitionMotion
