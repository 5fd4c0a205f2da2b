#pragma once

#include <cstdint>

namespace tarnwick {

// What the meeting prep panel shows, and where an animated change of it
// stands. Each started change gets a new revision; an animation completes
// only with the revision it was started under, so a late completion of an
// older animation cannot overwrite a newer state.
struct PrepPanelPresentation {
    enum class Mode {
        closed,
        edgeLine, // docked, collapsed to a thin edge line
        hoverBar, // docked and hovered
        expanded,
    };

    enum class Phase {
        settled,
        mounting, // the window is being created before its animation
        transitioning,
    };

    Mode mode = Mode::closed;
    Phase phase = Phase::settled;
    std::uint64_t revision = 0;

    bool operator==(const PrepPanelPresentation&) const = default;

    bool docked() const { return mode == Mode::edgeLine || mode == Mode::hoverBar; }
    bool hovered() const { return mode == Mode::hoverBar; }
    bool busy() const { return phase != Phase::settled; }

    void setDocked(bool docked);
    // Only a settled, docked panel reacts to hovering.
    void setHovered(bool hovered);
    // Starts a change and returns its revision, to be passed to `animate` and
    // `complete`.
    std::uint64_t begin(bool mounting);
    void animate(std::uint64_t revision);
    // False when the revision is stale or nothing is running: the caller must
    // then not apply its end state.
    bool complete(std::uint64_t revision);
    // Settles at once and makes every pending completion stale.
    void close();
};

} // namespace tarnwick
