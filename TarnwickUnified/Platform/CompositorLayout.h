#pragma once

#include <QRect>
#include <Qt>

#include <vector>

namespace tarnwick {

// One output as a Wayland compositor lays it out, in its XWayland's root
// coordinates: the whole output and the part windows may use, less the bars
// that reserve an edge of it.
struct OutputArea {
    QRect geometry;
    QRect usable;

    bool operator==(const OutputArea&) const = default;
};

// What a Wayland compositor knows of its outputs and of how it places X11
// windows, where its XWayland carries neither: sway's root has no work area
// (`_NET_WORKAREA`), and its window manager centres every floating window,
// whatever position the window asks for.
class CompositorLayout {
public:
    virtual ~CompositorLayout() = default;

    // Whether the window manager ignores the positions the program's windows
    // ask for; they are then kept outside its management, where the X server
    // puts them where they ask.
    virtual bool ignoresWindowPositions() const = 0;
    // The outputs and their usable areas; empty when unknown.
    virtual std::vector<OutputArea> outputAreas() const = 0;
};

// A desktop whose X server says all itself: no outputs to add, positions kept.
class PlainX11Layout final : public CompositorLayout {
public:
    bool ignoresWindowPositions() const override { return false; }
    std::vector<OutputArea> outputAreas() const override { return {}; }
};

class MemoryCompositorLayout final : public CompositorLayout {
public:
    MemoryCompositorLayout(bool ignoresPositions, std::vector<OutputArea> outputs)
        : m_ignoresPositions(ignoresPositions), m_outputs(std::move(outputs))
    {
    }
    bool ignoresWindowPositions() const override { return m_ignoresPositions; }
    std::vector<OutputArea> outputAreas() const override { return m_outputs; }

private:
    bool m_ignoresPositions;
    std::vector<OutputArea> m_outputs;
};

// The flags of a window the program places itself (the strip, the bubble,
// the details, the prep panel and the transition between them): where the
// window manager ignores the positions windows ask for, the window is kept
// outside its management (override-redirect). One that takes the keyboard
// is then a normal window rather than a utility one: sway gives a window
// outside its management the keyboard on a click, but never a utility window.
Qt::WindowFlags selfPlacedFlags(Qt::WindowFlags wanted, const CompositorLayout& compositor);

} // namespace tarnwick
