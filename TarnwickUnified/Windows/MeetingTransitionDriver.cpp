/*
 * Animates one window giving way to another, either with an overlay that shows pictures of both
 * or, for a fade, through the destination's own opacity. transition() hides the source, lets the
 * caller prepare the hidden destination, then stores a closure in m_animationStep that takes
 * linear progress from 0 to 1. The frame timer and the deadline both call that closure; its call
 * with 1 cleans up, presents the destination and runs the completion. For a picture transition the
 * closure hands eased progress to the surface, which derives alphas and strip frames from it.
 */
#include "Windows/MeetingTransitionDriver.h"

#include "Platform/SwayLayout.h"

#include "TimelineGeometry/PanelMotion.h"
#include "Platform/X11Desktop.h"
#include "Windows/FloatingWindow.h"
#include "Windows/HiddenWindowRelease.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace Motion = WindowTransitionMotion;

namespace {

// The frame timer stands in for the display's refresh.
constexpr int frameIntervalMs = 16;
constexpr double surfaceCornerRadius = 18;
const QColor surfaceColor = QColor::fromRgbF(0.125f, 0.137f, 0.176f);

Rect toRect(const QRect& r) { return {.x = double(r.x()), .y = double(r.y()), .width = double(r.width()), .height = double(r.height())}; }

// Position and size are rounded separately, halves away from zero: x 10.5 becomes 11 and width
// 20.4 becomes 20.
QRect toQRect(const Rect& r)
{
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

void present(QWidget& window, bool activate)
{
    window.show();
    window.raise();
    if (activate)
        window.activateWindow();
    window.update();
}

} // namespace

// ---- Surface ------------------------------------------------------------------------------------

TransitionSurface::TransitionSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void TransitionSurface::configure(MeetingTransitionKind kind, QPixmap oldPicture, QPixmap newPicture)
{
    m_kind = kind;
    m_old = std::move(oldPicture);
    m_new = std::move(newPicture);
    // Just the handoff draws the old picture whole. For minimize the source appears through its
    // strips, and for restore it stays covered by the dark body.
    m_oldShown = kind == MeetingTransitionKind::handoff;
    m_newShown = kind != MeetingTransitionKind::minimize;
    m_strips.clear();
    m_stripImages.clear();
    if (kind == MeetingTransitionKind::minimize && !m_old.isNull()) {
        // Each strip is cut once into an image of its own: drawing a slice of
        // one large image copies the image on every draw.
        const QImage picture = m_old.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Strip offsets count the image's own pixel columns, and end is exclusive: a strip from 4
        // to 8 is 4 columns wide. m_strips and m_stripImages must stay the same length and order,
        // since paintFrame() reads both with one index.
        m_strips = Motion::deformationStrips(picture.width());
        m_stripImages.reserve(m_strips.size());
        for (const Motion::Strip& strip : m_strips)
            m_stripImages.push_back(picture.copy(strip.start, 0, strip.end - strip.start, picture.height()));
    }
    // Needs m_kind to be set already, because the alphas at 0 depend on it: a handoff starts with
    // the old picture at 1 and the new one at 0.
    setProgress(0);
}

void TransitionSurface::clear()
{
    m_old = QPixmap();
    m_new = QPixmap();
    m_strips.clear();
    m_stripImages.clear();
}

// Expects progress that is already eased. A handoff at 0.25 gives the old picture 0.75 and the new
// one 0.25.
void TransitionSurface::setProgress(double progress)
{
    m_progress = progress;
    switch (m_kind) {
    case MeetingTransitionKind::handoff:
        m_oldAlpha = 1 - progress;
        m_newAlpha = progress;
        break;
    case MeetingTransitionKind::restore:
        m_newAlpha = Motion::restorePictureAlpha(progress);
        break;
    // These kinds use no alphas: minimize moves its strips by m_progress when painting, and the
    // driver runs a fade on the window's opacity.
    case MeetingTransitionKind::minimize:
    case MeetingTransitionKind::fade:
        break;
    }
    update();
}

void TransitionSurface::paintFrame(QPainter& painter, QSizeF bounds) const
{
    // The rounded body; the pictures are clipped to it only when they fill
    // it, since a path clip on every squeezed strip costs more than the
    // strips themselves.
    const QRectF body(QPointF(), bounds);
    QPainterPath outline;
    outline.addRoundedRect(body, surfaceCornerRadius, surfaceCornerRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, surfaceColor);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Tested up front so that a frame without a visible picture skips the clip as well.
    const bool pictures = (m_oldShown && !m_old.isNull() && m_oldAlpha > 0) || (m_newShown && !m_new.isNull() && m_newAlpha > 0);
    if (pictures) {
        painter.save();
        painter.setClipPath(outline);
        if (m_oldShown && !m_old.isNull() && m_oldAlpha > 0) {
            painter.setOpacity(m_oldAlpha);
            painter.drawPixmap(QPointF(), m_old);
        }
        // The new picture goes over the old one. With opaque pictures halfway through a handoff
        // the result is half new picture, a quarter old picture and a quarter body colour.
        if (m_newShown && !m_new.isNull() && m_newAlpha > 0) {
            painter.setOpacity(m_newAlpha);
            painter.drawPixmap(QPointF(), m_new);
        }
        // Drops the clip and the opacity, so the strips below are drawn unclipped and at full
        // strength.
        painter.restore();
    }
    const Size size{.width = bounds.width(), .height = bounds.height()};
    // Each strip is scaled smoothly on its own and then copied unscaled: the
    // raster engine's filtered scaling of an image costs some 30 times more
    // per strip than scaling the strip's few columns directly.
    // Copied at whole device pixels: a fractional position would send every
    // copy through the filtered path again.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        const Rect frame = Motion::stripFrame(m_strips[i], m_progress, size);
        // At least one pixel, because scaling to a zero size yields a null image. A frame width of
        // 3.2 at scale 2 is 6.4 device pixels, rounded to 6.
        const int width = std::max(int(std::lround(frame.width * scale)), 1);
        const int height = std::max(int(std::lround(frame.height * scale)), 1);
        QImage squeezed = m_stripImages[i].scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Marks the image as already being in device pixels, so it is drawn one to one. At scale 2
        // an image 6 pixels wide covers 3 logical units.
        squeezed.setDevicePixelRatio(scale);
        // The position is rounded in device pixels and converted back: x 10.3 at scale 2 is 20.6,
        // rounds to 21 and is drawn at 10.5.
        painter.drawImage(QPointF(std::round(frame.x * scale) / scale, std::round(frame.y * scale) / scale), squeezed);
    }
}

void TransitionSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, size());
}

// ---- Driver -------------------------------------------------------------------------------------

MeetingTransitionDriver::MeetingTransitionDriver(QObject* parent)
    : QObject(parent)
    , m_overlay(std::make_unique<QWidget>(nullptr,
          selfPlacedFlags(
              FloatingWindow::flags | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)))
{
    m_overlay->setAttribute(Qt::WA_TranslucentBackground);
    m_overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    m_overlay->setWindowTitle(QStringLiteral("Pellmoor Calendar transition"));
    HiddenWindowRelease::install(*m_overlay);
    m_surface = new TransitionSurface(m_overlay.get());
    auto* layout = new QHBoxLayout(m_overlay.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);

    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        if (!m_animationStep)
            return;
        // Progress follows the clock, not a count of ticks, so a late tick jumps ahead instead of
        // lengthening the animation: 0.08 s into 0.32 s is 0.25.
        const double elapsed = double(m_clock.nsecsElapsed()) / 1e9;
        // Called through a copy, because the last frame clears m_animationStep, which would
        // otherwise destroy the closure and its captures while it runs.
        const auto step = m_animationStep;
        step(std::min(elapsed / m_duration, 1.0));
    });
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (const auto step = m_animationStep)
            step(1);
    });
}

// A destination caught in mid-transition is hidden and gets its opacity and mouse handling back,
// since it can outlive the driver. The completion does not run.
MeetingTransitionDriver::~MeetingTransitionDriver()
{
    m_animationStep = nullptr;
    releaseDestination();
}

// m_preparing covers the set-up, including the caller's callbacks, and the deadline covers the
// animation. Both are off by the time a completion runs.
bool MeetingTransitionDriver::isTransitioning() const { return m_preparing || m_deadline.isActive(); }

void MeetingTransitionDriver::releaseDestination()
{
    if (!m_destination)
        return;
    QWidget* destination = m_destination;
    // Cleared before the widget is touched, so a nested call finds nothing left to release.
    m_destination = nullptr;
    destination->hide();
    destination->setWindowOpacity(1);
    destination->setAttribute(Qt::WA_TransparentForMouseEvents, m_restoreTransparentForMouse);
}

void MeetingTransitionDriver::cancel()
{
    // Closures compare the revision they captured with this one, so raising it stops those of the
    // earlier transition.
    ++m_revision;
    m_preparing = false;
    m_animationStep = nullptr;
    m_frames.stop();
    m_deadline.stop();
    releaseDestination();
    m_overlay->hide();
    m_surface->clear();
}

void MeetingTransitionDriver::complete()
{
    if (const auto step = m_animationStep)
        step(1);
}

QPixmap MeetingTransitionDriver::snapshot(QWidget& view)
{
    // The scale serves the size check alone. A window without a native handle has no known screen
    // yet, so the higher scale is assumed.
    const double scale = view.window()->windowHandle() ? view.devicePixelRatioF() : 2.0;
    if (!Motion::snapshotAllowed({.width = double(view.width()), .height = double(view.height())}, scale))
        return {};
    return view.grab();
}

void MeetingTransitionDriver::startClock(double duration)
{
    m_duration = duration;
    m_clock.start();
    m_frames.start();
    // Rounded up so the deadline does not fall before the duration ends: 0.2505 s becomes 251 ms.
    // Both callers pass a duration above zero, which the frame timer divides by.
    m_deadline.start(int(std::ceil(duration * 1000)));
}

void MeetingTransitionDriver::finishAtOnce(QWidget& destination, bool activate, const std::function<void()>& completion)
{
    // Cleared before the completion, which may itself start another transition.
    m_preparing = false;
    present(destination, activate);
    if (completion)
        completion();
}

void MeetingTransitionDriver::transition(MeetingTransition t)
{
    // 1. A new transition supersedes the running one.
    cancel();
    m_preparing = true;
    // Read after cancel() has raised it. A callback below that cancels or starts another
    // transition changes m_revision, and this call then gives up.
    const std::int64_t revision = m_revision;
    QWidget& destination = *t.destination;
    const QPointer<QWidget> destinationGuard(&destination);

    // 2. The source's frame and picture; pictures are skipped without motion.
    const bool skipPictures = t.reduceMotion || t.kind == MeetingTransitionKind::fade || t.duration <= 0;
    std::optional<QRect> startFrame;
    QPixmap oldPicture;
    if (t.source && t.source->isVisible()) {
        // Frame and picture are taken before hiding and before prepare(), which matters when
        // source and destination are the same window changing its state.
        startFrame = t.source->geometry();
        if (!skipPictures)
            oldPicture = snapshot(*t.source);
        t.source->hide();
    }

    // 3. The destination takes its new state and frame while hidden.
    destination.hide();
    if (t.prepare)
        t.prepare();
    if (!destinationGuard || revision != m_revision)
        return;
    destination.setGeometry(t.finalFrame);
    // A hidden window would put off its layout until shown, but afterLayout and the picture need
    // the final arrangement now.
    if (QLayout* layout = destination.layout())
        layout->activate();
    if (t.afterLayout)
        t.afterLayout();
    if (!destinationGuard || revision != m_revision)
        return;

    // 4. A fade shows the destination at once, transparent, and fades it in.
    if (t.kind == MeetingTransitionKind::fade && t.duration > 0 && !t.reduceMotion) {
        m_destination = &destination;
        m_restoreTransparentForMouse = destination.testAttribute(Qt::WA_TransparentForMouseEvents);
        destination.setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Set before show(), so the window does not flash at full opacity.
        destination.setWindowOpacity(0);
        destination.show();
        destination.raise();
        m_animationStep = [this, revision, activate = t.activate, completion = t.completion](double x) {
            if (revision != m_revision || !m_destination)
                return;
            m_destination->setWindowOpacity(Motion::smoothstep(x));
            if (x < 1)
                return;
            // The steps of cancel() are not reused here, because releasing the destination would
            // hide the window that has just faded in.
            m_animationStep = nullptr;
            m_frames.stop();
            m_deadline.stop();
            QWidget* shown = m_destination;
            m_destination = nullptr;
            shown->setAttribute(Qt::WA_TransparentForMouseEvents, m_restoreTransparentForMouse);
            present(*shown, activate);
            if (completion)
                completion();
        };
        // The deadline starts before m_preparing is cleared, so isTransitioning() has no gap
        // between the two.
        startClock(t.duration);
        m_preparing = false;
        return;
    }

    // 5. The destination's picture, only beside a source picture.
    QPixmap newPicture;
    if (!oldPicture.isNull() && !skipPictures)
        newPicture = snapshot(destination);

    // 6. Nothing to animate: the destination simply shows.
    if (!startFrame || t.reduceMotion || t.duration <= 0 || oldPicture.isNull() || newPicture.isNull()) {
        finishAtOnce(destination, t.activate, t.completion);
        return;
    }

    // 7. The overlay morphs from the source frame to the destination frame.
    m_destination = &destination;
    // Saved although the morph leaves the attribute alone, because releaseDestination() writes
    // this value back.
    m_restoreTransparentForMouse = destination.testAttribute(Qt::WA_TransparentForMouseEvents);
    m_surface->configure(t.kind, std::move(oldPicture), std::move(newPicture));
    m_overlay->setGeometry(*startFrame);
    // Its rounded surface draws its own edge; a compositor shadow would
    // outline the whole rectangle.
    m_overlay->winId();
    // The native window now exists, so the hints are in place before the overlay is first shown.
    if (m_overlay->windowHandle()) {
        X11Desktop::applyWidgetHints(*m_overlay->windowHandle(), true);
        X11Desktop::suppressCompositorShadow(*m_overlay->windowHandle());
        X11Desktop::clearUnpaintedToTransparent(*m_overlay->windowHandle());
    }
    m_overlay->show();
    m_overlay->raise();
    const Rect from = toRect(*startFrame);
    const Rect to = toRect(t.finalFrame);
    m_animationStep = [this, revision, from, to, activate = t.activate, completion = t.completion](double x) {
        if (revision != m_revision || !m_destination)
            return;
        const double eased = Motion::smootherstep(x);
        m_surface->setProgress(eased);
        m_overlay->setGeometry(toQRect(PanelMotion::frame(from, to, eased)));
        if (x < 1)
            return;
        // Taken first, because cancel() clears m_destination. This frame may use cancel() to clean
        // up, as the destination is hidden until present() shows it.
        QWidget* shown = m_destination;
        cancel();
        present(*shown, activate);
        if (completion)
            completion();
    };
    startClock(t.duration);
    m_preparing = false;
}

} // namespace tarnwick
