#pragma once

#include "TimelinePresentation/HoverPreviewSync.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;
class AttendeePhotoSource;
class HoverGlassSurface;
class MeetingHoverPreviewController;
class TimelineCanvas;

// Connects the widget to its hover bubble. The model's hovered meetings, the
// hovered block's frame in the canvas scene and the real pointer position
// decide when the bubble shows, switches and hides (through
// `HoverPreviewSync`). Hover follows where the pointer is, never leave
// events: when the bubble maps over a resting pointer, X tells the strip the
// pointer left, yet the pointer is still on the meeting. While the pointer
// is on the bubble the hovered meetings stay as they are. Main thread only.
class WidgetHoverPreview final : public QObject {
    Q_OBJECT

public:
    WidgetHoverPreview(AppModel& model, TimelineCanvas& canvas, QObject* parent = nullptr);
    ~WidgetHoverPreview() override;

    // The model's hovered ids changed.
    void hoverChanged();
    // The pointer is at `global` (Qt's global coordinates).
    void pointerMoved(QPoint global);
    // Wipes all hover state at once and hides the bubble (scrolling,
    // dragging, resizing, day navigation and display changes).
    void clearHover();
    // For good: the bubble closes and nothing runs afterwards.
    void stop();

    // Gestures of the widget that close the gate while they run.
    void setGestures(bool resizing, bool resizeEdgeArmed);
    // The widget is on the desktop the user looks at (absent: assumed).
    void setOnActiveDesktop(std::optional<bool> onActive) { m_onActiveDesktop = onActive; }
    // A right click opened this meeting's preparation: it shows no bubble.
    void setSuppressedID(std::optional<QString> id) { m_suppressedID = std::move(id); }
    void setDismissedIDs(QSet<QString> ids) { m_dismissedIDs = std::move(ids); }

    // The bubble's glass body (global) and opacity while it is on screen,
    // fading out included, for exactly these meetings; none otherwise.
    struct ShownBubble {
        QRect body;
        double opacity = 1;
        // The bubble's window (global), its glass surface, and whether it
        // shows one meeting rather than a list.
        QRect window;
        HoverGlassSurface* surface = nullptr;
        bool singleRow = false;
    };
    std::optional<ShownBubble> bubbleShowing(const QStringList& ids) const;
    // Takes the bubble off the screen at once, without a fade: another
    // panel takes its place in the same turn.
    void handOverBubble();
    // Until `handOverBubble`, or while `pending` holds, the bubble stays:
    // a fade under way stops, and hiding waits. The panel taking its place
    // has not painted yet.
    void keepBubbleWhile(std::function<bool()> pending);

    // The bubble, once the first hover created it.
    MeetingHoverPreviewController* bubble() const { return m_bubble.get(); }
    const HoverPreviewSync& synchronisation() const { return m_sync; }
    // Where the pointer is; the real pointer unless a test gives another.
    void setPointerSource(std::function<QPoint()> source) { m_pointer = std::move(source); }
    QPoint pointer() const { return m_pointer(); }
    void setPhotoSource(AttendeePhotoSource* photos) { m_photos = photos; }

private:
    void sync(bool immediate);
    void fire();
    void perform(const HoverDecision& decision);
    void schedule();
    bool keepsBubble();
    void showBubble(const QStringList& ids);
    HoverGate gate() const;
    QStringList presentedIDs() const;
    HoverBubbleState bubbleState();
    // The hovered block's frame in global coordinates and the ruler's top.
    std::optional<std::pair<QRect, int>> anchor(const QStringList& ids) const;

    AppModel& m_model;
    TimelineCanvas& m_canvas;
    QElapsedTimer m_elapsed;
    HoverPreviewSync m_sync;
    QTimer m_deadline;
    // Follows the pointer while the bubble shows, so leaving the bubble
    // (where the strip sees no motion) still hides it.
    QTimer m_follow;
    std::unique_ptr<MeetingHoverPreviewController> m_bubble;
    std::function<QPoint()> m_pointer;
    std::function<bool()> m_keepBubble;
    AttendeePhotoSource* m_photos = nullptr;
    bool m_resizing = false;
    bool m_resizeEdgeArmed = false;
    std::optional<bool> m_onActiveDesktop;
    std::optional<QString> m_suppressedID;
    QSet<QString> m_dismissedIDs;
    bool m_stopped = false;
};

} // namespace tarnwick
