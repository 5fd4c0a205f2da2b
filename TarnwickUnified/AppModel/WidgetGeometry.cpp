/*
 * Derives the widget's size, text scale and block rectangle on demand from the settings and
 * optional overrides for width, height and block height. The content's natural height comes first;
 * an available height can only lower it, and the scale and block then follow from the result.
 */
#include "AppModel/WidgetGeometry.h"

#include "Support/ObservableField.h"

#include <algorithm>

namespace tarnwick {

void WidgetGeometry::setAvailableWidth(std::optional<double> value)
{
    m_thread.check();
    Observable::write(this, m_availableWidth, value, &WidgetGeometry::availableWidthChanged);
}

void WidgetGeometry::setAvailableHeight(std::optional<double> value)
{
    m_thread.check();
    Observable::write(this, m_availableHeight, value, &WidgetGeometry::availableHeightChanged);
}

void WidgetGeometry::setResizeBlockHeight(std::optional<double> value)
{
    m_thread.check();
    // The typed null stands where the other setters pass their change signal.
    Observable::write(this, m_resizeBlockHeight, value, static_cast<void (WidgetGeometry::*)()>(nullptr));
}

double WidgetGeometry::widgetWidth() const
{
    return m_availableWidth.value_or(m_settings.width);
}

double WidgetGeometry::timelineContentSize() const
{
    const double block = m_resizeBlockHeight.value_or(m_settings.eventBlockHeight);
    const bool compact = m_settings.compact;
    const double body = compact ? block + 17 : 2 * block + 22;
    const double footer = m_settings.showFooter ? (compact ? 16 : 10) : 0;
    return m_settings.textScale * (body + footer);
}

double WidgetGeometry::widgetHeight() const
{
    const double natural = timelineContentSize();
    return std::min(m_availableHeight.value_or(natural), natural);
}

std::pair<double, double> WidgetGeometry::timelineScale() const
{
    const double userScale = m_settings.textScale;
    const double natural = timelineContentSize();
    // Written as negations so that NaN also returns here, before the divisions below.
    if (!(natural > 0) || !(userScale > 0))
        return {userScale, userScale};
    const double height = std::min(m_availableHeight.value_or(natural), natural);
    // Natural height over user scale is the unscaled height: 120 at 1.2 gives 100, so 110
    // available yields 1.1. The user's scale is applied last and wins even below 0.85.
    const double scale = std::min(std::max(height / (natural / userScale), 0.85), userScale);
    return {scale, userScale};
}

QRectF WidgetGeometry::blockLayout() const
{
    // The widget's height overrides the minimum of 30.
    const double height = std::min(std::max(timelineScale().first * 44, 30.0), widgetHeight());
    const double y = std::max((widgetHeight() - height) * 0.5, 0.0);
    return QRectF(0, y, widgetWidth(), height);
}

double WidgetGeometry::timelineHorizontalInset() const
{
    if (m_settings.widgetBackground == WidgetBackground::transparent)
        return 0;
    return std::min(widgetWidth() * 0.125, timelineScale().first * 4);
}

} // namespace tarnwick
