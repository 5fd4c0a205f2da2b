/*
 * Turns changes of one desktop boolean into a changed signal that carries the complete options.
 * start() opens the setting, connects to it and then applies its present value by the same path as
 * later changes. Only reduceMotion moves here; the other two options keep their initial values.
 */
#include "TimelineViews/DisplayOptionsMonitor.h"

#include "Platform/DesktopSetting.h"

namespace tarnwick {

DisplayOptionsMonitor::DisplayOptionsMonitor(DisplayOptions initial, QObject* parent)
    : QObject(parent)
    , m_current(initial)
{
}

// Defined here because the unique_ptr member needs the complete DesktopSetting type to delete it,
// and the header only declares it.
DisplayOptionsMonitor::~DisplayOptionsMonitor() = default;

bool DisplayOptionsMonitor::start(const QString& schema, const QString& key)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_DISPLAY_OPTIONS"))
        return false;
    m_setting = DesktopSetting::open(schema, key);
    if (!m_setting)
        return false;
    const auto apply = [this] {
        if (const std::optional<bool> enabled = m_setting->boolean())
            applyAnimations(*enabled);
    };
    // Connected before the first read, so that a change arriving between the two steps is not
    // missed.
    connect(m_setting.get(), &DesktopSetting::changed, this, apply);
    // What the key says now, should it have changed since the options were read.
    apply();
    return true;
}

void DisplayOptionsMonitor::applyAnimations(bool enabled)
{
    const bool reduce = !enabled;
    if (reduce == m_current.reduceMotion)
        return;
    m_current.reduceMotion = reduce;
    Q_EMIT changed(m_current);
}

} // namespace tarnwick
