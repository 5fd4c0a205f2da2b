#include "TimelineGeometry/PrepPanelPresentation.h"

namespace tarnwick {

void PrepPanelPresentation::setDocked(bool docked)
{
    mode = docked ? Mode::edgeLine : Mode::expanded;
}

void PrepPanelPresentation::setHovered(bool hovered)
{
    if (!docked() || busy())
        return;
    mode = hovered ? Mode::hoverBar : Mode::edgeLine;
}

std::uint64_t PrepPanelPresentation::begin(bool mounting)
{
    ++revision; // wraps
    phase = mounting ? Phase::mounting : Phase::transitioning;
    return revision;
}

void PrepPanelPresentation::animate(std::uint64_t started)
{
    if (started == revision)
        phase = Phase::transitioning;
}

bool PrepPanelPresentation::complete(std::uint64_t started)
{
    if (started != revision || !busy())
        return false;
    phase = Phase::settled;
    return true;
}

void PrepPanelPresentation::close()
{
    ++revision;
    mode = Mode::closed;
    phase = Phase::settled;
}

} // namespace tarnwick
