#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QPainter;

namespace tarnwick {

// The morning readiness shortcut: the sunrise beside the now line that opens
// the morning brief. It is a region of the timeline canvas, not a widget;
// the canvas gives it its state on every refresh, paints it in its layer and
// hit-tests its frame.
//
// Its faces follow the morning brief: the sun looks hovered under the
// pointer and while a brief is unread; it breathes (opacity 1 ↔ 0.65,
// 0.75 s per change) while a brief is unread and nothing is being prepared,
// and bobs (1.5 points up at full opacity, back at 0.55, 0.9 s per change)
// while one is. A brief that arrives plays one ripple ring (0.8 s), and
// 0.85 s after it began is announced once, through `announce`.
//
// It fades in and out over 0.15 s as it shows and hides.
//
// Frames are driven by a timer that runs only while something moves, and
// each frame repaints only the area around the sun. Reduce motion, or a
// canvas that is not on screen, stills everything; under reduce motion a new
// brief is announced at once, without a ring.
class MorningShortcutView final : public QObject {
    Q_OBJECT

public:
    struct State {
        // Widget coordinates; none while the shortcut is not shown.
        std::optional<QRectF> frame;
        bool hovered = false;
        // A morning brief is being prepared.
        bool busy = false;
        std::optional<QString> unreadID;
        std::optional<QString> notifiedID;
        bool reduceMotion = false;
        // The canvas is on screen; otherwise nothing animates or announces.
        bool sceneActive = false;

        bool operator==(const State&) const = default;
    };

    // How the sun is drawn at one moment.
    struct Look {
        double opacity = 1;
        // Up is negative.
        double offsetY = 0;
        double scale = 1;
        double glowOpacity = 0.88;
        double shadowOpacity = 0;
        double rippleScale = 1;
        double rippleOpacity = 0;

        bool operator==(const Look&) const = default;
    };

    // Seconds on a monotonic clock; the default reads a steady timer.
    using Clock = std::function<double()>;

    explicit MorningShortcutView(Clock clock = {}, QObject* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }

    bool breathing() const;
    bool bobbing() const;
    // The ripple ring is growing.
    bool arrival() const { return m_arrival; }
    // A frame timer runs; false whenever the sun is still.
    bool animating() const { return m_frames.isActive(); }
    // An announcement waits for its ripple to end.
    bool announcing() const { return m_announcement.isActive(); }

    // 0 ... 1 while fading in or out, 1 when shown, 0 when gone.
    double presence() const;
    Look look() const;
    // Paints the sun in its frame; nothing while it is not shown.
    void paint(QPainter& painter) const;
    // The frame grown by the ring and the glow: what a frame repaints.
    QRect repaintArea() const;

    static QString accessibilityLabel(bool busy, bool unread);
    static QString tooltip(bool busy);
    static QColor glow() { return QColor::fromRgbF(0.96f, 0.87f, 0.65f); }

    static constexpr double breathChange = 0.75;
    static constexpr double bobChange = 0.9;
    static constexpr double hoverChange = 0.15;
    static constexpr double fadeDuration = 0.15;
    static constexpr double rippleDuration = 0.8;
    static constexpr int announcementDelayMs = 850;

    // Asked to repaint an area of the canvas (widget coordinates).
    std::function<void(const QRect&)> repaint;
    // Records the brief as announced and tells the screen reader; called
    // at most once per brief.
    std::function<void(const QString&)> announce;

private:
    double now() const;
    double hoverAmount(double t) const;
    bool needsFrames() const;
    void updateFrames();
    void frame();
    void restartAnnouncement();
    void cancelAnnouncement();
    void rippleEnded();

    Clock m_clock;
    State m_state;
    QTimer m_frames;
    QTimer m_announcement;
    bool m_arrival = false;
    double m_arrivalStart = 0;
    QString m_pendingID;
    double m_phaseStart = 0;
    double m_hoverFrom = 0;
    double m_hoverChangedAt = -1e9;
    // The last frame shown, kept while the shortcut fades out.
    std::optional<QRectF> m_leavingFrame;
    double m_visibilityChangedAt = -1e9;
};

} // namespace tarnwick
