#pragma once

#include "Support/Enum.h"
#include "TimelineGeometry/WindowTransitionMotion.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

enum class MeetingTransitionKind {
    handoff,  // cross-fade from the source's picture to the destination's
    minimize, // the source squeezes into the destination (the prep panel's rail)
    restore,  // a dark surface grows out of the rail, the destination's picture shows at the end
    fade,     // the destination fades in; no pictures
};

template <>
struct EnumTraits<MeetingTransitionKind> {
    static constexpr std::array entries{
        EnumEntry<MeetingTransitionKind>{MeetingTransitionKind::handoff, "handoff"},
        EnumEntry<MeetingTransitionKind>{MeetingTransitionKind::minimize, "minimize"},
        EnumEntry<MeetingTransitionKind>{MeetingTransitionKind::restore, "restore"},
        EnumEntry<MeetingTransitionKind>{MeetingTransitionKind::fade, "fade"},
    };
};

// The content of the transition overlay: the source and destination pictures
// at their natural size from the top-left corner and, for `minimize`, the
// source cut into strips that squeeze vertically, more towards the right.
// It paints itself, so it also serves off screen.
class TransitionSurface final : public QWidget {
    Q_OBJECT

public:
    explicit TransitionSurface(QWidget* parent = nullptr);

    MeetingTransitionKind kind() const { return m_kind; }
    // Clears the strips; the strips are cut again for `minimize`.
    void configure(MeetingTransitionKind kind, QPixmap oldPicture, QPixmap newPicture);
    // Drops both pictures and the strips.
    void clear();
    double progress() const { return m_progress; }
    // The eased progress; sets the pictures' alphas and repaints.
    void setProgress(double progress);
    const std::vector<WindowTransitionMotion::Strip>& deformationStrips() const { return m_strips; }
    double oldAlpha() const { return m_oldAlpha; }
    double newAlpha() const { return m_newAlpha; }

    void paintFrame(QPainter& painter, QSizeF bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MeetingTransitionKind m_kind = MeetingTransitionKind::handoff;
    QPixmap m_old;
    QPixmap m_new;
    bool m_oldShown = true;
    bool m_newShown = true;
    double m_oldAlpha = 1;
    double m_newAlpha = 1;
    double m_progress = 0;
    std::vector<WindowTransitionMotion::Strip> m_strips;
    std::vector<QImage> m_stripImages; // the source picture's slice of each strip
};

// One window-to-window transition. Frames are in Qt's global coordinates.
struct MeetingTransition {
    // The window being replaced; none, or not visible, gives no picture.
    QWidget* source = nullptr;
    QWidget* destination = nullptr;
    bool reduceMotion = false;
    // Give the destination the keyboard at the end, not only show it.
    bool activate = false;
    MeetingTransitionKind kind = MeetingTransitionKind::handoff;
    // Runs with both windows hidden, before the destination gets its frame.
    std::function<void()> prepare;
    // Runs once the destination has its frame and has laid out.
    std::function<void()> afterLayout;
    QRect finalFrame;
    double duration = 0; // seconds
    // Runs once the destination shows; never for a superseded transition.
    std::function<void()> completion;
};

class MeetingTransitionDriving {
public:
    virtual ~MeetingTransitionDriving() = default;
    virtual bool isTransitioning() const = 0;
    virtual void cancel() = 0;
    virtual void transition(MeetingTransition transition) = 0;
};

// Replaces one window by another (or one state of a window by another) with
// an animated hand-over in a borderless overlay: the source's picture, and
// the destination's taken after it was laid out at its new frame, morph from
// the source frame to the destination frame; the real destination shows only
// at the end. A frame timer drives the animation and a one-shot deadline of
// exactly its duration guarantees the last frame; a revision number makes
// every closure of a superseded transition inert. Main thread only.
class MeetingTransitionDriver final : public QObject, public MeetingTransitionDriving {
    Q_OBJECT

public:
    explicit MeetingTransitionDriver(QObject* parent = nullptr);
    ~MeetingTransitionDriver() override;

    bool isTransitioning() const override;
    // Abandons the running transition: its completion never runs, a held
    // destination is hidden and reset, the overlay hides.
    void cancel() override;
    void transition(MeetingTransition transition) override;
    // Runs the last frame of the running transition now.
    void complete();

    // A picture of `view` (`QWidget::grab`); null when it is empty or larger
    // than the device-pixel limit at its window's scale (2 without a window).
    static QPixmap snapshot(QWidget& view);

    QWidget& overlay() { return *m_overlay; }
    TransitionSurface& surface() { return *m_surface; }
    std::int64_t revision() const { return m_revision; }

private:
    void startClock(double duration);
    void finishAtOnce(QWidget& destination, bool activate, const std::function<void()>& completion);
    void releaseDestination();

    std::unique_ptr<QWidget> m_overlay;
    TransitionSurface* m_surface = nullptr; // owned by the overlay
    QTimer m_frames;
    QTimer m_deadline;
    QElapsedTimer m_clock;
    double m_duration = 0;
    QPointer<QWidget> m_destination;
    bool m_restoreTransparentForMouse = false;
    std::int64_t m_revision = 0;
    bool m_preparing = false;
    std::function<void(double)> m_animationStep;
};

} // namespace tarnwick
