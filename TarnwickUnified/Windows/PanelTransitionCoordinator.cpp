#include "Windows/PanelTransitionCoordinator.h"

#include "TimelineGeometry/PanelMotion.h"
#include "Platform/X11Desktop.h"

#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr int frameInterval = 16; // ms, about one refresh of a 60 Hz display
// Long enough for a first paint, short enough that a window never waits long.
constexpr int firstPaintFallbackMs = 100;
// The compositor's frames a covered window takes to turn transparent.
constexpr int coverFadeFrames = 4;

Rect toRect(const QRect& r) { return {.x = double(r.x()), .y = double(r.y()), .width = double(r.width()), .height = double(r.height())}; }

// The edges are rounded, not the size: a frame growing from a fixed corner
// keeps that corner on the same pixel all the way.
QRect toQRect(const Rect& r)
{
    const int left = int(std::lround(r.x));
    const int top = int(std::lround(r.y));
    return QRect(left, top, int(std::lround(r.x + r.width)) - left, int(std::lround(r.y + r.height)) - top);
}

double clampedProgress(double p) { return std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0); }

double monotonicSeconds()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

} // namespace

QString panelEasingName(PanelEasing easing)
{
    switch (easing) {
    case PanelEasing::linear: return QStringLiteral("linear");
    case PanelEasing::smoothstep: return QStringLiteral("smoothstep");
    case PanelEasing::easeIn: return QStringLiteral("easeIn");
    case PanelEasing::smootherstep: return QStringLiteral("smootherstep");
    }
    return {};
}

double eased(PanelEasing easing, double progress)
{
    const double x = clampedProgress(progress);
    switch (easing) {
    case PanelEasing::linear: return x;
    case PanelEasing::smoothstep: return x * x * (3 - 2 * x);
    case PanelEasing::easeIn: return x * x;
    case PanelEasing::smootherstep: return x * x * x * (x * (6 * x - 15) + 10);
    }
    return x;
}

QString PanelTransitionCoordinator::modeName(Mode mode)
{
    switch (mode) {
    case Mode::hidden: return QStringLiteral("hidden");
    case Mode::hover: return QStringLiteral("hover");
    case Mode::expanded: return QStringLiteral("expanded");
    }
    return {};
}

PanelTransitionCoordinator::PanelTransitionCoordinator(QWidget& panel, QObject* parent)
    : QObject(parent)
    , m_panel(&panel)
    , m_clock(monotonicSeconds)
    , m_firstPaint(panel)
{
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(frameInterval);
    connect(&m_frames, &QTimer::timeout, this, &PanelTransitionCoordinator::tick);
    m_deadline.setTimerType(Qt::PreciseTimer);
    m_deadline.setSingleShot(true);
}

PanelTransitionCoordinator::~PanelTransitionCoordinator() { cancel(); }

void PanelTransitionCoordinator::setIgnoresMouseEvents(QWidget& window, bool ignores)
{
    // A created window changes its input shape in place; re-setting the
    // widget's flags would re-create (and unmap) it.
    QWindow* handle = window.windowHandle();
    if (!handle) {
        window.setWindowFlag(Qt::WindowTransparentForInput, ignores);
        return;
    }
    X11Desktop::setFlagKeepingType(*handle, Qt::WindowTransparentForInput, ignores);
    // Qt takes input back with a rectangle of the window's size at that
    // moment, which stays when the window grows: the grown part would let
    // clicks through. Without an input shape of its own, the window's input
    // follows its every size.
    if (!ignores)
        X11Desktop::setInputPassThrough(*handle, false);
}

bool PanelTransitionCoordinator::ignoresMouseEvents(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle())
        return handle->flags().testFlag(Qt::WindowTransparentForInput);
    return window.windowFlags().testFlag(Qt::WindowTransparentForInput);
}

bool PanelTransitionCoordinator::compositing() const
{
    if (m_compositing)
        return *m_compositing;
    // Off X11 (Wayland, offscreen) windows are composited.
    return X11Desktop::compositingManagerRunning().value_or(true);
}

void PanelTransitionCoordinator::cancel()
{
    ++m_generation;
    m_frames.stop();
    m_deadline.stop();
    m_deadline.disconnect(this);
    m_step = nullptr;
    m_finish = nullptr;
}

void PanelTransitionCoordinator::reset(Mode mode)
{
    cancel();
    m_mode = mode;
}

void PanelTransitionCoordinator::hide()
{
    cancel();
    dropReveal();
    m_mode = Mode::hidden;
    if (!m_panel)
        return;
    m_panel->hide();
    setIgnoresMouseEvents(*m_panel, true);
}

void PanelTransitionCoordinator::hideUnderCover()
{
    if (!m_panel || !m_panel->isVisible() || m_held || !compositing() || !(opacity() > 0)) {
        hide();
        return;
    }
    animate(Mode::hidden, m_panel->geometry(), coverFadeFrames * frameInterval / 1000.0, false,
        {.easing = PanelEasing::linear});
}

double PanelTransitionCoordinator::opacity() const
{
    if (m_held)
        return m_heldOpacity;
    return m_panel ? m_panel->windowOpacity() : 1.0;
}

void PanelTransitionCoordinator::setOpacity(double opacity)
{
    if (m_held)
        m_heldOpacity = opacity;
    else if (m_panel)
        m_panel->setWindowOpacity(opacity);
}

void PanelTransitionCoordinator::reveal()
{
    if (!m_held)
        return;
    m_firstPaint.stop();
    m_held = false;
    const std::optional<qint64> waiting = std::exchange(m_clockWaiting, std::nullopt);
    const auto shown = std::exchange(m_shown, {});
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->setWindowOpacity(m_heldOpacity);
    // Shown to the compositor before what the callbacks take away (the
    // window it replaces).
    if (m_holdsOpacity && m_panel->windowHandle())
        X11Desktop::copyOpacityToFrame(*m_panel->windowHandle(), m_heldOpacity);
    if (waiting)
        startClock(*waiting, m_waitingDuration);
    const QPointer<PanelTransitionCoordinator> self(this);
    for (const auto& run : shown) {
        if (run)
            run();
        if (!self)
            return;
    }
}

void PanelTransitionCoordinator::dropReveal()
{
    m_firstPaint.stop();
    m_held = false;
    m_clockWaiting.reset();
    m_shown.clear();
}

void PanelTransitionCoordinator::advance(double progress)
{
    if (!m_step)
        return;
    reveal();
    if (!m_step)
        return;
    if (progress >= 1) {
        const auto finish = m_finish;
        finish();
    } else {
        const auto step = m_step;
        step(progress);
    }
}

void PanelTransitionCoordinator::tick()
{
    if (!m_step)
        return;
    const double p = m_duration > 0 ? std::min((m_clock() - m_startTime) / m_duration, 1.0) : 1.0;
    advance(p);
}

void PanelTransitionCoordinator::animate(Mode to, const QRect& frame, double duration, bool reduceMotion, Options options)
{
    // 1. Supersede whatever ran; remember the generation and the old mode.
    cancel();
    const qint64 generation = m_generation;
    const Mode previous = m_mode;
    m_mode = to;
    if (!m_panel)
        return;
    QWidget& panel = *m_panel;

    // 2. Start frame: a hover bubble shows in place and only fades.
    const bool showingInPlace = previous == Mode::hidden && to == Mode::hover;
    const QRect startFrame = options.from.value_or(showingInPlace ? frame : panel.geometry());
    // 3. Start opacity.
    const double startAlpha = clampedProgress(options.fromOpacity.value_or(opacity()));
    const bool blended = compositing();
    const PanelEasing easing = options.easing.value_or(to == Mode::hidden ? PanelEasing::easeIn : PanelEasing::smoothstep);

    // 5. Mouse events while moving; an active window gives up the focus.
    setIgnoresMouseEvents(panel, !options.interactive);
    if (panel.isActiveWindow() && panel.windowHandle())
        panel.clearFocus();

    // 6. Ordered front before anything shows, already at its first frame:
    // mapped first and moved after, it would show one unpainted frame where
    // it last was. Shown now, it is transparent until it has painted.
    const QPointer<PanelTransitionCoordinator> self(this);
    const bool immediate = reduceMotion || !(duration > 0) || (!blended && startFrame == frame);
    if (to != Mode::hidden && !m_hiddenRendering) {
        if (!panel.isVisible()) {
            dropReveal();
            const QRect first = immediate ? frame : startFrame;
            if (panel.geometry() != first)
                panel.setGeometry(first);
            // Without blending only the callbacks wait.
            m_held = true;
            m_holdsOpacity = blended;
            m_heldOpacity = panel.windowOpacity();
            if (blended)
                panel.setWindowOpacity(0);
            m_firstPaint.start(firstPaintFallbackMs, [self] {
                if (self)
                    self->reveal();
            });
            panel.show();
        }
        if (blended)
            setOpacity(startAlpha);
        panel.raise();
    }
    if (options.shown) {
        if (m_held)
            m_shown.push_back(std::move(options.shown));
        else if (to != Mode::hidden && panel.isVisible())
            options.shown();
        if (!self || m_generation != generation)
            return;
    }

    // 7. The frame and completion closures, inert once superseded.
    auto frameAt = [self, generation, to, startFrame, frame, startAlpha, blended, easing, step = options.step](double p) {
        if (!self || self->m_generation != generation || !self->m_panel)
            return;
        QWidget& window = *self->m_panel;
        const double x = clampedProgress(p);
        const double e = eased(easing, x);
        const QRect next = toQRect(PanelMotion::frame(toRect(startFrame), toRect(frame), e));
        if (window.geometry() != next)
            window.setGeometry(next);
        if (blended) {
            const double alpha = to == Mode::hidden ? (1 - std::max((x - 0.6) / 0.4, 0.0)) * startAlpha
                                                    : startAlpha + std::min(2 * x, 1.0) * (1 - startAlpha);
            self->setOpacity(alpha);
        }
        if (step)
            step(x);
    };
    auto complete = [self, generation, to, startFrame, frameAt, activate = options.activate, finish = options.finish] {
        if (!self || self->m_generation != generation)
            return;
        frameAt(1);
        if (!self)
            return;
        self->cancel();
        if (QWidget* window = self->m_panel) {
            if (to == Mode::hidden) {
                self->dropReveal();
                window->hide();
                window->setGeometry(startFrame);
                window->setWindowOpacity(1);
            } else {
                setIgnoresMouseEvents(*window, false);
                if (activate && !self->m_hiddenRendering) {
                    window->raise();
                    window->activateWindow();
                }
            }
        }
        if (finish)
            finish();
    };

    // 8. Immediate: reduce motion, no duration, or nothing a window without
    // blending would show changing.
    if (immediate) {
        complete();
        return;
    }

    // 9. Stored, and the first frame applied at once.
    if (showingInPlace)
        panel.setGeometry(frame);
    m_step = frameAt;
    m_finish = complete;
    frameAt(0);
    if (!self || m_generation != generation)
        return;

    // 10. Ticks and the deadline, unless rendering hidden; for a window
    // that has not painted yet, from its first paint on.
    if (m_hiddenRendering)
        return;
    if (m_held) {
        m_clockWaiting = generation;
        m_waitingDuration = duration;
        return;
    }
    startClock(generation, duration);
}

void PanelTransitionCoordinator::startClock(qint64 generation, double duration)
{
    if (generation != m_generation || !m_step)
        return;
    m_startTime = m_clock();
    m_duration = duration;
    m_frames.start();
    connect(&m_deadline, &QTimer::timeout, this, [this, generation] {
        if (m_generation == generation && m_finish) {
            const auto finish = m_finish;
            finish();
        }
    });
    m_deadline.start(std::max(int(std::lround(duration * 1000)), 1));
}

} // namespace tarnwick
