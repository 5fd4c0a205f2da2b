#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/CurrentTimeAppearance.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelinePresentation/TimelineMetrics.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace tarnwick {

// Which tiles lie under the now line and in which colours they are painted,
// so the marker can outline itself where it would not stand out.
struct NowLineBackdrops {
    bool adaptiveContrast = true;
    MeetingBlockStyle style = MeetingBlockStyle::luminous;
    Appearance appearance = Appearance::lightText;
    // Google Calendar events keep their own colour on native tiles.
    bool preserveSourceColor = false;
    // The model's title colour of an event.
    std::function<QString(const Event&)> titleColor;

    // Each channel × 0.4, rounded half away from zero; unreadable text is 0.
    static QString darkened(const QString& hex);

    // The painted colours of one tile of colour `hex`.
    QStringList colors(const QString& hex) const;

    // Appends a backdrop when min x ≤ x < max x.
    void appendBackdrop(const Event& event, const QRectF& rect, double x,
                        std::vector<CurrentTimeReadability::Backdrop>& out) const;

    // Meetings by their block rect, then context events that have a frame.
    std::vector<CurrentTimeReadability::Accent> accents(const TimelineMetrics& metrics,
                                                        const std::vector<RenderedEvent>& meetings,
                                                        const std::vector<RenderedEvent>& context,
                                                        const std::map<QString, QRectF>& frames, double x) const;
};

} // namespace tarnwick
