/*
 * Moves between a still picture and live content by stepping through idle, holding and sliding.
 * start stores the picture, complete arms the settle timer, begin launches the frame and finish
 * timers, and finish returns to idle through cancel. The frame timer only asks for repaints: paint
 * works out positions from the clock, so a late frame doesn't stretch the slide.
 */
#include "TimelineViews/ReturnToNowSlide.h"

#include "TimelineViews/PaintLayer.h"

#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace tarnwick {

namespace {

constexpr int slideFrameMs = 16;

} // namespace

ReturnToNowSlide::Clock ReturnToNowSlide::steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // The shared pointer keeps the timer alive for as long as any copy of the clock exists.
    return [timer] { return double(timer->nsecsElapsed()) / 1e9; };
}

ReturnToNowSlide::ReturnToNowSlide(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : steadyClock())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &ReturnToNowSlide::begin);
    m_finish.setSingleShot(true);
    m_finish.setInterval(finishMs);
    connect(&m_finish, &QTimer::timeout, this, &ReturnToNowSlide::finish);
    m_frames.setInterval(slideFrameMs);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        if (repaint)
            repaint();
    });
}

double ReturnToNowSlide::distance(Instant from, Instant to, double spanSeconds, double width)
{
    // With a span of 8 hours and a width of 800, leaving a window 2 hours ahead gives 200; one 24
    // hours ahead gives 2400, cut to 680.
    const double raw = (from - to) / std::max(spanSeconds, 1.0) * width;
    const double limit = 0.85 * std::max(width, 0.0);
    return std::clamp(raw, -limit, limit);
}

void ReturnToNowSlide::start(const QPixmap& snapshot, double distance, bool reduceMotion)
{
    cancel();
    if (reduceMotion || snapshot.isNull())
        return;
    m_snapshot = snapshot;
    m_distance = distance;
    m_phase = Phase::holding;
    if (repaint)
        repaint();
}

void ReturnToNowSlide::complete(std::function<void()> completion)
{
    // While still holding, a second call replaces the completion and restarts the settle delay.
    if (m_phase != Phase::holding)
        return;
    m_completion = std::move(completion);
    m_settle.start();
}

void ReturnToNowSlide::begin()
{
    m_phase = Phase::sliding;
    m_slideStart = now();
    m_frames.start();
    m_finish.start();
    if (repaint)
        repaint();
}

void ReturnToNowSlide::finish()
{
    // Taken out first because cancel clears it; it runs once idle, so it may start another slide.
    auto completion = std::move(m_completion);
    cancel();
    if (completion)
        completion();
}

void ReturnToNowSlide::cancel()
{
    const bool wasActive = m_phase != Phase::idle;
    m_settle.stop();
    m_finish.stop();
    m_frames.stop();
    m_completion = nullptr;
    m_snapshot = QPixmap();
    m_phase = Phase::idle;
    if (wasActive && repaint)
        repaint();
}

double ReturnToNowSlide::progress() const
{
    if (m_phase != Phase::sliding)
        return 0;
    // The clamp keeps progress at 1 from 0.36 s until the finish timer fires.
    const double u = std::clamp((now() - m_slideStart) / slideSeconds, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * u);
}

void ReturnToNowSlide::paint(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& content) const
{
    if (m_phase == Phase::idle) {
        content(painter);
        return;
    }
    const double s = progress();
    if (m_phase == Phase::sliding) {
        // The new content comes in from the other side and fades up.
        PaintLayer layer(painter, bounds);
        layer.paint(content);
        painter.save();
        // At distance 200 and s = 0.25 the content sits at -150 and the picture at 50, always 200
        // apart.
        painter.translate(-m_distance * (1 - s), 0);
        layer.composite(painter, s);
        painter.restore();
    }
    painter.save();
    painter.setOpacity(painter.opacity() * (1 - s));
    painter.translate(m_distance * s, 0);
    painter.drawPixmap(bounds.topLeft(), m_snapshot);
    painter.restore();
}

} // namespace tarnwick
