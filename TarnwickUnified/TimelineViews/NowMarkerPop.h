#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace tarnwick {

// The clock of the now marker's pop: each cue (the timeline came back to
// now) restarts it, and while it runs the marker is repainted every frame.
// Only the time since the cue is kept; the marker turns it into a scale and
// a lift.
class NowMarkerPop final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    explicit NowMarkerPop(double duration, Clock clock = {}, QObject* parent = nullptr);

    // Starts the pop anew; nothing under reduce motion, or while the marker
    // is not shown.
    void cue(bool reduceMotion, bool shown);
    void cancel();
    // Seconds since the running pop's cue; none at rest.
    std::optional<double> elapsed() const;
    bool running() const { return m_start.has_value(); }

    // Asked to repaint on every frame of the pop, and once at its end.
    std::function<void()> repaint;

private:
    void frame();

    double m_duration;
    Clock m_clock;
    std::optional<double> m_start;
    QTimer m_frames;
};

} // namespace tarnwick
