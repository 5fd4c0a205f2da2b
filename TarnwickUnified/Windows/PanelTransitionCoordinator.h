#pragma once

#include "Windows/FirstPaintWatch.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// The timing curve of one panel animation.
enum class PanelEasing { linear, smoothstep, easeIn, smootherstep };

QString panelEasingName(PanelEasing easing);
// The eased progress for a linear one; NaN and values outside 0...1 are
// clamped first (NaN reads as 0).
double eased(PanelEasing easing, double progress);

// How one animation runs, besides its mode, frame and duration.
struct PanelTransitionOptions {
    // Raise and activate the window when a non-hidden animation completes.
    bool activate = false;
    // Whether the window takes mouse events while it animates.
    bool interactive = false;
    // The caller's per-frame callback with the linear progress 0...1, and
    // its completion callback (once per completed animation, never for a
    // superseded one).
    std::function<void(double)> step;
    std::function<void()> finish;
    // Runs once the window shows its first painted frame (at once when it
    // already does), even after a later animation superseded this one;
    // never when the window hides first.
    std::function<void()> shown;
    // Overrides for other panels' motions; absent: the window's current
    // frame (the target frame when a hidden window shows as a hover),
    // its current opacity and the mode's curve (smoothstep when showing
    // or growing, x² when hiding).
    std::optional<QRect> from;
    std::optional<double> fromOpacity;
    std::optional<PanelEasing> easing;
};

// Moves and fades one floating top-level window between three modes:
// `hidden`, `hover` (the hover bubble, or a panel's small rail) and
// `expanded` (the bubble grown into the meeting details, or the prep panel).
// Frames step on a 16 ms precise timer; a single-shot deadline timer of
// exactly the duration completes the animation when ticks come late. Every
// new animation, `cancel`, `reset` and `hide` raises the generation, which
// makes everything a superseded animation scheduled inert: only the newest
// completion ever runs. Opacity is used only where a compositing manager
// blends windows; without one the window just shows and hides, and an
// animation that would change nothing visible completes at once. A window
// an animation shows stays transparent, and the animation's clock stands,
// until the window has painted (or 100 ms passed): mapped, a window has
// nothing of its own to show for a frame or two, and under a reparenting
// window manager its new frame still lacks the compositor's no-shadow hint
// (a square box around it). Main thread only.
class PanelTransitionCoordinator final : public QObject {
    Q_OBJECT

public:
    enum class Mode { hidden, hover, expanded };

    // Monotonic seconds.
    using Clock = std::function<double()>;

    using Options = PanelTransitionOptions;

    explicit PanelTransitionCoordinator(QWidget& panel, QObject* parent = nullptr);
    ~PanelTransitionCoordinator() override;

    Mode mode() const { return m_mode; }
    qint64 generation() const { return m_generation; }
    bool isAnimating() const { return bool(m_step); }
    QWidget* panel() const { return m_panel; }

    // Animates to `to`, ending at `frame` (global coordinates) with opacity 1
    // (0 and ordered out for `hidden`). Reduce motion or a duration of 0 or
    // less completes within the call.
    void animate(Mode to, const QRect& frame, double duration, bool reduceMotion, Options options = {});
    // Stops where it is; no completion runs.
    void cancel();
    // `cancel`, then takes `mode` as the mode; the window is not touched.
    void reset(Mode mode);
    // `cancel`, mode hidden, the window hidden and passing mouse events on.
    void hide();
    // `hide` for a window another one now covers (the bubble the details
    // grow out of). Where windows blend, it turns transparent over a few
    // frames first: unmapped while opaque, it showed under picom as a black
    // square of its size for a frame.
    void hideUnderCover();
    // Drives the stored animation by hand: 1 or more completes it, below 1 is
    // one frame. A window still waiting for its first paint shows the frame
    // at once. Nothing without an animation in flight.
    void advance(double progress);
    // The window was shown and has not painted yet: transparent where
    // windows blend, its clock and `shown` callbacks waiting.
    bool awaitingFirstPaint() const { return m_held; }
    // The opacity the window has, or gets once it has painted.
    double opacity() const;

    // No timer runs and the window is never shown or activated; an animation
    // stays at progress 0 until `advance` drives it (the launch self-check).
    bool hiddenRendering() const { return m_hiddenRendering; }
    void setHiddenRendering(bool hidden) { m_hiddenRendering = hidden; }

    // For tests and the self-check: the clock the ticks read, and whether a
    // compositing manager blends windows (absent: asked on every animation).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setCompositing(std::optional<bool> compositing) { m_compositing = compositing; }

    static QString modeName(Mode mode);
    // Whether the window passes mouse events through to what lies below it.
    static void setIgnoresMouseEvents(QWidget& window, bool ignores);
    static bool ignoresMouseEvents(const QWidget& window);

private:
    bool compositing() const;
    void tick();
    void startClock(qint64 generation, double duration);
    void setOpacity(double opacity);
    // The window shows what it painted: the held opacity, a waiting clock
    // and the `shown` callbacks.
    void reveal();
    // The window hid before it painted.
    void dropReveal();

    Mode m_mode = Mode::hidden;
    qint64 m_generation = 0;
    QPointer<QWidget> m_panel;
    QTimer m_frames;
    QTimer m_deadline;
    std::function<void(double)> m_step;
    std::function<void()> m_finish;
    double m_startTime = 0;
    double m_duration = 0;
    bool m_hiddenRendering = false;
    Clock m_clock;
    std::optional<bool> m_compositing;
    FirstPaintWatch m_firstPaint;
    bool m_held = false;
    bool m_holdsOpacity = false;
    double m_heldOpacity = 1;
    std::vector<std::function<void()>> m_shown;
    // The generation and duration whose ticks start at the first paint.
    std::optional<qint64> m_clockWaiting;
    double m_waitingDuration = 0;
};

} // namespace tarnwick
