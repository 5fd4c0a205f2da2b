#pragma once

#include "DomainModel/Event.h"
#include "Support/Enum.h"

#include <QFontMetricsF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tarnwick {

class CalendarFeatureState;
struct Settings;
struct StatusInputs;

// What choosing a tray-menu item asks for.
enum class StatusMenuAction {
    none,
    live,               // return the timeline to now
    nextMeetingDetails, // open the next meeting's details
    joinMeeting,
    morningBrief,
    refreshCalendars,
    settings,
    about,
    showWhatsNew,
    checkForUpdates,
    quit,
};

template <>
struct EnumTraits<StatusMenuAction> {
    static constexpr std::array entries{
        EnumEntry<StatusMenuAction>{StatusMenuAction::none, "none"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::live, "live"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::nextMeetingDetails, "nextMeetingDetails"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::joinMeeting, "joinMeeting"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::morningBrief, "morningBrief"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::refreshCalendars, "refreshCalendars"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::settings, "settings"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::about, "about"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::showWhatsNew, "showWhatsNew"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::checkForUpdates, "checkForUpdates"},
        EnumEntry<StatusMenuAction>{StatusMenuAction::quit, "quit"},
    };
};

// One line of the menu as plain data, so tests read the menu in order
// without pixels and a `QMenu` is filled from it.
struct StatusMenuItem {
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    QString toolTip;    // empty: none
    QString identifier; // "calendarFreshness", "settingsNotice", "appBuild"; empty: none
    StatusMenuAction action = StatusMenuAction::none;
    QString shortcut;   // a key sequence in portable text ("Ctrl+R"); empty: none
    bool enabled = true;
    bool visible = true;
    std::optional<bool> checked; // none: not checkable
    std::optional<QString> eventID; // the next-meeting item's meeting
    std::vector<StatusMenuItem> submenu;

    bool operator==(const StatusMenuItem&) const = default;
};

// What the menu shows about this moment; read each time it is about to open.
struct StatusMenuState {
    QString nowTitle;
    QString nextTitle;
    QString nextDetail;
    std::optional<QString> nextMeetingID;
    bool modelStopped = false;
    QString readState;
    bool showsCalendarFreshness = false;
    QString joinTitle;
    std::vector<Event> joinTargets; // the join action acts on these
    bool morningPreparationEnabled = false;
    bool refreshing = false;
    bool calendarAccess = false; // the selected source's permission is full access
    // Problems the user must know of until they are resolved, one line each.
    QStringList notices;
    // Set while an update installation waits because saving failed.
    bool updateInstallationPaused = false;
    bool updateCanCheck = false;

    // The state now, with `notices` and the update controller's state from
    // their owners.
    static StatusMenuState read(const StatusInputs& inputs, const Settings& settings, const CalendarFeatureState& calendar,
        QStringList notices = {}, bool updateCanCheck = false, bool updateInstallationPaused = false);
    static StatusMenuState read(const StatusInputs& inputs, bool morningPreparationEnabled, QStringList notices = {},
        bool updateCanCheck = false, bool updateInstallationPaused = false);
};

// What the menu holds for the whole launch.
struct StatusMenuSetup {
    bool whatsNew = false;         // release notes exist
    bool updatesAvailable = false; // an update controller runs
    QString version;               // empty: a development build

    bool operator==(const StatusMenuSetup&) const = default;
};

// The tray menu: its items in order, the fitting of long titles into the
// menu's width, and the filling of a `QMenu`. Positions 0 and 1 are always
// the status line and the next-meeting line.
namespace NativeStatusMenu {

inline constexpr double fittedWidth = 220;
inline constexpr int minimumWidth = 270;

// The whole menu for `state`. Every title that can grow passes through `fit`.
std::vector<StatusMenuItem> describe(const StatusMenuState& state, const StatusMenuSetup& setup,
    const std::function<QString(const QString&)>& fit);

// A title fitted into 220 points of `font`. A title with " · " keeps its tail
// (at most 110 points) whole where it can and shortens the part in front.
QString fittedTitle(const QString& title, const QFontMetricsF& font);
// The longest run of whole characters that fits with "…" after it.
QString truncated(const QString& text, const QFontMetricsF& font, double maxWidth);
// The menu font's metrics.
QFontMetricsF menuFont();

// Makes `menu` show `items`; `chosen` hears every item chosen. An entry of
// the same kind, action and identifier as one of the last fill keeps its
// action (and so the id a tray host knows it by), updated to the new item.
void fill(QMenu& menu, const std::vector<StatusMenuItem>& items, const std::function<void(const StatusMenuItem&)>& chosen);

} // namespace NativeStatusMenu

} // namespace tarnwick
