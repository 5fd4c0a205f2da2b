#include "TimelineViews/MorningShortcutView.h"

#include "TimelineViews/TimelineSymbols.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace tarnwick {

namespace {

// The sun's frame and symbol are fixed in points; the widget scale does not
// change them.
constexpr double frameSide = 28;
constexpr double symbolSide = 17;
constexpr int shortcutFrameMs = 33;

double easeInOut(double u) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(u, 0.0, 1.0)); }

double easeOut(double u)
{
    const double v = 1 - std::clamp(u, 0.0, 1.0);
    return 1 - v * v;
}

// 0 in the resting phase, 1 in the other, eased both ways, cycling endlessly.
double oscillation(double elapsed, double change)
{
    const double u = std::fmod(std::max(elapsed, 0.0), 2 * change) / change;
    return u < 1 ? easeInOut(u) : 1 - easeInOut(u - 1);
}

MorningShortcutView::Clock steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return double(timer->nsecsElapsed()) / 1e9; };
}

} // namespace

MorningShortcutView::MorningShortcutView(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : steadyClock())
{
    m_frames.setInterval(shortcutFrameMs);
    m_frames.setTimerType(Qt::CoarseTimer);
    connect(&m_frames, &QTimer::timeout, this, &MorningShortcutView::frame);
    m_announcement.setSingleShot(true);
    m_announcement.setInterval(announcementDelayMs);
    connect(&m_announcement, &QTimer::timeout, this, &MorningShortcutView::rippleEnded);
}

double MorningShortcutView::now() const { return m_clock(); }

QString MorningShortcutView::accessibilityLabel(bool busy, bool unread)
{
    if (busy)
        return QStringLiteral("Morning brief is preparing. Open progress");
    return unread ? QStringLiteral("Open unread morning brief") : QStringLiteral("Open morning brief");
}

QString MorningShortcutView::tooltip(bool busy)
{
    return busy ? QStringLiteral("Preparing morning brief… Click to see progress") : QStringLiteral("Morning brief");
}

bool MorningShortcutView::breathing() const
{
    return m_state.frame && !m_state.busy && m_state.unreadID && !m_state.reduceMotion && m_state.sceneActive;
}

bool MorningShortcutView::bobbing() const
{
    return m_state.frame && m_state.busy && !m_state.reduceMotion && m_state.sceneActive;
}

double MorningShortcutView::hoverAmount(double t) const
{
    // An unread brief always draws the sun as hovered.
    const double target = (m_state.hovered || m_state.unreadID) ? 1 : 0;
    if (m_state.reduceMotion)
        return target;
    return m_hoverFrom + (target - m_hoverFrom) * easeOut((t - m_hoverChangedAt) / hoverChange);
}

double MorningShortcutView::presence() const
{
    const double faded = easeOut((now() - m_visibilityChangedAt) / fadeDuration);
    if (m_state.frame)
        return m_state.reduceMotion ? 1 : faded;
    return m_leavingFrame ? 1 - faded : 0;
}

MorningShortcutView::Look MorningShortcutView::look() const
{
    const double t = now();
    const double hover = hoverAmount(t);
    Look look;
    look.glowOpacity = 0.88 + 0.12 * hover;
    look.shadowOpacity = 0.55 * hover;
    look.scale = m_state.reduceMotion ? 1 : 1 + 0.08 * hover;
    if (breathing())
        look.opacity = 1 - 0.35 * oscillation(t - m_phaseStart, breathChange);
    if (bobbing()) {
        const double up = oscillation(t - m_phaseStart, bobChange);
        look.offsetY = -1.5 * up;
        look.opacity = 0.55 + 0.45 * up;
    }
    look.opacity *= presence();
    if (m_arrival) {
        // The stroke fades out while the ring fades in and grows: it shows
        // only while growing and is invisible at rest either way.
        const double p = easeOut((t - m_arrivalStart) / rippleDuration);
        look.rippleScale = 1 + 0.6 * p;
        look.rippleOpacity = 0.7 * (1 - p) * p;
    }
    return look;
}

void MorningShortcutView::setState(const State& state)
{
    if (state == m_state)
        return;
    const double t = now();
    const State old = m_state;
    const bool oldHover = old.hovered || old.unreadID;
    const bool wasBreathing = breathing();
    const bool wasBobbing = bobbing();
    const double hoverBefore = hoverAmount(t);

    m_state = state;
    if (oldHover != (state.hovered || state.unreadID)) {
        m_hoverFrom = hoverBefore;
        m_hoverChangedAt = t;
    }
    if ((breathing() && !wasBreathing) || (bobbing() && !wasBobbing))
        m_phaseStart = t;
    // Showing and hiding fade, except without motion or off screen.
    if (bool(old.frame) != bool(state.frame)) {
        const bool fades = !state.reduceMotion && state.sceneActive && old.sceneActive;
        m_visibilityChangedAt = fades ? t : -1e9;
        m_leavingFrame = state.frame || !fades ? std::nullopt : old.frame;
    } else if (state.frame) {
        m_leavingFrame.reset();
    }

    // The announcement follows the shown shortcut's unread brief: it starts
    // again when the shortcut comes into view or the brief changes, and ends
    // when the shortcut goes.
    if (!state.frame)
        cancelAnnouncement();
    else if (!old.frame || old.unreadID != state.unreadID)
        restartAnnouncement();
    updateFrames();
}

bool MorningShortcutView::needsFrames() const
{
    const double t = now();
    if (m_leavingFrame && !m_state.frame)
        return t - m_visibilityChangedAt < fadeDuration;
    if (!m_state.frame || !m_state.sceneActive || m_state.reduceMotion)
        return false;
    return breathing() || bobbing() || m_arrival || t - m_hoverChangedAt < hoverChange
        || t - m_visibilityChangedAt < fadeDuration;
}

void MorningShortcutView::updateFrames()
{
    const bool needs = needsFrames();
    if (needs && !m_frames.isActive())
        m_frames.start();
    else if (!needs && m_frames.isActive())
        m_frames.stop();
}

void MorningShortcutView::frame()
{
    const QRect area = repaintArea();
    updateFrames();
    if (!m_frames.isActive() && !m_state.frame)
        m_leavingFrame.reset();
    if (repaint && !area.isEmpty())
        repaint(area);
}

void MorningShortcutView::cancelAnnouncement()
{
    m_announcement.stop();
    if (!m_arrival)
        return;
    m_arrival = false;
    if (repaint && m_state.frame)
        repaint(repaintArea());
}

void MorningShortcutView::restartAnnouncement()
{
    cancelAnnouncement();
    // 1. The unread brief; nothing to announce without one.
    if (!m_state.unreadID)
        return;
    const QString id = *m_state.unreadID;
    // 2. Announced before: never again.
    if (m_state.notifiedID == id)
        return;
    // 3. Off screen: announced when the shortcut shows again.
    if (!m_state.sceneActive)
        return;
    // 4. Without motion, recorded at once.
    if (m_state.reduceMotion) {
        if (announce)
            announce(id);
        return;
    }
    // 5. Otherwise one ring, announced when it has played.
    m_arrival = true;
    m_arrivalStart = now();
    m_pendingID = id;
    m_announcement.start();
}

void MorningShortcutView::rippleEnded()
{
    m_arrival = false;
    updateFrames();
    if (repaint && m_state.frame)
        repaint(repaintArea());
    // The brief may have been opened or replaced meanwhile; a change of the
    // unread id cancels this wait, but the check keeps it sound on its own.
    if (m_state.unreadID == m_pendingID && announce)
        announce(m_pendingID);
}

QRect MorningShortcutView::repaintArea() const
{
    const std::optional<QRectF> frame = m_state.frame ? m_state.frame : m_leavingFrame;
    if (!frame)
        return {};
    const double half = frameSide / 2 * 1.6 + 6;
    const QPointF c = frame->center();
    return QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void MorningShortcutView::paint(QPainter& painter) const
{
    const std::optional<QRectF> frame = m_state.frame ? m_state.frame : m_leavingFrame;
    const Look l = look();
    if (!frame || l.opacity <= 0)
        return;
    const QColor sun = glow();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frame->center());

    if (l.rippleOpacity > 0) {
        QColor yellow(255, 204, 0);
        yellow.setAlphaF(float(l.rippleOpacity));
        painter.setPen(QPen(yellow, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        const double r = (frameSide / 2 - 0.5) * l.rippleScale;
        painter.drawEllipse(QPointF(0, 0), r, r);
    }

    painter.translate(0, l.offsetY);
    painter.scale(l.scale, l.scale);
    painter.setOpacity(painter.opacity() * l.opacity);
    if (l.shadowOpacity > 0) {
        // A soft glow in place of a blurred shadow of the symbol.
        QRadialGradient halo(QPointF(0, 0), symbolSide / 2 + 4);
        QColor inner = sun;
        inner.setAlphaF(float(l.shadowOpacity * 0.6));
        QColor outer = sun;
        outer.setAlphaF(0);
        halo.setColorAt(0, inner);
        halo.setColorAt(1, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(QPointF(0, 0), symbolSide / 2 + 4, symbolSide / 2 + 4);
    }
    QColor ink = sun;
    ink.setAlphaF(float(l.glowOpacity));
    TimelineSymbols::paint(painter, QStringLiteral("sunrise"),
        QRectF(-symbolSide / 2, -symbolSide / 2, symbolSide, symbolSide), ink);
    painter.restore();
}

} // namespace tarnwick
