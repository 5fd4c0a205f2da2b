/*
 * Takes a meeting's context menu from data to effect in three steps. describe() turns the event
 * into a plain list of entries, fill() turns such a list into menu actions, and perform() maps a
 * chosen action to a call on the model. Only the EventMenuAction value passes from the menu to the
 * last step, so the caller has to keep the event and hand it to perform() itself.
 */
#include "TimelineViews/EventContextMenu.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/EventActivation.h"

#include "AppModel/AppModel.h"
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QMenu>

#include <qcoro/qcorotask.h>

namespace tarnwick::EventContextMenu {

std::vector<EventMenuItem> describe(const Event& event, bool preparationEnabled)
{
    // Only picks a title or none; the other overload builds the list, so both give the same
    // entries in the same order.
    return describe(event, preparationEnabled ? std::optional<QString>(QStringLiteral("Prepare for Meeting…")) : std::nullopt);
}

std::vector<EventMenuItem> describe(const Event& event, const std::optional<QString>& prepareTitle)
{
    using Kind = EventMenuItem::Kind;
    std::vector<EventMenuItem> items;
    items.push_back({.title = QStringLiteral("Open details"), .symbol = QStringLiteral("doc.text"),
        .action = EventMenuAction::openDetails});
    if (event.joinable())
        items.push_back({.title = QStringLiteral("Join meeting"), .symbol = QStringLiteral("video"),
            .action = EventMenuAction::join});
    // Preparation stands apart from opening and joining.
    if (prepareTitle) {
        items.push_back({.kind = Kind::separator});
        items.push_back({.title = *prepareTitle, .action = EventMenuAction::prepare});
    }
    items.push_back({.kind = Kind::separator});
    if (!event.links.empty())
        items.push_back({.title = QStringLiteral("Copy meeting link"), .symbol = QStringLiteral("link"),
            .action = EventMenuAction::copyLink});
    if (event.calendarURL)
        items.push_back({.title = QStringLiteral("Open in Google Calendar"), .action = EventMenuAction::openInCalendar});
    // Added unconditionally like the one before it, so without links and a calendar address the
    // two stand side by side. QMenu by default shows such neighbours as one.
    items.push_back({.kind = Kind::separator});
    items.push_back({.title = QStringLiteral("Hide from timeline"), .symbol = QStringLiteral("eye.slash"),
        .action = EventMenuAction::hide});
    return items;
}

void fill(QMenu& menu, const std::vector<EventMenuItem>& items, const std::function<void(EventMenuAction)>& chosen)
{
    // Also deletes the actions the menu owns, and their connections with them, so refilling a menu
    // does not report a choice twice.
    menu.clear();
    for (const EventMenuItem& item : items) {
        if (item.kind == EventMenuItem::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.title);
        action->setData(rawText(item.action));
        if (!item.symbol.isEmpty()) {
            // The symbol is copied into the function, which therefore stays valid even if it runs
            // after the list is gone.
            action->setIcon(MenuStyle::icon(menu, [symbol = item.symbol](QPainter& painter, const QRectF& rect, const QColor& ink) {
                return TimelineSymbols::paint(painter, symbol, rect, ink);
            }));
        }
        // The signal fires after fill() has returned, so the callback and the action are captured
        // by value, not by reference. With the menu as context, the connection ends when the menu
        // is destroyed.
        if (chosen)
            QObject::connect(action, &QAction::triggered, &menu, [chosen, a = item.action] { chosen(a); });
    }
}

void perform(AppModel& model, const Event& event, EventMenuAction action)
{
    switch (action) {
    case EventMenuAction::none:
        return;
    case EventMenuAction::openDetails:
        model.activation().select({event.id});
        return;
    case EventMenuAction::join:
        // Unlike a click on the block, the entry joins without asking about the camera.
        if (auto task = model.joining().join(event.id, std::nullopt, event, false))
            QCoro::connect(std::move(*task), &model, [] {});
        return;
    case EventMenuAction::prepare:
        model.openPrep(event);
        return;
    case EventMenuAction::copyLink:
        // Checked again although describe() leaves the entry out without links, since front() on
        // an empty list is undefined. With several links the first one is copied.
        if (!event.links.empty())
            model.copyMeetingLink(event.links.front().url());
        return;
    case EventMenuAction::openInCalendar:
        model.openCalendarLink(event);
        return;
    case EventMenuAction::hide: {
        // Written back even when unchanged: the setter refreshes the timeline.
        QSet<QString> hidden = model.hidden();
        // This is a local copy of the set, so the model learns of the new id only through
        // setHidden().
        hidden.insert(event.id);
        model.setHidden(std::move(hidden));
        return;
    }
    }
}

} // namespace tarnwick::EventContextMenu
