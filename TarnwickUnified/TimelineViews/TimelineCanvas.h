#pragma once

#include "TimelineGeometry/TileOcclusion.h"
#include "TimelineViews/CurrentTimeMarker.h"
#include "TimelineViews/DisplayOptions.h"
#include "TimelineViews/OverlapStackRoll.h"
#include "TimelineViews/GlassResizeStrip.h"
#include "TimelineViews/MorningShortcutView.h"
#include "TimelineViews/NowMarkerPop.h"
#include "TimelineViews/ReturnToNowSlide.h"
#include "TimelineViews/TileShadowCache.h"
#include "TimelineViews/TimelineLayerStack.h"
#include "TimelineViews/TimelineScene.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace tarnwick {

class AppModel;

// The timeline strip as one widget: `paintEvent` composes the painters from
// the model's state, and the meetings, banners and markers are regions of
// the canvas rather than child widgets, hit-tested against the same scene
// that was painted. A screen reader sees one accessible child per region.
// The pointer is the widget controller's: presses, hover, menus and the
// wheel reach the canvas only through it.
class TimelineCanvas final : public QWidget {
    Q_OBJECT

public:
    explicit TimelineCanvas(AppModel& model, QWidget* parent = nullptr);

    // Rebuilds the scene from the model and schedules a repaint.
    void refresh();

    const TimelineScene& scene() const { return m_scene; }
    // Raised by every refresh.
    int generation() const { return m_generation; }
    // Raised by a refresh that changed what a screen reader hears: accessible
    // children of an older one are stale.
    int spokenGeneration() const { return m_spokenGeneration; }
    AppModel& model() { return m_model; }

    // Paint the opaque tint: nothing composites the window, or the desktop
    // asks to reduce transparency.
    void setOpaque(bool opaque);
    void setDisplayOptions(DisplayOptions options);

    // Activates what lies under a point: the meetings of a tile or a banner.
    // False when nothing there acts.
    bool activateAt(QPointF point);
    // Opens the details of these meetings: they become the selection.
    void showDetails(const QStringList& ids);
    // The context menu of the meeting under a point, filled and wired to the
    // model; none away from meetings.
    std::unique_ptr<QMenu> contextMenuAt(QPointF point);
    // Writes the ids under a point into the model's hover state, and sets
    // the cursor of the region under it.
    void hoverAt(std::optional<QPointF> point);
    // Brings the stack's next meeting to the front; the stack rolls over.
    void rotateOverlapStack(const QString& stackID);
    // Pages the previewed day: positive later, by 80 % of the window each.
    void scrollByPages(double pages);
    OverlapStackRoll& overlapRoll() { return m_roll; }

    // The timeline's layers; a painter set here replaces the canvas's own.
    TimelineLayerStack& layers() { return m_layers; }
    MorningShortcutView& morningShortcut() { return m_shortcut; }

    // The edge the pointer may drag to resize the widget; none away from
    // the border. Its strip shows a cue and the resize cursor.
    void updateResizeHandle(std::optional<WidgetResizeEdge> edge);
    // Tells a screen reader that move mode began or ended: the strip's
    // description says so (the end only for a few seconds), and the change is
    // sent to the reader.
    void announceMoveMode(bool moving);
    // Where no tray host shows the status item, the strip itself says how to
    // reach its menu: the tooltip of its empty parts and its description.
    static inline const QString statusMenuHelp = QStringLiteral(
        "This desktop shows no tray icon: right-click an empty part of the strip for the Pellmoor Calendar menu");
    void setStatusMenuHelpShown(bool shown);
    bool statusMenuHelpShown() const { return m_statusMenuHelpShown; }
    const GlassResizeStrip& resizeStrip() const { return m_resizeStrip; }

    // The return-to-now slide: takes the picture of what is shown before the
    // model switches from the window starting at `from` to the live one at
    // `to`; `completeReturnAnimation` plays it once the new content is set.
    void startReturnAnimation(Instant from, Instant to, double spanSeconds);
    void completeReturnAnimation(std::function<void()> completion = {});
    void cancelReturnAnimation();
    const ReturnToNowSlide& returnSlide() const { return m_slide; }
    // The model's idle return, through its two closures: the picture of the
    // browsed window, then the slide to the live one; `completion` runs once
    // the slide has played.
    void prepareIdleReturn();
    void finishIdleReturn(std::function<void()> completion = {});
    // The now marker's pop, cued by each change of the model's return cue.
    const NowMarkerPop& nowMarkerPop() const { return m_pop; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The shortcut animates and announces only while the canvas is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void installLayers();
    // The scene is of loaded meetings, at least one of them in view.
    bool showsMeetings() const;
    // What the state shows, without the glass behind it.
    void paintContent(QPainter& painter);
    void paintTimeline(QPainter& painter);
    void paintMeetings(QPainter& painter, const std::function<bool(const TimelineScene::Item&)>& which);
    // Per scene item: how much of a meeting tile later opaque tiles paint over.
    std::vector<TileOcclusion::Coverage> coveredTiles(const QPainter& painter) const;
    void announceMorningBrief(const QString& id);
    void paintOverlapBadge(QPainter& painter, const TimelineScene::Item& item) const;
    QColor badgeInk(const Event& front) const;
    bool reduceMotion() const;

    AppModel& m_model;
    TimelineScene m_scene;
    TileShadowCache m_shadows;
    std::vector<TileOcclusion::Coverage> m_covered; // during a paint
    OverlapStackRoll m_roll;
    CurrentTimeHaloPainter m_halo;
    TimelineLayerStack m_layers;
    MorningShortcutView m_shortcut;
    GlassResizeStrip m_resizeStrip;
    ReturnToNowSlide m_slide;
    NowMarkerPop m_pop{CurrentTimeMarker::popDuration};
    DisplayOptions m_options;
    bool m_opaque = false;
    int m_generation = 0;
    // Which start marks were made (see StartupMarks): the first frame, the
    // first layout and the first frame with meetings.
    bool m_framedMark = false;
    bool m_laidOutMark = false;
    bool m_drawnMark = false;
    int m_spokenGeneration = 0;
    int m_moveAnnouncements = 0;
    bool m_statusMenuHelpShown = false;
};

} // namespace tarnwick
