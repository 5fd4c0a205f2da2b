/*
 * Answers a screen reader's questions about calendar lists through small nodes that hold no state
 * of their own, just a calendar id and a part of its row. On each question a node asks its owner
 * which list holds the calendar now, then reads that list's settings state, so the answer does not
 * depend on the row's widget being made. The owner keeps the ids of the nodes made per calendar,
 * with a snapshot of what they last showed. A settings change is compared with that snapshot to
 * choose which events to send, and a changed list drops the nodes of calendars it can no longer
 * place. The owner must live in a shared_ptr, since nodes reach it through a weak pointer.
 */
#include "SettingsViews/CalendarListAccessibility.h"

#include "AppModel/SettingsPersistence.h"
#include "SettingsViews/CalendarListModel.h"
#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/CalendarSelectionRow.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <mutex>

namespace tarnwick {

namespace {


// This order is the order of the children under the role's option list, and it agrees with the
// picker indexes used in doAction: 0 for meetings, 1 for context.
constexpr std::array<CalendarNodeKind, 2> calendarRoleOptionKinds{CalendarNodeKind::meetingsOption, CalendarNodeKind::contextOption};

QString calendarNodeRoleText(CalendarRole role) { return role == CalendarRole::context ? QStringLiteral("Context") : QStringLiteral("Meetings"); }

QString calendarNodeColorTip(bool refinement)
{
    return refinement ? QStringLiteral("Google event colors are used automatically.") : QStringLiteral("Choose one color for this calendar");
}

// The widget of a made row that a node stands for.
QWidget* calendarNodeControl(CalendarListView& view, int row, CalendarNodeKind kind)
{
    // Rows far out of sight have no widget, so callers must expect null here and answer from the
    // settings or by arithmetic instead.
    CalendarSelectionRow* made = view.madeRow(row);
    if (!made)
        return nullptr;
    switch (kind) {
    case CalendarNodeKind::row:
        // The entry is the whole widget made for the item, which may wrap the CalendarSelectionRow
        // rather than be it.
        return view.madeEntry(row);
    case CalendarNodeKind::show:
        return &made->control(CalendarRowControl::show);
    case CalendarNodeKind::role:
    // The two options have no widget of their own, so they resolve to the picker that holds them;
    // rect() and doAction treat them apart for that reason.
    case CalendarNodeKind::meetingsOption:
    case CalendarNodeKind::contextOption:
        return &made->control(CalendarRowControl::role);
    case CalendarNodeKind::roleOptions:
        // Relies on the role control being a QComboBox; doAction makes the same cast.
        return static_cast<QComboBox&>(made->control(CalendarRowControl::role)).view();
    case CalendarNodeKind::color:
        return &made->control(CalendarRowControl::color);
    case CalendarNodeKind::reset:
        return &made->control(CalendarRowControl::reset);
    case CalendarNodeKind::account:
        // The account label is looked up in the entry by object name, so the name must stay in
        // step with whoever builds the entry. An entry without such a label gives null.
        if (QWidget* entry = view.madeEntry(row))
            return entry->findChild<QLabel*>(QStringLiteral("calendarAccount"));
        return nullptr;
    }
    return nullptr;
}

QRect calendarNodeGlobalRect(const QWidget& widget) { return {widget.mapToGlobal(QPoint(0, 0)), widget.size()}; }

// One part of one calendar's row as a reader meets it.
class CalendarListNode final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Nodes are made by CalendarListAccessibility::node(), which also registers them; one made
    // elsewhere would have no id in the owner's table, and forget() would not reach it.
    CalendarListNode(std::weak_ptr<CalendarListAccessibility> owner, CalendarNodeKind kind, QString calendarID)
        : m_owner(std::move(owner)), m_kind(kind), m_id(std::move(calendarID))
    {
    }

    // Turns false as soon as no living list holds the calendar or the owner is gone, even while
    // Qt's cache still has the node.
    bool isValid() const override { return place().view != nullptr; }
    // A node has no QObject because it can exist before its row's widget and outlive it. Qt
    // therefore tracks it by id, and it stays registered until forget() deletes it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        // The native window handle may not exist yet, so null is a normal answer even for a listed
        // calendar.
        const auto [view, row] = place();
        return view && view->window() ? view->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override
    {
        const std::shared_ptr<CalendarListAccessibility> owner = m_owner.lock();
        const auto [view, row] = place();
        if (!owner || !view)
            return nullptr;
        // Mirrors children(): list, row, then the controls, with the option list under the role
        // and the two options under that. A kind added to one must be added to the other, or
        // walking up and walking down disagree.
        switch (m_kind) {
        case CalendarNodeKind::row:
            return QAccessible::queryAccessibleInterface(view);
        case CalendarNodeKind::roleOptions:
            return owner->node(CalendarNodeKind::role, m_id);
        case CalendarNodeKind::meetingsOption:
        case CalendarNodeKind::contextOption:
            return owner->node(CalendarNodeKind::roleOptions, m_id);
        default:
            return owner->node(CalendarNodeKind::row, m_id);
        }
    }

    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const std::vector<CalendarNodeKind> kinds = children();
        const std::shared_ptr<CalendarListAccessibility> owner = m_owner.lock();
        // The list of children depends on current settings, so an index the reader got earlier may
        // now be past the end.
        if (!owner || index < 0 || index >= int(kinds.size()))
            return nullptr;
        return owner->node(kinds[size_t(index)], m_id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Qt may pass any interface, hence the checked cast. The id must match too, or another
        // calendar's checkbox would be taken for this row's.
        const auto* node = dynamic_cast<const CalendarListNode*>(child);
        if (!node || node->m_id != m_id)
            return -1;
        const std::vector<CalendarNodeKind> kinds = children();
        const auto found = std::find(kinds.begin(), kinds.end(), node->m_kind);
        return found == kinds.end() ? -1 : int(found - kinds.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The coordinates are screen coordinates, as rect() returns. A point in the space between
        // the controls gives null, which leaves the row itself as the answer.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* found = child(i);
            if (found && found->rect().contains(x, y))
                return found;
        }
        return nullptr;
    }

    QString text(QAccessible::Text which) const override
    {
        const auto [view, row] = place();
        if (!view)
            return {};
        const CalendarInfo& calendar = view->calendars()[size_t(row)];
        // Read afresh from the settings on each call, so an unmade row reads the same as a made
        // one.
        const CalendarRowState state = view->rowState(row);
        const QString& title = calendar.title;
        if (which == QAccessible::Name) {
            switch (m_kind) {
            case CalendarNodeKind::row:
                return title;
            case CalendarNodeKind::show:
                return QStringLiteral("Show ") + title + QStringLiteral(" calendar");
            case CalendarNodeKind::role:
                // A picker is read by its value on this desktop, its label
                // in the description, as the row's own menu is.
                return calendarNodeRoleText(state.shownRole);
            case CalendarNodeKind::roleOptions:
                return {};
            case CalendarNodeKind::meetingsOption:
                return calendarNodeRoleText(CalendarRole::meeting);
            case CalendarNodeKind::contextOption:
                return calendarNodeRoleText(CalendarRole::context);
            case CalendarNodeKind::color:
                return title + QStringLiteral(" color");
            case CalendarNodeKind::reset:
                return QStringLiteral("Reset ") + title + QStringLiteral(" color");
            case CalendarNodeKind::account:
                return QStringLiteral("Account: ") + view->accountLine(calendar);
            }
        }
        if (which == QAccessible::Value && m_kind == CalendarNodeKind::role)
            return calendarNodeRoleText(state.shownRole);
        if (which == QAccessible::Description) {
            switch (m_kind) {
            case CalendarNodeKind::role:
                return QStringLiteral("Display ") + title + QStringLiteral(" as");
            case CalendarNodeKind::color:
                return calendarNodeColorTip(state.titleColorRefinement);
            case CalendarNodeKind::reset:
                return QStringLiteral("Use calendar color");
            default:
                break;
            }
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const auto [view, row] = place();
        if (!view)
            return {};
        // The options are kept out of this branch because their control is the whole picker; they
        // get its place through the arithmetic below.
        if (QWidget* made = calendarNodeControl(*view, row, m_kind); made && m_kind != CalendarNodeKind::meetingsOption && m_kind != CalendarNodeKind::contextOption)
            return calendarNodeGlobalRect(*made);
        // An unmade row lies where the list would draw it; its controls
        // where they are in any made row.
        const QRect item = view->itemRect(row);
        if (m_kind == CalendarNodeKind::row)
            return {view->viewport()->mapToGlobal(item.topLeft()), item.size()};
        // For placing, an option borrows the shape of the role picker.
        const CalendarNodeKind shape = m_kind == CalendarNodeKind::meetingsOption || m_kind == CalendarNodeKind::contextOption ? CalendarNodeKind::role : m_kind;
        if (const int made = view->someMadeRow(); made >= 0) {
            if (QWidget* control = calendarNodeControl(*view, made, shape)) {
                // The offset of the control inside a made row is carried over to this one. With
                // rows 40 high, no scrolling and row 2 made, its top is 80; a control at (200, 90)
                // has offset (200, 10). Row 50 has its top at 2000, so its control is reported at
                // (200, 2010) before mapping to the screen.
                const QPoint offset = control->mapTo(view->viewport(), QPoint(0, 0)) - view->itemRect(made).topLeft();
                return {view->viewport()->mapToGlobal(item.topLeft() + offset), control->size()};
            }
        }
        // With no row made, or no such part in the made one, the whole item stands in for the
        // part.
        return {view->viewport()->mapToGlobal(item.topLeft()), item.size()};
    }

    QAccessible::Role role() const override
    {
        switch (m_kind) {
        case CalendarNodeKind::row:
        case CalendarNodeKind::meetingsOption:
        case CalendarNodeKind::contextOption:
            return QAccessible::ListItem;
        case CalendarNodeKind::show:
            return QAccessible::CheckBox;
        case CalendarNodeKind::role:
            return QAccessible::ComboBox;
        case CalendarNodeKind::roleOptions:
            return QAccessible::List;
        case CalendarNodeKind::color:
        case CalendarNodeKind::reset:
            return QAccessible::Button;
        case CalendarNodeKind::account:
            return QAccessible::StaticText;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto [view, row] = place();
        if (!view) {
            // The reader may keep a node after its calendar has left; this tells it to drop the
            // node.
            state.invalid = true;
            return state;
        }
        // Follows the list's own visibility. A row scrolled out of sight is not marked invisible,
        // since the reader can still work it through doAction.
        state.invisible = !view->isVisible();
        const CalendarRowState shown = view->rowState(row);
        QWidget* made = calendarNodeControl(*view, row, m_kind);
        // A popup can be open only on a made row; for an unmade one the cast gets null and the
        // answer is false.
        const bool popupOpen = [&] {
            auto* combo = qobject_cast<QComboBox*>(calendarNodeControl(*view, row, CalendarNodeKind::role));
            return combo && combo->view() && combo->view()->isVisible();
        }();
        const bool focusable = m_kind == CalendarNodeKind::show || m_kind == CalendarNodeKind::role || m_kind == CalendarNodeKind::color || m_kind == CalendarNodeKind::reset;
        if (focusable) {
            state.focusable = true;
            // Keyboard focus lies on a real widget, so a control of an unmade row cannot have it.
            state.focused = made && made->hasFocus();
        }
        switch (m_kind) {
        case CalendarNodeKind::show:
            state.checkable = true;
            state.checked = shown.isEnabled;
            break;
        case CalendarNodeKind::role:
            state.disabled = !shown.isEnabled;
            state.expandable = true;
            state.expanded = popupOpen;
            break;
        case CalendarNodeKind::roleOptions:
            state.invisible = state.invisible || !popupOpen;
            break;
        case CalendarNodeKind::meetingsOption:
        case CalendarNodeKind::contextOption:
            state.invisible = state.invisible || !popupOpen;
            state.selectable = true;
            // Exactly one option is selected. With the role meeting, the meetings option compares
            // false with false and is selected, while the context option compares true with false
            // and is not.
            state.selected = (m_kind == CalendarNodeKind::contextOption) == (shown.shownRole == CalendarRole::context);
            break;
        case CalendarNodeKind::color:
            // The colour has two reasons to be disabled: the calendar is not shown, or its colors
            // come from the events.
            state.disabled = !shown.isEnabled || shown.titleColorRefinement;
            break;
        default:
            break;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the result is a void pointer and the class has two bases, so the
        // address must be that of the action base. A plain `this` would point at the other one.
        if (type == QAccessible::ActionInterface && m_kind != CalendarNodeKind::row && m_kind != CalendarNodeKind::roleOptions && m_kind != CalendarNodeKind::account)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        // An empty list also blocks the actions, because doAction accepts just the names given
        // here.
        if (state().disabled)
            return {};
        switch (m_kind) {
        case CalendarNodeKind::show:
            return {toggleAction(), setFocusAction()};
        case CalendarNodeKind::role:
            return {showMenuAction(), pressAction(), setFocusAction()};
        case CalendarNodeKind::color:
        case CalendarNodeKind::reset:
            return {pressAction(), setFocusAction()};
        case CalendarNodeKind::meetingsOption:
        case CalendarNodeKind::contextOption:
            return {pressAction()};
        default:
            return {};
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& action) override
    {
        // Besides unknown names, this turns away the row, the option list and the account, which
        // offer no actions. The kinds that pass all have a control in a made row, which is what
        // the dereference further down rests on.
        if (!actionNames().contains(action))
            return;
        const auto [view, row] = place();
        // A node whose calendar has left reports itself invalid rather than disabled, so it still
        // has action names and must be stopped here.
        if (!view)
            return;
        // Scrolls, makes the item current and makes the row's widget at once. It has to come
        // before any control is looked up, since an unmade row has none.
        CalendarSelectionRow* made = view->bringIntoView(row);
        if (!made)
            return;
        if (m_kind == CalendarNodeKind::meetingsOption || m_kind == CalendarNodeKind::contextOption) {
            auto& combo = static_cast<QComboBox&>(made->control(CalendarRowControl::role));
            const int index = m_kind == CalendarNodeKind::contextOption ? 1 : 0;
            combo.hidePopup();
            // Setting the index from code does not send activated, which Qt keeps for a choice by
            // the user, so the signal is sent by hand after it.
            combo.setCurrentIndex(index);
            Q_EMIT combo.activated(index); // as a choice in its popup
            return;
        }
        QWidget& control = *calendarNodeControl(*view, row, m_kind);
        // Tested before the kind of widget, because the same action name applies to pickers and
        // buttons alike.
        if (action == setFocusAction()) {
            control.activateWindow();
            control.setFocus(Qt::OtherFocusReason);
        } else if (auto* combo = qobject_cast<QComboBox*>(&control)) {
            // Both the menu action and press arrive here, so either one opens the popup.
            combo->setFocus(Qt::OtherFocusReason);
            combo->showPopup();
        } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
            // A click goes through the button's own signals, so the row handles it as it would a
            // mouse click.
            button->click();
        }
    }

    CalendarNodeKind kind() const { return m_kind; }
    const QString& calendarID() const { return m_id; }

private:
    CalendarListAccessibility::Place place() const
    {
        // Once the owner is gone the lock fails and the empty place makes each method give its
        // answer for an unlisted calendar.
        const std::shared_ptr<CalendarListAccessibility> owner = m_owner.lock();
        return owner ? owner->placeOf(m_id) : CalendarListAccessibility::Place{};
    }

    // The parts of the row, left to right, as its widget has them.
    std::vector<CalendarNodeKind> children() const
    {
        const auto [view, row] = place();
        if (!view)
            return {};
        switch (m_kind) {
        case CalendarNodeKind::row: {
            std::vector<CalendarNodeKind> kinds{CalendarNodeKind::show, CalendarNodeKind::role, CalendarNodeKind::color};
            // Reset and account come and go, which shifts indexes. With an account but no
            // override, the account is child 3; once a color is overridden, reset is child 3 and
            // the account child 4.
            if (view->rowState(row).hasOverride)
                kinds.push_back(CalendarNodeKind::reset);
            if (!view->accountLine(view->calendars()[size_t(row)]).isEmpty())
                kinds.push_back(CalendarNodeKind::account);
            return kinds;
        }
        case CalendarNodeKind::role:
            return {CalendarNodeKind::roleOptions};
        case CalendarNodeKind::roleOptions:
            return {calendarRoleOptionKinds.begin(), calendarRoleOptionKinds.end()};
        default:
            return {};
        }
    }

    std::weak_ptr<CalendarListAccessibility> m_owner;
    CalendarNodeKind m_kind;
    QString m_id;
};

// The list itself: every calendar one child, in the list's order.
class CalendarListAccessible final : public QAccessibleWidget {
public:
    explicit CalendarListAccessible(CalendarListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    // The cast holds because the factory makes this interface for a CalendarListView and nothing
    // else.
    CalendarListView& view() const { return *static_cast<CalendarListView*>(widget()); }

    int childCount() const override { return int(view().calendars().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return view().accessibility().node(CalendarNodeKind::row, view().calendars()[size_t(index)].id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* node = dynamic_cast<const CalendarListNode*>(child);
        if (!node || node->kind() != CalendarNodeKind::row)
            return -1;
        // Gives -1 for a calendar that this list does not hold, which is also Qt's answer for "not
        // a child".
        return view().rowOf(node->calendarID());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view().indexAt(view().viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        // The focused widget sits inside a row's widget, which is not part of this tree, so it is
        // translated to its node first. Qt's own search is left for focus that no node stands for.
        if (QAccessibleInterface* focused = view().accessibility().nodeOf(QApplication::focusWidget()))
            return focused;
        return QAccessibleWidget::focusChild();
    }
};

} // namespace

CalendarListAccessibility::CalendarListAccessibility(SettingsPersistence& settings) : m_settings(settings) {}

CalendarListAccessibility::~CalendarListAccessibility()
{
    // The weak pointers have expired by now, so a node questioned during its removal answers as
    // invalid instead of reaching into this object.
    for (auto& [id, nodes] : m_nodes)
        forget(nodes);
}

void CalendarListAccessibility::installFactory()
{
    static std::once_flag installed;
    // Each list's constructor calls this, and without the guard every list would add one more
    // factory to Qt's chain.
    std::call_once(installed, [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            if (auto* view = qobject_cast<CalendarListView*>(object))
                return new CalendarListAccessible(view); // owned by Qt's cache of interfaces
            return nullptr;
        });
    });
}

void CalendarListAccessibility::add(CalendarListView& view) { m_views.emplace_back(&view); }

CalendarListAccessibility::Place CalendarListAccessibility::placeOf(const QString& calendarID) const
{
    for (const QPointer<CalendarListView>& view : m_views) {
        // The pointer clears itself when a list is destroyed. A list still in its destructor can
        // pass this test, but it has emptied its row table by then, so rowOf gives -1 for it.
        if (!view)
            continue;
        // If two lists hold the calendar, the one added first is taken.
        if (const int row = view->rowOf(calendarID); row >= 0)
            return {view.data(), row};
    }
    return {};
}

QAccessibleInterface* CalendarListAccessibility::node(CalendarNodeKind kind, const QString& calendarID)
{
    Nodes& nodes = m_nodes[calendarID];
    // Indexed by the enum's value, so the array's size of 9 must grow with CalendarNodeKind. An id
    // of 0 means the node is not made yet.
    QAccessible::Id& id = nodes.ids[size_t(kind)];
    if (id == 0) {
        // The snapshot is taken with the calendar's first node and kept current by
        // settingsChanged() from then on. Taking it again for each later node could swallow a
        // change the earlier nodes have not announced.
        if (std::all_of(nodes.ids.begin(), nodes.ids.end(), [](QAccessible::Id made) { return made == 0; }))
            nodes.shown = shownNow(calendarID);
        id = QAccessible::registerAccessibleInterface(new CalendarListNode(weak_from_this(), kind, calendarID)); // owned by Qt's cache
    }
    // The pointer belongs to Qt's cache; callers must not delete it, and forget() ends its life.
    return QAccessible::accessibleInterface(id);
}

QAccessibleInterface* CalendarListAccessibility::nodeOf(const QWidget* control)
{
    if (!control)
        return nullptr;
    for (const QPointer<CalendarListView>& view : m_views) {
        if (!view || !view->viewport()->isAncestorOf(control))
            continue;
        // Climbs from the control to the selection row around it, stopping at the viewport so that
        // widgets outside the rows are not searched.
        for (const QWidget* at = control; at && at != view->viewport(); at = at->parentWidget()) {
            auto* row = qobject_cast<const CalendarSelectionRow*>(at);
            if (!row)
                continue;
            for (const auto& [which, kind] : {std::pair{CalendarRowControl::show, CalendarNodeKind::show}, {CalendarRowControl::role, CalendarNodeKind::role},
                     {CalendarRowControl::color, CalendarNodeKind::color}, {CalendarRowControl::reset, CalendarNodeKind::reset}}) {
                // Needs the control itself, not a widget inside it. Focus on anything else in the
                // row ends in null below.
                if (&row->control(which) == control)
                    return node(kind, row->calendar().id);
            }
            return nullptr;
        }
    }
    return nullptr;
}

void CalendarListAccessibility::focusMoved(QWidget* now)
{
    // Focus on something without a node is left unannounced here.
    if (QAccessibleInterface* focused = nodeOf(now)) {
        QAccessibleEvent event(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void CalendarListAccessibility::listChanged()
{
    for (auto nodes = m_nodes.begin(); nodes != m_nodes.end();) {
        // Asks all lists, so a calendar that moved from one to another keeps its nodes. A move
        // done in two steps keeps them as long as the new list has it before the old one drops it.
        if (placeOf(nodes->first).view) {
            ++nodes;
            continue;
        }
        forget(nodes->second);
        nodes = m_nodes.erase(nodes);
    }
}

CalendarListAccessibility::Shown CalendarListAccessibility::shownNow(const QString& calendarID) const
{
    const Place place = placeOf(calendarID);
    // An unlisted calendar counts as unchecked, disabled and without a reset.
    if (!place.view)
        return {};
    const CalendarRowState state = place.view->rowState(place.row);
    // Checked and enabled come from the same setting but drive different events: the first the
    // checkbox, the second the role picker.
    return {.checked = state.isEnabled, .enabled = state.isEnabled, .role = int(state.shownRole),
        .colorEnabled = state.isEnabled && !state.titleColorRefinement, .reset = state.hasOverride};
}

void CalendarListAccessibility::settingsChanged()
{
    // The snapshots are left as they were, so the next call with a reader active compares against
    // the older state.
    if (!QAccessible::isActive())
        return;
    for (auto& [calendarID, nodes] : m_nodes) {
        const Shown now = shownNow(calendarID);
        const Shown was = nodes.shown;
        // Stored before any event goes out. Lists that share this object each pass on the same
        // settings change, and the later calls then find no difference and stay silent.
        nodes.shown = now;
        // A kind not made yet has id 0, for which Qt has no interface, so it is skipped.
        const auto made = [&](CalendarNodeKind kind) { return QAccessible::accessibleInterface(nodes.ids[size_t(kind)]); };
        if (QAccessibleInterface* show = made(CalendarNodeKind::show); show && now.checked != was.checked) {
            QAccessible::State changed;
            // The flag says which state changed, not its new value; the reader gets that from
            // state(). Unticking a calendar without event colors sends three events: checked for
            // the checkbox, disabled for the picker and for the color. With event colors the color
            // was disabled already and sends none.
            changed.checked = true;
            QAccessibleStateChangeEvent event(show, changed);
            QAccessible::updateAccessibility(&event);
        }
        if (QAccessibleInterface* role = made(CalendarNodeKind::role)) {
            if (now.enabled != was.enabled) {
                QAccessible::State changed;
                changed.disabled = true;
                QAccessibleStateChangeEvent event(role, changed);
                QAccessible::updateAccessibility(&event);
            }
            if (now.role != was.role) {
                // The picker's name and value are both the role text, so one change of role needs
                // both events.
                QAccessibleEvent named(role, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&named);
                QAccessibleValueChangeEvent value(role, role->text(QAccessible::Value));
                QAccessible::updateAccessibility(&value);
            }
        }
        if (QAccessibleInterface* color = made(CalendarNodeKind::color); color && now.colorEnabled != was.colorEnabled) {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(color, changed);
            QAccessible::updateAccessibility(&event);
        }
        if (now.reset != was.reset) {
            if (QAccessibleInterface* reset = made(CalendarNodeKind::reset)) {
                // The reset node stays registered while hidden, though children() leaves it out,
                // so the same object can be shown again later.
                QAccessibleEvent event(reset, now.reset ? QAccessible::ObjectShow : QAccessible::ObjectHide);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
}

void CalendarListAccessibility::forget(Nodes& nodes)
{
    for (QAccessible::Id& id : nodes.ids) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
        // Back to 0, so that a later ask makes a new node instead of looking up a deleted one.
        id = 0;
    }
}

} // namespace tarnwick
