#pragma once

#include <functional>

namespace tarnwick {

// What the model asks of the windows, installed by the window layer; an
// empty hook is a window that is not there.
struct WindowHooks {
    std::function<void()> placementChanged;
    std::function<void()> visibilityChanged;
    std::function<void()> dismissPrep;
    std::function<void()> openCalendarSettings;
    std::function<void()> showCalendarConnectionMenu;
    std::function<void()> openDetails;
    std::function<void()> openPassiveDetails;
    std::function<void()> dismissDetails;
    std::function<void()> hoverChanged;
    std::function<void()> timelineNavigationChanged;
    std::function<void()> prepareIdleReturn;
    std::function<void()> finishIdleReturn;
    // Brings up the prep and morning panel window.
    std::function<void()> openPrepPanel;
    // Minimises the prep panel to its rail (true) or restores it (false).
    std::function<void(bool docked)> animatePrepDock;
    // The desktop asks for reduced motion; none: motion is allowed.
    std::function<bool()> reduceMotion;
};

} // namespace tarnwick
