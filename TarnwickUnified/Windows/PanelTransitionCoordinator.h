#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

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
// animation that would change nothing visible completes at once. Main
// thread only.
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
    // Drives the stored animation by hand: 1 or more completes it, below 1 is
    // one frame. Nothing without an animation in flight.
    void advance(double progress);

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
};

} // namespace tarnwick
