#pragma once

#include "DomainModel/Event.h"
#include "Platform/StatusTray.h"
#include "Support/ThreadAffinity.h"
#include "Windows/NativeStatusMenu.h"
#include "Windows/StatusBadgeImages.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The tray item: the monogram with a badge of the accepted meetings left
// today, its tooltip, and the menu, rebuilt from `NativeStatusMenu` each time
// it is about to open. Badge redraws are coalesced into one per event-loop
// turn, and neither badge nor menu changes while the menu is open. A click
// on the item opens the menu where the host says the click was, inside the
// work area. Without a tray host the item waits for one (the tray shows it
// when a host appears) and the menu stays reachable through `menu()`. Main
// thread only.
class StatusItemController final : public QObject {
    Q_OBJECT

public:
    // What the item reads of the application.
    struct Sources {
        std::function<StatusMenuState()> menuState;     // read when a menu is about to open
        std::function<std::optional<int>()> badgeCount; // the accepted meetings left today
        std::function<bool()> isRefreshing;             // the badge keeps still during a refresh
    };

    // What the menu's items ask for. An action left empty does nothing.
    struct Actions {
        std::function<void()> live;
        // The next meeting's id as it was when the menu opened; the receiver
        // checks that the model runs and that the meeting is still eligible.
        std::function<void(const QString& eventID)> nextMeetingDetails;
        // The launch targets as they were when the menu opened.
        std::function<void(const std::vector<Event>& targets)> joinMeeting;
        std::function<void()> morningBrief;
        std::function<void()> refreshCalendars;
        std::function<void()> settings;
        std::function<void()> about;
        std::function<void()> showWhatsNew;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    StatusItemController(Sources sources, Actions actions, StatusMenuSetup setup, std::unique_ptr<StatusTray> tray,
        QObject* parent = nullptr);
    ~StatusItemController() override;

    // Shows the item with the plain monogram, then draws the badge once. Says
    // once when no tray host is present.
    void show();
    // Takes the item off the panel; `show` puts it back as it was.
    void hide();

    // Coalesces: any number of calls in one event-loop turn cost one refresh.
    void scheduleBadgeRefresh();
    // Redraws the badge and tooltip when the badge text changed.
    void refreshStatusBadge();
    // Rebuilds the menu's items from the current state.
    void updateMenuItems();

    // The tray menu, also for the widget to show.
    QMenu* menu() { return m_menu.get(); }
    StatusTray& tray() { return *m_tray; }
    const std::optional<QString>& displayedBadge() const { return m_displayedBadge; }
    // What a screen reader names the item: "Pellmoor Calendar P monogram:
    // open menu" until a badge is drawn, then the tooltip's text followed by
    // ". Open menu". A StatusNotifierItem has no field for it (its title is
    // the application's name, its tooltip the tooltip); the window of an
    // XEmbed tray icon carries it as its accessible name and title.
    const QString& accessibilityLabel() const { return m_accessibilityLabel; }
    static const QString initialAccessibilityLabel;
    bool menuTracking() const { return m_menuTracking; }
    // How many times the badge image was set, for tests of the coalescing.
    int badgeRedraws() const { return m_badgeRedraws; }
    // The items the menu was last filled from.
    const std::vector<StatusMenuItem>& menuItems() const { return m_items; }

    // How long an opened menu may hold the badge still. A tray host that never
    // reports the menu closed must not freeze the badge for good.
    void setMenuTrackingLimit(std::chrono::milliseconds limit) { m_trackingLimit = limit; }

    // The badge summary after "Pellmoor Calendar · ".
    static QString badgeSummary(std::optional<int> count);

private:
    void menuAboutToShow();
    void menuAboutToHide();
    void dispatch(const StatusMenuItem& item);
    void activated(StatusTrayActivation how, std::optional<QPoint> at);

    ThreadAffinity m_thread;
    Sources m_sources;
    Actions m_actions;
    StatusMenuSetup m_setup;
    StatusBadgeImages m_images;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusTray> m_tray;
    std::vector<StatusMenuItem> m_items;
    std::vector<Event> m_joinTargets;
    std::optional<QString> m_displayedBadge;
    QString m_accessibilityLabel = initialAccessibilityLabel;
    bool m_badgeRefreshQueued = false;
    bool m_menuTracking = false;
    bool m_shown = false;
    bool m_saidNoTrayHost = false;
    int m_badgeRedraws = 0;
    std::chrono::milliseconds m_trackingLimit{120000};
    QTimer m_trackingTimer;
};

} // namespace tarnwick
