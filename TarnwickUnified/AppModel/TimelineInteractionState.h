#pragma once

#include "Support/Instant.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// What the pointer is over on the timeline, the day zoom in progress and
// the one meeting whose guest grid is expanded: state the views write and
// read themselves. Every write sends `changes`; a
// field's own signal only on a real change.
class TimelineInteractionState final : public QObject {
    Q_OBJECT

public:
    explicit TimelineInteractionState(QObject* parent = nullptr) : QObject(parent) {}

    // Ids of the hovered events; empty when the pointer is over none.
    const QStringList& hoverIDs() const { return m_hoverIDs; }
    void setHoverIDs(QStringList value);
    bool nowMarkerHovered() const { return m_nowMarkerHovered; }
    void setNowMarkerHovered(bool value);
    // The day under the pointer in day navigation; absent over none.
    const std::optional<Instant>& hoveredDay() const { return m_hoveredDay; }
    void setHoveredDay(std::optional<Instant> value);
    // "live" for the footer's Live control, "morning-brief" for the morning
    // shortcut; absent over neither.
    const std::optional<QString>& hoveredTimelineControl() const { return m_hoveredTimelineControl; }
    void setHoveredTimelineControl(std::optional<QString> value);

    // A day zoom animation runs; what the timeline draws changes with it.
    bool dayZoomActive() const { return m_dayZoomActive; }
    void setDayZoomActive(bool value);
    // 0...1; 1 when no zoom runs.
    double dayZoomProgress() const { return m_dayZoomProgress; }
    void setDayZoomProgress(double value);

    // The event whose guest grid shows every guest; absent: all are compact.
    const std::optional<QString>& expandedAttendeeID() const { return m_expandedAttendeeID; }
    void setExpandedAttendeeID(std::optional<QString> value);

Q_SIGNALS:
    void changes();
    void hoverIDsChanged();
    void nowMarkerHoveredChanged();
    void hoveredDayChanged();
    void hoveredTimelineControlChanged();
    void dayZoomActiveChanged();
    void dayZoomProgressChanged();
    void expandedAttendeeIDChanged();

private:
    QStringList m_hoverIDs;
    bool m_nowMarkerHovered = false;
    std::optional<Instant> m_hoveredDay;
    std::optional<QString> m_hoveredTimelineControl;
    bool m_dayZoomActive = false;
    double m_dayZoomProgress = 1.0;
    std::optional<QString> m_expandedAttendeeID;
};

} // namespace tarnwick
