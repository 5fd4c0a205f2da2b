#pragma once

#include "Windows/DisplayArea.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// The borderless window that carries the timeline above the desktop's bottom
// panel. It never takes the input focus, so clicking the widget leaves the
// keyboard with the application the user works in; it is on every desktop,
// outside the taskbar and the pager, and kept above other windows while
// `alwaysOnTop`. Every frame it is given is kept inside one display.
class TimelinePanel final : public QWidget {
    Q_OBJECT

public:
    explicit TimelinePanel(bool alwaysOnTop, QWidget* parent = nullptr);

    // Makes `content` fill the panel; the panel takes ownership.
    void setContent(QWidget* content);

    // Sets the frame (Qt's global coordinates) after `constrained`.
    void setFrame(const QRect& frame);

    bool alwaysOnTop() const { return m_alwaysOnTop; }
    void setAlwaysOnTop(bool alwaysOnTop);

    // The proposed frame moved and shrunk into the usable bounds of the
    // display it overlaps most (the earliest on a tie); a frame on no display
    // goes to the `fallback` one. The bounds reach down over a bottom panel
    // but never up under a top bar. Unchanged without any display.
    static QRect constrained(const QRect& proposed, const std::vector<DisplayArea>& displays, std::size_t fallback);

    // Heard whenever the window moved, by whoever moved it.
    std::function<void()> moved;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool m_alwaysOnTop = true;
};

} // namespace tarnwick
