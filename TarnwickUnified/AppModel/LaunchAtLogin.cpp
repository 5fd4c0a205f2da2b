/*
 * Checks the calling thread, then hands the choice to the login item and publishes its answer.
 */
#include "AppModel/LaunchAtLogin.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void LaunchAtLogin::setEnabled(bool enabled)
{
    m_thread.check();
    Observable::write(this, m_message, m_loginItem.setLaunchAtLogin(enabled), &LaunchAtLogin::messageChanged);
}

} // namespace tarnwick
