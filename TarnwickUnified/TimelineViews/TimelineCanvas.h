#pragma once

#include "TimelineViews/DisplayOptions.h"
#include "TimelineViews/OverlapStackRoll.h"
#include "TimelineViews/TileShadowCache.h"
#include "TimelineViews/TimelineScene.h"

#include <QWidget>

#include <functional>
#include <memory>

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
    // Raised by every refresh; accessible children of an older scene are stale.
    int generation() const { return m_generation; }
    AppModel& model() { return m_model; }

    // Paint the opaque tint: nothing composites the window, or the desktop
    // asks to reduce transparency.
    void setOpaque(bool opaque);
    void setDisplayOptions(DisplayOptions options);

    // Activates what lies under a point: the meetings of a tile or a banner.
    // False when nothing there acts.
    bool activateAt(QPointF point);
    // The context menu of the meeting under a point, filled and wired to the
    // model; none away from meetings.
    std::unique_ptr<QMenu> contextMenuAt(QPointF point);
    // Writes the ids under a point into the model's hover state.
    void hoverAt(std::optional<QPointF> point);
    // Brings the stack's next meeting to the front; the stack rolls over.
    void rotateOverlapStack(const QString& stackID);
    OverlapStackRoll& overlapRoll() { return m_roll; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintTimeline(QPainter& painter);
    void paintDayOverview(QPainter& painter);
    void paintStatus(QPainter& painter, const QString& text);
    void paintOverlapBadge(QPainter& painter, const TimelineScene::Item& item) const;
    QColor badgeInk(const Event& front) const;
    bool reduceMotion() const;

    AppModel& m_model;
    TimelineScene m_scene;
    TileShadowCache m_shadows;
    OverlapStackRoll m_roll;
    DisplayOptions m_options;
    bool m_opaque = false;
    int m_generation = 0;
};

} // namespace tarnwick
