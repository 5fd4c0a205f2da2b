#pragma once

#include "Support/Instant.h"
#include "TimelineViews/DisplayOptions.h"

#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QPainter;
class QTimer;

namespace tarnwick {

// The Claude writer's busy mark: a small pixel creature at its laptop that
// cycles through six frames at 8 frames a second while shown.
//
//   auto* mascot = new ClaudeLoadingMascot(/*compact*/ false, row);
//   mascot->setDisplayOptions(display);
//
// Under reduce motion it holds frame 2. The frame comes from the clock, so
// every mascot on screen shows the same one.
class ClaudeLoadingMascot final : public QWidget {
    Q_OBJECT

public:
    // One filled rectangle of the 190 x 136 design, origin top left, in one
    // of the five palette colours.
    struct Block {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int colour = 0; // 0 to 4
        bool operator==(const Block&) const = default;
    };
    using Frame = std::vector<Block>;

    // How the design sits in a canvas: scaled by `scale`, then moved by the offset.
    struct Placement {
        double scale = 1;
        double dx = 0;
        double dy = 0;
    };

    static constexpr double designWidth = 190;
    static constexpr double designHeight = 136;
    static constexpr int frameIntervalMs = 125;
    static constexpr int stillFrame = 2;

    explicit ClaudeLoadingMascot(bool compact, QWidget* parent = nullptr);

    void setDisplayOptions(const DisplayOptions& options);
    void setClock(std::function<Instant()> clock);
    int frameIndex() const { return frameIndex(m_clock(), m_display.reduceMotion); }
    bool animating() const;

    // Built once per process; painted in list order, later over earlier.
    static const std::array<Frame, 6>& frames();
    static QColor paletteColour(int colour, bool dark);
    // floor(seconds since the reference date × 8) modulo 6; the still frame
    // under reduce motion.
    static int frameIndex(Instant now, bool reduceMotion);
    // Fits the design in `canvas` without distortion, centred.
    static Placement placement(const QSizeF& canvas);
    static void paintFrame(QPainter& painter, const Frame& frame, const QSizeF& canvas, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followMotion();

    bool m_compact = false;
    DisplayOptions m_display;
    std::function<Instant()> m_clock;
    QTimer* m_timer = nullptr;
};

} // namespace tarnwick
