#include "Windows/StatusItemController.h"

#include "TimelineViews/MenuStyle.h"
#include "Windows/DisplayArea.h"
#include "Windows/HiddenWindowRelease.h"
#include "Windows/StatusMenuPlacement.h"

#include <QCursor>
#include <QLoggingCategory>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(trayLog, "local.tarnwick.calendar.tray")

const QString product = QStringLiteral("Pellmoor Calendar · ");

} // namespace

const QString StatusItemController::initialAccessibilityLabel = QStringLiteral("Pellmoor Calendar P monogram: open menu");

StatusItemController::StatusItemController(Sources sources, Actions actions, StatusMenuSetup setup,
    std::unique_ptr<StatusTray> tray, QObject* parent)
    : QObject(parent),
      m_sources(std::move(sources)),
      m_actions(std::move(actions)),
      m_setup(std::move(setup)),
      m_menu(std::make_unique<QMenu>()),
      m_tray(std::move(tray))
{
    MenuStyle::apply(*m_menu);
    m_menu->setMinimumWidth(NativeStatusMenu::minimumWidth);
    HiddenWindowRelease::install(*m_menu);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::menuAboutToShow);
    connect(m_menu.get(), &QMenu::aboutToHide, this, &StatusItemController::menuAboutToHide);
    m_trackingTimer.setSingleShot(true);
    connect(&m_trackingTimer, &QTimer::timeout, this, &StatusItemController::menuAboutToHide);
    updateMenuItems();
    connect(m_tray.get(), &StatusTray::activated, this, &StatusItemController::activated);
}

StatusItemController::~StatusItemController()
{
    // The tray refers to the menu; it goes first.
    m_tray.reset();
}

QString StatusItemController::badgeSummary(std::optional<int> count)
{
    // No count and a count of zero are different answers: the first says the status is unknown,
    // the second that the day is done.
    if (!count)
        return QStringLiteral("Calendar status unavailable");
    if (*count == 0)
        return QStringLiteral("No accepted meetings left today");
    return QString::number(*count) + QStringLiteral(" accepted meetings left today, including any in progress");
}

void StatusItemController::show()
{
    m_thread.check();
    // Again after `hide`: the tray still has the icon and texts.
    if (m_shown) {
        m_tray->show();
        return;
    }
    m_shown = true;
    m_tray->setIcon(m_images.statusItemImage(std::nullopt));
    m_tray->setToolTip(product + QStringLiteral("open menu"));
    m_tray->setAccessibleLabel(m_accessibilityLabel);
    m_tray->setMenu(m_menu.get());
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_saidNoTrayHost) {
        m_saidNoTrayHost = true;
        qCInfo(trayLog, "No system tray is running; the tray item appears when one starts.");
    }
    m_tray->show();
    refreshStatusBadge();
}

void StatusItemController::hide()
{
    m_thread.check();
    m_tray->hide();
}

void StatusItemController::activated(StatusTrayActivation, std::optional<QPoint> at)
{
    // A plain click opens the menu too, as the panel's other items do; a
    // host that draws the menu itself never asks for it here.
    if (m_menu->isVisible())
        return;
    if (!at) {
        m_menu->popup(QCursor::pos());
        return;
    }
    // Filled first, so that the place fits the menu as it opens.
    updateMenuItems();
    m_menu->ensurePolished();
    m_menu->popup(statusMenuOrigin(*at, m_menu->sizeHint(), currentDisplays()));
}

void StatusItemController::scheduleBadgeRefresh()
{
    m_thread.check();
    if (m_badgeRefreshQueued)
        return;
    m_badgeRefreshQueued = true;
    // With `this` as context the queued call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a request raised while it runs queues another turn
        // instead of being lost.
        m_badgeRefreshQueued = false;
        refreshStatusBadge();
    });
}

void StatusItemController::refreshStatusBadge()
{
    m_thread.check();
    // 1. Nothing to draw on before the item shows.
    if (!m_shown)
        return;
    m_tray->setAccessibleLabel(m_accessibilityLabel);
    // 2. The open menu keeps the badge still; closing it redraws.
    if (m_menuTracking)
        return;
    // 3. A refresh in flight keeps the last trustworthy badge.
    if (m_sources.isRefreshing && m_sources.isRefreshing())
        return;
    // 4. The count and its badge text; an unchanged text draws nothing.
    const std::optional<int> count = m_sources.badgeCount ? m_sources.badgeCount() : std::nullopt;
    const std::optional<QString> text = statusBadgeText(count);
    if (text == m_displayedBadge)
        return;
    // 5. The new image and the tooltip that says it in words.
    m_tray->setIcon(m_images.statusItemImage(count));
    m_displayedBadge = text;
    m_tray->setToolTip(product + badgeSummary(count));
    m_accessibilityLabel = product + badgeSummary(count) + QStringLiteral(". Open menu");
    m_tray->setAccessibleLabel(m_accessibilityLabel);
    ++m_badgeRedraws;
}

void StatusItemController::updateMenuItems()
{
    m_thread.check();
    if (m_menuTracking)
        return;
    const StatusMenuState state = m_sources.menuState ? m_sources.menuState() : StatusMenuState{};
    // Kept from the same state as the items, so joinMeeting receives the targets that the visible
    // menu was built from.
    m_joinTargets = state.joinTargets;
    m_items = NativeStatusMenu::describe(state, m_setup, [metrics = NativeStatusMenu::menuFont()](const QString& title) {
        return NativeStatusMenu::fittedTitle(title, metrics);
    });
    NativeStatusMenu::fill(*m_menu, m_items, [this](const StatusMenuItem& item) { dispatch(item); });
}

void StatusItemController::menuAboutToShow()
{
    // Must come before the flag is set, since updateMenuItems does nothing while the menu is
    // tracked.
    updateMenuItems();
    m_menuTracking = true;
    m_trackingTimer.start(m_trackingLimit);
}

void StatusItemController::menuAboutToHide()
{
    m_trackingTimer.stop();
    // A real close that arrives after the timer has already ended the tracking stops here.
    if (!m_menuTracking)
        return;
    // Cleared first, or the refresh below would return without drawing.
    m_menuTracking = false;
    refreshStatusBadge();
}

void StatusItemController::dispatch(const StatusMenuItem& item)
{
    m_thread.check();
    const auto run = [](const std::function<void()>& action) {
        if (action)
            action();
    };
    switch (item.action) {
    case StatusMenuAction::none:
        return;
    case StatusMenuAction::live:
        return run(m_actions.live);
    case StatusMenuAction::nextMeetingDetails:
        // Needs both an id on the item and a receiver; lacking either, the click does nothing.
        if (item.eventID && m_actions.nextMeetingDetails)
            m_actions.nextMeetingDetails(*item.eventID);
        return;
    case StatusMenuAction::joinMeeting:
        if (m_actions.joinMeeting)
            m_actions.joinMeeting(m_joinTargets);
        return;
    case StatusMenuAction::morningBrief:
        return run(m_actions.morningBrief);
    case StatusMenuAction::refreshCalendars:
        return run(m_actions.refreshCalendars);
    case StatusMenuAction::settings:
        return run(m_actions.settings);
    case StatusMenuAction::about:
        return run(m_actions.about);
    case StatusMenuAction::showWhatsNew:
        return run(m_actions.showWhatsNew);
    case StatusMenuAction::checkForUpdates:
        return run(m_actions.checkForUpdates);
    case StatusMenuAction::quit:
        return run(m_actions.quit);
    }
}

} // namespace tarnwick
