#pragma once

#include "Support/Instant.h"

#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QTimer>

#include <functional>

class QPainter;

namespace tarnwick {

// The return-to-now slide: when the timeline jumps back from a browsed time
// to the present, a picture of the old content slides out while the new
// content slides in from the other side and fades up. `start` takes the
// picture before the model switches back (from then on the picture stands in
// for the content); `complete`, after the new content is set, plays the
// slide and then runs its completion. Under reduce motion nothing is taken
// and the switch is instant.
class ReturnToNowSlide final : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        idle,
        // The picture stands in for the content until the slide begins.
        holding,
        sliding,
    };

    using Clock = std::function<double()>;

    explicit ReturnToNowSlide(Clock clock = {}, QObject* parent = nullptr);

    // Seconds on a monotonic clock, from the call on: the timeline's
    // animations run on it unless a test gives them another.
    static Clock steadyClock();

    // The horizontal distance for leaving the window starting at `from` for
    // the one starting at `to`: the time between them over the span (at
    // least 1 s) times the width, within ±0.85 × width. Positive moves the
    // old content right.
    static double distance(Instant from, Instant to, double spanSeconds, double width);

    // Cancels any slide, then holds `snapshot` in place of the content;
    // nothing more under reduce motion or without a picture.
    void start(const QPixmap& snapshot, double distance, bool reduceMotion);
    // 32 ms after the call the slide runs for 0.36 s; 380 ms after it began
    // the slide is cleared and `completion` runs. Nothing without a held
    // picture; a cancelled slide never runs its completion.
    void complete(std::function<void()> completion);
    // Drops the picture and shows the content as it is, at once.
    void cancel();

    Phase phase() const { return m_phase; }
    double distance() const { return m_distance; }
    // 0 ... 1 through the slide, eased; 0 while holding.
    double progress() const;

    // Paints the content and the picture as the phase asks; only the
    // content while idle.
    void paint(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& content) const;

    static constexpr int settleMs = 32;
    static constexpr double slideSeconds = 0.36;
    static constexpr int finishMs = 380;

    // Asked to repaint the whole surface on every frame of the slide.
    std::function<void()> repaint;

private:
    void begin();
    void finish();
    double now() const { return m_clock(); }

    Clock m_clock;
    Phase m_phase = Phase::idle;
    QPixmap m_snapshot;
    double m_distance = 0;
    double m_slideStart = 0;
    std::function<void()> m_completion;
    QTimer m_settle;
    QTimer m_finish;
    QTimer m_frames;
};

} // namespace tarnwick
