#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

class AppModel;

// Everything the measured height of the details depends on; equal keys
// measure the same.
struct MeetingPanelMeasureKey {
    std::vector<Event> entries; // the selected timeline events, in timeline order
    Settings settings;
    QString timeZone; // the texts of the summary follow it
    double width = 0;
    bool guests = false;
    bool description = false;
    bool prep = false; // Meeting prep is offered for the first entry
    QString notice;    // the action message
    bool camera = false;

    bool operator==(const MeetingPanelMeasureKey&) const = default;
};

// The one-slot cache of the details' fitting height. Its owner (the detail
// panel, a test) keeps it; a call with the key of the last measurement
// measures nothing. Main thread only.
class MeetingFittingHeight {
public:
    // Lays the details out for a key and returns their height.
    using Measure = std::function<int(AppModel& model, const MeetingPanelMeasureKey& key)>;

    static constexpr int guestRowLimit = 8;

    // No measure: a measuring `MeetingPopoverView` at the key's width.
    explicit MeetingFittingHeight(Measure measure = {});

    // The height for the model's selection, limited by `availableHeight`
    // less 16 (at least 1). More than 8 guest rows open: the limit, unmeasured.
    int height(AppModel& model, std::optional<double> width, bool guests, bool description, double availableHeight);

    static MeetingPanelMeasureKey key(AppModel& model, double width, bool guests, bool description);
    // The settings' panel width clamped to 420...720.
    static double panelWidth(const Settings& settings);

    int measureCount() const { return m_measureCount; }
    void clear() { m_slot.reset(); }

private:
    Measure m_measure;
    std::optional<std::pair<MeetingPanelMeasureKey, int>> m_slot;
    int m_measureCount = 0;
};

} // namespace tarnwick
