/*
 * Presents the canvas's scene items to assistive technology as child elements. The factory gives a
 * canvas its interface; each child query first calls sync(), which rebuilds the children when the
 * canvas's spoken generation has moved on. Child i stands for scene item i, an order that
 * childAt() and the canvas's own alerts rely on. A child answers texts from the item copied when
 * it was made, but looks up place and hover in the current scene, and sends its actions back to
 * the canvas.
 */
#include "TimelineViews/TimelineAccessible.h"

#include "TimelineViews/TimelineCanvas.h"

#include <algorithm>
#include <optional>

namespace tarnwick {

namespace {

// The class name is checked before the cast; null leaves the object to other factories.
QAccessibleInterface* canvasFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TimelineCanvas::staticMetaObject.className()) && object && object->isWidgetType())
        return new TimelineAccessible(static_cast<TimelineCanvas*>(object));
    return nullptr;
}

} // namespace

TimelineAccessible::TimelineAccessible(TimelineCanvas* canvas)
    : QAccessibleWidget(canvas, QAccessible::Grouping, QStringLiteral("Timeline"))
{
}

// Without this the children would stay registered after the canvas's interface is gone.
TimelineAccessible::~TimelineAccessible()
{
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
}

void TimelineAccessible::install()
{
    // Every canvas constructor comes through here; the static initialiser runs for the first one
    // only.
    static const bool installed = [] {
        QAccessible::installFactory(canvasFactory);
        return true;
    }();
    (void)installed;
}

TimelineCanvas* TimelineAccessible::canvas() const { return static_cast<TimelineCanvas*>(widget()); }

bool TimelineAccessible::speaksAlike(const TimelineScene& a, const TimelineScene& b)
{
    // Three states: no control, a control that takes clicks, and one that does not.
    const auto clickable = [](const TimelineScene::Item& item) -> std::optional<bool> {
        return item.control ? std::optional(item.control->clickable) : std::nullopt;
    };
    // Items are compared pairwise in order, so a different count or a changed order counts as a
    // difference. An item with content never matches one without.
    return std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(),
        [&](const TimelineScene::Item& x, const TimelineScene::Item& y) {
            const bool labelledAlike = x.content && y.content ? x.content->labelledAlike(*y.content)
                                                              : !x.content && !y.content && x.label == y.label;
            return x.kind == y.kind && x.ids == y.ids && labelledAlike && x.hint == y.hint && x.value == y.value
                && x.help == y.help && x.inert == y.inert && clickable(x) == clickable(y)
                && (x.content ? x.content->accessibilityActions() : QStringList())
                == (y.content ? y.content->accessibilityActions() : QStringList());
        });
}

void TimelineAccessible::sync() const
{
    // An equal generation means the children would say the same, so the ids handed out earlier
    // stay in use.
    if (m_generation == canvas()->spokenGeneration())
        return;
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
    m_generation = canvas()->spokenGeneration();
    // The accessibility cache owns registered interfaces and deletes them
    // through their id; that is why they are made with new.
    for (const TimelineScene::Item& item : canvas()->scene().items)
        m_children.push_back(QAccessible::registerAccessibleInterface(new TimelineItemAccessible(canvas(), item)));
}

int TimelineAccessible::childCount() const
{
    sync();
    return int(m_children.size());
}

QAccessibleInterface* TimelineAccessible::child(int index) const
{
    sync();
    if (index < 0 || index >= int(m_children.size()))
        return nullptr;
    return QAccessible::accessibleInterface(m_children[std::size_t(index)]);
}

int TimelineAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    sync();
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (QAccessible::accessibleInterface(m_children[i]) == child)
            return int(i);
    }
    return -1;
}

QAccessibleInterface* TimelineAccessible::childAt(int x, int y) const
{
    sync();
    const QPoint local = canvas()->mapFromGlobal(QPoint(x, y));
    const auto& items = canvas()->scene().items;
    // Searched from the last item back, so where regions overlap the later one wins.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (items[std::size_t(i)].rect.contains(local))
            return child(i);
    }
    return nullptr;
}

TimelineItemAccessible::TimelineItemAccessible(TimelineCanvas* canvas, TimelineScene::Item item)
    : m_canvas(canvas)
    , m_item(std::move(item))
{
}

// The canvas pointer clears itself when the canvas is destroyed; from then on this element reports
// itself invalid.
bool TimelineItemAccessible::isValid() const { return !m_canvas.isNull(); }

QWindow* TimelineItemAccessible::window() const
{
    return m_canvas ? m_canvas->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TimelineItemAccessible::parent() const
{
    return m_canvas ? QAccessible::queryAccessibleInterface(m_canvas.data()) : nullptr;
}

QString TimelineItemAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return m_item.spokenLabel();
    case QAccessible::Description:
        return m_item.hint;
    case QAccessible::Value:
        return m_item.value;
    case QAccessible::Help:
        return m_item.help;
    default:
        return {};
    }
}

// The pointer leads into the canvas's scene and is good only until the next refresh() replaces
// that scene, so callers use it at once.
const TimelineScene::Item* TimelineItemAccessible::current() const
{
    if (!m_canvas)
        return nullptr;
    for (const TimelineScene::Item& item : m_canvas->scene().items) {
        if (item.kind == m_item.kind && item.ids == m_item.ids)
            return &item;
    }
    return nullptr;
}

QRect TimelineItemAccessible::rect() const
{
    if (!m_canvas)
        return {};
    const TimelineScene::Item* now = current();
    QRectF drawn = now ? now->rect : m_item.rect;
    // An overlap marker is drawn two or three points high: a screen reader
    // gets an element it can show and press, centred on the line.
    if (m_item.kind == TimelineScene::ItemKind::overflow || m_item.kind == TimelineScene::ItemKind::conflict) {
        // A marker 40 wide and 3 high keeps its width and grows by 9 in height, 4.5 on each side.
        const double grownWidth = std::max(drawn.width(), markerMinimumSide) - drawn.width();
        const double grownHeight = std::max(drawn.height(), markerMinimumSide) - drawn.height();
        drawn.adjust(-grownWidth / 2, -grownHeight / 2, grownWidth / 2, grownHeight / 2);
    }
    // Rounds outward to whole pixels, so no part of the region is cut off.
    const QRect local = drawn.toAlignedRect();
    return QRect(m_canvas->mapToGlobal(local.topLeft()), local.size());
}

// Inert comes first and overrides the rest; a control then decides by its own flag, and of what
// remains only the now line takes no press.
bool TimelineItemAccessible::pressable() const
{
    if (m_item.inert)
        return false;
    if (m_item.control)
        return m_item.control->clickable;
    return m_item.kind != TimelineScene::ItemKind::nowMarker;
}

QAccessible::Role TimelineItemAccessible::role() const
{
    // The setup row stays a button while disabled.
    if (m_item.kind == TimelineScene::ItemKind::calendarSetup)
        return QAccessible::Button;
    return pressable() ? QAccessible::Button : QAccessible::StaticText;
}

QAccessible::State TimelineItemAccessible::state() const
{
    QAccessible::State s;
    const TimelineScene::Item* now = current();
    s.hotTracked = now ? now->hovered : m_item.hovered;
    s.invisible = !m_canvas || !m_canvas->isVisible();
    s.disabled = m_item.kind == TimelineScene::ItemKind::calendarSetup && m_item.inert;
    return s;
}

bool TimelineItemAccessible::adjustable() const { return m_item.kind == TimelineScene::ItemKind::daySummary; }

// Offered only when there is an action to run. The cast matters because the caller gets a bare
// void pointer, and the action base need not lie at the same address as the object's first base.
void* TimelineItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface && (pressable() || adjustable()))
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList TimelineItemAccessible::actionNames() const
{
    // The previewed day's summary pages through the day: later, earlier.
    if (adjustable())
        return {increaseAction(), decreaseAction()};
    if (!pressable())
        return {};
    if (m_item.content)
        return QStringList{pressAction()} + m_item.content->accessibilityActions();
    return {pressAction()};
}

void TimelineItemAccessible::doAction(const QString& actionName)
{
    if (!m_canvas)
        return;
    // A day summary handles only the two paging actions; a press on it does nothing.
    if (adjustable()) {
        if (actionName == increaseAction() || actionName == decreaseAction())
            m_canvas->scrollByPages(DayPreviewHeader::pagesForAdjustment(actionName == increaseAction()));
        return;
    }
    if (actionName == pressAction()) {
        const TimelineScene::Item* now = current();
        // A press takes the same route as a click, at the middle of where the region lies now.
        m_canvas->activateAt((now ? now->rect : m_item.rect).center());
    } else if (m_item.content && actionName == TimelineEventContent::showDetailsAction()) {
        m_canvas->showDetails(m_item.ids);
    } else if (m_item.content && m_item.content->stack && actionName == TimelineEventContent::showNextAction()) {
        m_canvas->rotateOverlapStack(m_item.content->stack->id);
    }
}

} // namespace tarnwick
