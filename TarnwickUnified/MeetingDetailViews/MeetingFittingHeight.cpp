/*
 * Works out how tall the details panel should be for the model's current selection. height() fixes
 * the width and the limit, gathers a key of everything the layout depends on, and lays out a
 * throwaway view when that key differs from the one in the slot. What gets laid out depends on the
 * key: a chooser for several selected events, a measuring popover for one or none.
 */
#include "MeetingDetailViews/MeetingFittingHeight.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/CameraPoll.h"
#include "MeetingDetailViews/MeetingActionRow.h"
#include "MeetingDetailViews/MeetingChooserView.h"
#include "MeetingDetailViews/MeetingDetailActions.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "MeetingDetails/MeetingGuestRow.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

int measureWithPopover(AppModel& model, const MeetingPanelMeasureKey& key)
{
    if (key.entries.size() > 1) {
        MeetingChooserView chooser(MeetingDetailActions::chooserActions(model), key.entries, key.width);
        return chooser.preferredHeight();
    }
    // No entry: the popover of a missing event says it is no longer available.
    const Event event = key.entries.empty() ? Event{.id = QString()} : key.entries.front();
    // The popover takes its open or closed lists from the key and, because it is measuring,
    // neither follows the model nor reacts to later changes.
    MeetingPopoverView popover(model, event, key.width,
        {.measuring = true, .measurementGuests = key.guests, .measurementDescription = key.description});
    // Laid out off screen, so every part has its size.
    popover.setAttribute(Qt::WA_DontShowOnScreen);
    popover.show();
    return popover.preferredHeight();
}

} // namespace

MeetingFittingHeight::MeetingFittingHeight(Measure measure)
    : m_measure(measure ? std::move(measure) : Measure(measureWithPopover))
{
}

double MeetingFittingHeight::panelWidth(const Settings& settings)
{
    return std::clamp(settings.detailPanelWidth, MeetingPopoverView::minimumPanelWidth,
        MeetingPopoverView::maximumPanelWidth);
}

MeetingPanelMeasureKey MeetingFittingHeight::key(AppModel& model, double width, bool guests, bool description)
{
    // Entries follow the presentation's order, not the order of selection, so the same selection
    // gives an equal key however it was made.
    MeetingPanelMeasureKey key;
    const QStringList& selected = model.selected();
    for (const Event& event : model.presentation().presentedEvents())
        if (selected.contains(event.id))
            key.entries.push_back(event);
    key.settings = model.settings();
    key.timeZone = QString::fromUtf8(model.timeZone().id());
    key.width = width;
    key.guests = guests;
    key.description = description;
    key.prep = !key.entries.empty()
        && MeetingActionRow::prepOffered(key.entries.front(), key.settings, model.eligibleEvents());
    key.notice = model.messages().action();
    key.camera = model.cameraPoll().notice();
    return key;
}

int MeetingFittingHeight::height(
    AppModel& model, std::optional<double> width, bool guests, bool description, double availableHeight)
{
    // 1. Width and limit.
    const double measuredWidth = width.value_or(panelWidth(model.settings()));
    // A height of 600 gives 584, and 10 gives 1, so the limit stays positive.
    const int limit = std::max(int(availableHeight - 16), 1);
    MeetingPanelMeasureKey key = this->key(model, measuredWidth, guests, description);
    // 2. A long open guest list takes the whole height, unmeasured.
    if (guests && !key.entries.empty()) {
        const auto rows = MeetingGuestRow::make(key.entries.front().attendees.value_or(QList<Attendee>{}));
        if (rows.size() > std::size_t(guestRowLimit))
            return limit;
    }
    // 3. The cached height for an equal key.
    if (m_slot && m_slot->first == key)
        return std::min(m_slot->second, limit);
    // 4. Measured, rounded up, at least the minimum, kept in the one slot.
    ++m_measureCount;
    const int measured = std::max(m_measure(model, key), MeetingPopoverView::minimumFittingHeight);
    // The slot keeps the height before the limit is applied, so a change of available height alone
    // needs no new measurement: 900 is returned as 584 under that limit and as 900 once there is
    // room.
    m_slot.emplace(std::move(key), measured);
    return std::min(measured, limit);
}

} // namespace tarnwick
