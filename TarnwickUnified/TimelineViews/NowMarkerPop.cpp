/*
 * Times a pop with a stored start time and a 16 ms repaint timer. A cue sets the start, and each
 * tick repaints until the duration has passed, then ends the pop through cancel.
 */
#include "TimelineViews/NowMarkerPop.h"

#include "TimelineViews/ReturnToNowSlide.h"

namespace tarnwick {

namespace {

constexpr int popFrameMs = 16;

} // namespace

NowMarkerPop::NowMarkerPop(double duration, Clock clock, QObject* parent)
    : QObject(parent)
    , m_duration(duration)
    , m_clock(clock ? std::move(clock) : ReturnToNowSlide::steadyClock())
{
    m_frames.setInterval(popFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &NowMarkerPop::frame);
}

void NowMarkerPop::cue(bool reduceMotion, bool shown)
{
    // A cue that may not play also ends a pop already under way.
    if (reduceMotion || !shown) {
        cancel();
        return;
    }
    m_start = m_clock();
    m_frames.start();
    if (repaint)
        repaint();
}

void NowMarkerPop::cancel()
{
    // Read before the reset, since running() looks at m_start; cancelling at rest then asks for no
    // repaint.
    const bool was = running();
    m_start.reset();
    m_frames.stop();
    if (was && repaint)
        repaint();
}

std::optional<double> NowMarkerPop::elapsed() const
{
    if (!m_start)
        return std::nullopt;
    // Not clamped: it can pass the duration until the next tick ends the pop.
    return m_clock() - *m_start;
}

void NowMarkerPop::frame()
{
    if (m_start && m_clock() - *m_start >= m_duration) {
        cancel();
        return;
    }
    if (repaint)
        repaint();
}

} // namespace tarnwick
