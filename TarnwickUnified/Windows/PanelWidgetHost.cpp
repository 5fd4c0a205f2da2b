/*
 * Carries out what the widget's interaction asks of its window, pointer, timers and menus, passing
 * each request to the panel, the canvas, Qt or X11Desktop. News travels the other way through the
 * wiring: a timer running out and a menu opening or closing each call a callback, and an unset
 * callback is skipped. The pass-through choice is remembered here, so that it can be applied again
 * once the window is shown.
 */
#include "Windows/PanelWidgetHost.h"

#include "TimelineViews/GlassResizeStrip.h"
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineCanvas.h"
#include "Windows/TimelinePanel.h"
#include "Platform/X11Desktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace tarnwick {

PanelWidgetHost::PanelWidgetHost(TimelinePanel& panel, TimelineCanvas& canvas, Wiring wiring)
    : m_panel(panel)
    , m_canvas(canvas)
    , m_wiring(std::move(wiring))
{
    m_clock.start();
    // The enumerator's value is the index into m_timers. The pointer timer repeats until it is
    // stopped; the other two fire once per start.
    for (const WidgetTimer timer : {WidgetTimer::pointer, WidgetTimer::hold, WidgetTimer::scrollEnd}) {
        QTimer& t = m_timers[std::size_t(timer)];
        t.setSingleShot(timer != WidgetTimer::pointer);
        // The hold and the scroll end are measured against the clock: never early.
        t.setTimerType(timer == WidgetTimer::pointer ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(&t, &QTimer::timeout, &t, [this, timer] {
            if (m_wiring.timerFired)
                m_wiring.timerFired(timer);
        });
    }
}

PanelWidgetHost::~PanelWidgetHost()
{
    // The canvas owns this menu, so it can outlive the host. Closing it in the destructor's body
    // lets its aboutToHide handler still read m_wiring.
    if (m_meetingMenu)
        m_meetingMenu->close();
}

QRect PanelWidgetHost::frame() const { return m_panel.geometry(); }

void PanelWidgetHost::setFrame(const QRect& frame) { m_panel.setFrame(frame); }

std::optional<QRect> PanelWidgetHost::usableBounds(QPoint point) const
{
    // screenAt finds nothing for a point outside every screen, so the panel's own screen and then
    // the primary one stand in.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = m_panel.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

std::optional<Placement> PanelWidgetHost::placementOf(const QRect& frame) const
{
    return m_wiring.placementOf ? m_wiring.placementOf(frame) : std::nullopt;
}

QPoint PanelWidgetHost::cursorPosition() const { return QCursor::pos(); }

bool PanelWidgetHost::leftButtonDown() const { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); }

double PanelWidgetHost::uptime() const { return double(m_clock.nsecsElapsed()) / 1e9; }

const TimelineScene& PanelWidgetHost::scene() const { return m_canvas.scene(); }

int PanelWidgetHost::sceneGeneration() const { return m_canvas.generation(); }

void PanelWidgetHost::setInputPassThrough(bool passThrough)
{
    // Stored even while the window is hidden, when nothing is applied; reapplyInputShape reads it
    // later.
    m_passThrough = passThrough;
    if (QWindow* window = m_panel.windowHandle(); window && m_panel.isVisible())
        X11Desktop::setInputPassThrough(*window, passThrough);
}

void PanelWidgetHost::reapplyInputShape()
{
    if (QWindow* window = m_panel.windowHandle())
        X11Desktop::setInputPassThrough(*window, m_passThrough);
}

void PanelWidgetHost::setResizeCursor(std::optional<WidgetResizeEdge> edge)
{
    // The glass strip shows its cue for the armed edge; the cursor is the
    // strip's own for that edge.
    m_canvas.updateResizeHandle(edge);
    if (!edge) {
        m_panel.unsetCursor();
        return;
    }
    m_panel.setCursor(resizeCursor(edge));
}

void PanelWidgetHost::startTimer(WidgetTimer timer, double seconds)
{
    // Seconds become whole milliseconds, at least 1: 0.25 gives 250, while 0.0004 rounds to 0 and
    // is raised to 1. An interval of 0 would make the repeating pointer timer fire on every pass
    // of the event loop.
    m_timers[std::size_t(timer)].start(std::max(1, int(std::lround(seconds * 1000))));
}

void PanelWidgetHost::stopTimer(WidgetTimer timer) { m_timers[std::size_t(timer)].stop(); }

void PanelWidgetHost::trackMenu(QMenu& menu)
{
    // While any of the widget's menus is open the timeline holds still.
    QObject::connect(&menu, &QMenu::aboutToShow, &m_canvas, [this] {
        if (m_wiring.menuOpen)
            m_wiring.menuOpen(true);
    });
    QObject::connect(&menu, &QMenu::aboutToHide, &m_canvas, [this] {
        if (m_wiring.menuOpen)
            m_wiring.menuOpen(false);
    });
}

void PanelWidgetHost::showMeetingMenu(const std::vector<EventMenuItem>& items, QPoint at,
    std::function<void(EventMenuAction)> chosen)
{
    // The old menu reports its closing before the new one reports its opening, so the last thing
    // menuOpen hears is true.
    if (m_meetingMenu)
        m_meetingMenu->close();
    QMenu* menu = MenuStyle::make(&m_canvas); // owned by the canvas until it closes
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("meetingMenu"));
    EventContextMenu::fill(*menu, items, chosen);
    // Connected before popup, which emits aboutToShow; afterwards the opening would go unreported.
    trackMenu(*menu);
    m_meetingMenu = menu;
    menu->popup(at);
}

bool PanelWidgetHost::trayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool PanelWidgetHost::showStatusMenu(QPoint at)
{
    QMenu* menu = m_wiring.statusMenu ? m_wiring.statusMenu() : nullptr;
    if (!menu)
        return false;
    // The mark lives on the menu itself, so a menu handed out again is not connected twice and
    // reports each opening once.
    if (!menu->property("pellmoorWidgetTracked").toBool()) {
        menu->setProperty("pellmoorWidgetTracked", true);
        trackMenu(*menu);
    }
    menu->popup(at);
    return true;
}

} // namespace tarnwick
