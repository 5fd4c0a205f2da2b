/*
 * The stored callback doubles as the running state; without one, a press is dropped silently.
 */
#include "Platform/OutsideClickWatcher.h"

namespace tarnwick {

bool ManualOutsideClickWatcher::start(Press press)
{
    if (!m_available)
        return false;
    m_press = std::move(press);
    return true;
}

void ManualOutsideClickWatcher::press(QPoint point)
{
    if (m_press)
        m_press(point);
}

} // namespace tarnwick
