#pragma once

#include "DomainModel/Event.h"
#include "Support/Enum.h"

#include <QString>

#include <functional>
#include <vector>

class QMenu;

namespace tarnwick {

class AppModel;

// What choosing an entry of a meeting's context menu asks for.
enum class EventMenuAction { none, openDetails, join, prepare, copyLink, openInCalendar, hide };

template <>
struct EnumTraits<EventMenuAction> {
    static constexpr std::array entries{
        EnumEntry<EventMenuAction>{EventMenuAction::none, "none"},
        EnumEntry<EventMenuAction>{EventMenuAction::openDetails, "openDetails"},
        EnumEntry<EventMenuAction>{EventMenuAction::join, "join"},
        EnumEntry<EventMenuAction>{EventMenuAction::prepare, "prepare"},
        EnumEntry<EventMenuAction>{EventMenuAction::copyLink, "copyLink"},
        EnumEntry<EventMenuAction>{EventMenuAction::openInCalendar, "openInCalendar"},
        EnumEntry<EventMenuAction>{EventMenuAction::hide, "hide"},
    };
};

// One entry as plain data, so tests read the menu in order without a QMenu.
struct EventMenuItem {
    enum class Kind { action, separator };

    Kind kind = Kind::action;
    QString title;
    QString symbol; // empty: text only
    EventMenuAction action = EventMenuAction::none;

    bool operator==(const EventMenuItem&) const = default;
};

// The menu of a secondary click on a timeline block. Entries that do not
// apply to the event are left out, never disabled; the two lower dividers
// always stay, and preparation has its own above it when it is on.
namespace EventContextMenu {

// `prepareTitle` names the preparation entry; none: preparation is off.
std::vector<EventMenuItem> describe(const Event& event, const std::optional<QString>& prepareTitle);
std::vector<EventMenuItem> describe(const Event& event, bool preparationEnabled);

// Empties `menu` and fills it from `items`; `chosen` hears every entry chosen.
void fill(QMenu& menu, const std::vector<EventMenuItem>& items, const std::function<void(EventMenuAction)>& chosen);

// Carries out an entry on the model for the event.
void perform(AppModel& model, const Event& event, EventMenuAction action);

} // namespace EventContextMenu

} // namespace tarnwick
