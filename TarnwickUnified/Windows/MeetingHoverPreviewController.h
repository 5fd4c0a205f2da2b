#pragma once

#include "DomainModel/Event.h"
#include "HoverViews/HoverMeetingRow.h"
#include "TimelineGeometry/MeetingPresentationIdentity.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace tarnwick {

class AppModel;
class AttendeePhotoSource;
class HoverGlassSurface;
class PanelTransitionCoordinator;
class RoundedWindowShape;

// The floating window of the hover bubble: frameless, translucent, on every
// desktop, above the widget, and it never takes the focus.
class HoverBubblePanel final : public QWidget {
    Q_OBJECT

public:
    explicit HoverBubblePanel(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

// Owns the hover bubble: builds its rows (at most four), sizes it, places it
// above the ruler or below the hovered block with its pointer at the block,
// fades it in and out, and answers whether the pointer is on it or on its way
// to it. Coordinates are Qt's global ones (y down). Main thread only.
class MeetingHoverPreviewController final : public QObject {
    Q_OBJECT

public:
    static constexpr double effectInset = 24;
    static constexpr double maximumContentWidth = 360;
    static constexpr int maximumRows = 4;

    explicit MeetingHoverPreviewController(AttendeePhotoSource* photos = nullptr, QObject* parent = nullptr);
    ~MeetingHoverPreviewController() override;

    // Shows or refreshes the bubble for the meetings under the pointer, in
    // display order. `anchor` is the hovered block, `safeBounds` the part of
    // its display the bubble may use, `rulerTop` the y of the top of the
    // widget's ruler (the bubble stays above it). A visible bubble moves and
    // changes in place; a hidden one fades in.
    void show(const std::vector<Event>& events, AppModel& model, const QRect& anchor, const QRect& safeBounds, int rulerTop);
    // Fades the bubble out when it shows.
    void hide();
    // For good.
    void close();

    // Whether the pointer is on the bubble's shape; a bubble that is not
    // animating also lets the mouse through everywhere else.
    bool containsPointer(QPoint global);
    // Whether the pointer is in the funnel between the block and the bubble.
    bool pointerInTransferCorridor(QPoint global) const;
    // The part of a display the bubble may use, from its bottom edge up to
    // its top bar.
    static QRect safeBounds(const QScreen& screen);
    // Whether the bubble's window is up.
    bool visible() const;

    // The panel when it shows exactly these meetings (in any order).
    QWidget* panelShowing(const std::vector<Event>& events, AppModel& model) const;

    QWidget& panel() { return *m_panel; }
    HoverGlassSurface& surface() { return *m_surface; }
    PanelTransitionCoordinator& transitionDriver() { return *m_coordinator; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded) { m_expanded = expanded; }

    const std::vector<HoverMeetingRow>& displayedRows() const { return m_displayedRows; }
    int displayedExtra() const { return m_displayedExtra; }
    double displayedWidth() const { return m_displayedWidth; }
    QSize size() const { return m_size; }
    const std::optional<QRect>& bubbleFrame() const { return m_bubbleFrame; }
    // How many times the content was built and measured.
    int builds() const { return m_builds; }

    // The desktop's reduce-motion setting, read on every fade; none: motion.
    std::function<bool()> reduceMotion;

private:
    static MeetingPresentationIdentity identityOf(const Event& event, AppModel& model);

    std::unique_ptr<HoverBubblePanel> m_panel;
    HoverGlassSurface* m_surface = nullptr; // owned by the panel
    RoundedWindowShape* m_shape = nullptr;  // owned by the panel
    std::unique_ptr<PanelTransitionCoordinator> m_coordinator;
    AttendeePhotoSource* m_photos = nullptr;
    bool m_expanded = false;
    std::optional<QRect> m_anchor;
    std::vector<HoverMeetingRow> m_displayedRows;
    QSet<MeetingPresentationIdentity> m_displayedIdentities;
    // -1 so that the first show never counts as unchanged.
    int m_displayedExtra = -1;
    double m_displayedWidth = 0;
    QSize m_size;
    std::optional<QRect> m_requestedFrame;
    std::optional<QRect> m_bubbleFrame;
    int m_builds = 0;
    bool m_closed = false;
};

} // namespace tarnwick
