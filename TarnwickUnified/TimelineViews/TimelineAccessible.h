#pragma once

#include "TimelineViews/TimelineScene.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace tarnwick {

class TimelineCanvas;

// The canvas as a screen reader sees it: one child per painted region
// (meeting, banner, overflow and conflict marker, now line), named with the
// label that was painted and pressable where a click acts. Children follow
// the canvas's scene: a refresh that changes what they say replaces them;
// where they lie and whether the pointer is on them is read from the
// current scene.
class TimelineAccessible final : public QAccessibleWidget {
public:
    explicit TimelineAccessible(TimelineCanvas* canvas);
    ~TimelineAccessible() override;

    // Registers the factory that gives every canvas this interface; once.
    static void install();
    // Whether the two scenes have the same children saying the same: kind,
    // events, texts and whether a press acts; places and hover aside.
    static bool speaksAlike(const TimelineScene& a, const TimelineScene& b);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    TimelineCanvas* canvas() const;
    // Drops the children of an older scene.
    void sync() const;

    mutable int m_generation = -1;
    mutable std::vector<QAccessible::Id> m_children;
};

// One region of the canvas.
class TimelineItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TimelineItemAccessible(TimelineCanvas* canvas, TimelineScene::Item item);

    // The least width and height an overlap marker's element has, in pixels.
    static constexpr double markerMinimumSide = 12;

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const TimelineScene::Item& item() const { return m_item; }

private:
    bool pressable() const;
    bool adjustable() const;
    // This region in the canvas's current scene: the same kind over the
    // same events; none once it is gone.
    const TimelineScene::Item* current() const;

    QPointer<TimelineCanvas> m_canvas;
    TimelineScene::Item m_item;
};

} // namespace tarnwick
