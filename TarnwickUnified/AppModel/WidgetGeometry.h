#pragma once

#include "DomainModel/Settings.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QRectF>

#include <optional>
#include <utility>

namespace tarnwick {

// The room the window gives the widget and the sizes that follow from it and
// the settings: the widget's width and height, the text scale of a squeezed
// widget, the meeting block and the content inset. Every write sends
// `changes`; a field's own signal only on a real change.
class WidgetGeometry final : public QObject {
    Q_OBJECT

public:
    // `settings` outlives this object and is read afresh by every query.
    explicit WidgetGeometry(const Settings& settings, QObject* parent = nullptr) : QObject(parent), m_settings(settings) {}

    // Absent: the settings' size holds.
    const std::optional<double>& availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(std::optional<double> value);
    const std::optional<double>& availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(std::optional<double> value);
    // The block height a resize in progress shows; absent: the settings'.
    const std::optional<double>& resizeBlockHeight() const { return m_resizeBlockHeight; }
    void setResizeBlockHeight(std::optional<double> value);

    double widgetWidth() const;
    // The natural height of the timeline content.
    double timelineContentSize() const;
    double widgetHeight() const;
    // The height of one meeting block, centred in the widget.
    QRectF blockLayout() const;
    // The text scale of a widget squeezed below its natural height (never
    // below 0.85 nor above the user's scale), and the user's text scale.
    std::pair<double, double> timelineScale() const;
    // The horizontal inset of the timeline content.
    double timelineHorizontalInset() const;

Q_SIGNALS:
    void changes();
    void availableWidthChanged();
    void availableHeightChanged();

private:
    ThreadAffinity m_thread;
    const Settings& m_settings;
    std::optional<double> m_availableWidth;
    std::optional<double> m_availableHeight;
    std::optional<double> m_resizeBlockHeight;
};

} // namespace tarnwick
