/*
 * Derives from the model what the timeline and day views show: first the eligible, display,
 * presented and timeline event lists, then the lane order, layouts, stacks and texts built on
 * them. Results are made on demand and kept, either until invalidate() or under a key of such
 * things as revision, viewport, time and size, so whatever a result depends on must reach one or
 * the other. Lists are shared by pointer, and the lane order recognises its source by that
 * pointer.
 */
#include "AppModel/PresentationState.h"

#include "AppModel/AppModel.h"
#include "AppModel/DaySchedules.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelinePresentation/DaySchedule.h"

#include <algorithm>
#include <iterator>

namespace tarnwick {

// The eligible, display and presented lists carry no key, so a change of settings or events
// reaches them only after this call. Apart from the lane order, the caches left out here are
// looked up by a revision or by their inputs.
void PresentationState::invalidate()
{
    m_eligible = nullptr;
    m_display = nullptr;
    m_presented = nullptr;
    m_previewEvents.clear();
    // The lane order stays: it holds the list it was taken from, and a list
    // that outlives the invalidation has the same lanes.
    m_layout.clear();
    m_stacked.clear();
    m_blockers.clear();
}

// Returns the member itself, so invalidate() empties what a caller holds by reference; a caller
// that needs the list longer must copy the pointer.
const PresentationState::SharedEvents& PresentationState::sharedEligibleEvents()
{
    m_thread.check();
    if (!m_eligible)
        m_eligible = filteredEvents(false);
    return m_eligible;
}

PresentationState::SharedEvents PresentationState::filteredEvents(bool includeDeclined)
{
    const EligibleEventsCache::Inputs inputs{.events = m_model.calendarState().sharedEvents(),
        .calendars = m_model.calendarState().calendars(),
        .settings = m_model.settings(),
        .hidden = m_model.hidden()};
    return m_filtered.get(
        includeDeclined, inputs,
        [&] {
            if (!includeDeclined)
                ++m_eligibleBuilds;
        },
        [this] {
            // A change of hidden ids gives every list a new revision: what
            // was taken from the kept list is stale and may let it go.
            m_laneOrder.reset();
            m_daySummaries.clear();
            m_previewEvents.clear();
        });
}

const PresentationState::SharedEvents& PresentationState::sharedDisplayEvents()
{
    m_thread.check();
    const Settings& settings = m_model.settings();
    // With the default settings the eligible list is shown as it is.
    if (!settings.showDeclined && settings.showAllDay)
        return sharedEligibleEvents();
    if (m_display)
        return m_display;
    const SharedEvents shown = settings.showDeclined ? filteredEvents(true) : sharedEligibleEvents();
    if (settings.showAllDay) {
        // Shares the filtered list as it is; only hiding all-day events calls for a new vector.
        m_display = shown;
        return m_display;
    }
    std::vector<Event> list;
    list.reserve(shown->size());
    std::copy_if(shown->begin(), shown->end(), std::back_inserter(list), [](const Event& event) { return !event.allDay; });
    m_display = std::make_shared<const std::vector<Event>>(std::move(list));
    return m_display;
}

const PresentationState::SharedEvents& PresentationState::sharedPresentedEvents()
{
    m_thread.check();
    // Shown all-day events include the blockers already.
    if (m_model.settings().showAllDay)
        return sharedDisplayEvents();
    if (m_presented)
        return m_presented;
    std::vector<Event> list = displayEvents();
    // The blockers went with the other all-day events and are added back at the end: from a timed
    // A, a blocker B and a plain all-day C, the display list is A and the presented one A, B.
    for (const Event& event : eligibleEvents()) {
        if (AllDayBlockerPolicy::isBlocker(event))
            list.push_back(event);
    }
    m_presented = std::make_shared<const std::vector<Event>>(std::move(list));
    return m_presented;
}

PresentationState::SharedEvents PresentationState::sharedTimelineEvents()
{
    m_thread.check();
    // A list frozen by the model comes before the previewed day and the presented events, so
    // changes to those do not show while it is set.
    if (const auto& frozen = m_model.interactionEvents())
        return frozen;
    if (!m_model.previewDay())
        return sharedPresentedEvents();
    // The previewed day's list is kept for one render revision: the day and
    // the presented list each raise it when they change.
    return m_previewEvents.get(m_model.calendarState().renderRevision(), [this] {
        // Stays empty when there is no summary for the previewed day, rather than falling back to
        // the presented events.
        std::vector<Event> shown;
        if (const auto summary = m_model.daySchedules().previewDaySummary()) {
            shown = summary->timedEvents();
            shown.insert(shown.end(), summary->blockers.begin(), summary->blockers.end());
        }
        return std::make_shared<const std::vector<Event>>(std::move(shown));
    });
}

// Takes the model's interaction date as now. The layout builders read viewport and time back from
// the key, so a result matches the key it is kept under.
TimelineCacheKey PresentationState::key(double width, int lanes) const
{
    return TimelineCacheKey{.revision = m_model.calendarState().renderRevision(),
        .viewport = m_model.viewport(),
        .now = m_model.interactionDate(),
        .width = width,
        .lanes = lanes};
}

const TimelineEngine::LaneOrder& PresentationState::laneOrder()
{
    SharedEvents events = sharedTimelineEvents();
    const bool declined = m_model.settings().showDeclined;
    // Sources are compared by pointer, not by content. The kept order holds its list, so a new
    // list cannot turn up at the same address and pass for it.
    if (!m_laneOrder || m_laneOrder->order.source != events || m_laneOrder->includeDeclined != declined) {
        // The presented lists keep the order of the eligible one.
        auto order = TimelineEngine::LaneOrder::of(events, declined, TimelineEngine::ListOrder::likelyTimeline);
        m_laneOrder = KeptLaneOrder{.includeDeclined = declined, .order = std::move(order)};
    }
    return m_laneOrder->order;
}

const std::vector<AllDayBlockerSegment>& PresentationState::blockerSegments(double width)
{
    m_thread.check();
    // The segments do not depend on lanes, so a fixed 0 lets one entry serve every lane count.
    const TimelineCacheKey cacheKey = key(width, 0);
    return m_blockers.get(cacheKey, [&] { return AllDayBlockerPolicy::segments(timelineEvents(), cacheKey.viewport, width); });
}

const Layout& PresentationState::timelineLayout(double width, int lanes)
{
    m_thread.check();
    const TimelineCacheKey cacheKey = key(width, lanes);
    return m_layout.get(cacheKey, [&] {
        ++m_layoutBuilds;
        return TimelineEngine::layout(laneOrder(), cacheKey.viewport, width, lanes, cacheKey.now, true);
    });
}

const StackedLayout& PresentationState::stackedLayout(double width, int lanes)
{
    m_thread.check();
    const TimelineCacheKey cacheKey = key(width, lanes);
    return m_stacked.get(cacheKey, [&] {
        const Layout& base = timelineLayout(width, lanes);
        // The foreground ids are not in the key, so a change to them shows only once the key
        // differs or invalidate() has cleared the cache.
        auto annotations = OverlapStack::annotations(laneOrder(), base, m_model.stackForegroundIDs(), cacheKey.viewport);
        StackedLayout stacked;
        stacked.stacks.reserve(annotations.size());
        for (auto& [id, stack] : annotations)
            stacked.stacks.push_back(std::move(stack));
        // Plain string order of the ids, whatever the map was keyed by.
        std::sort(stacked.stacks.begin(), stacked.stacks.end(),
            [](const OverlapStack& a, const OverlapStack& b) { return a.id() < b.id(); });
        stacked.layout = OverlapStack::presenting(stacked.stacks, base, cacheKey.viewport, width);
        return stacked;
    });
}

const QString& PresentationState::overlapDescription(const QStringList& ids, bool hidden)
{
    m_thread.check();
    const QString zone = QString::fromUtf8(m_model.timeZone().id());
    return m_descriptions.get(m_model.calendarState().renderRevision(), zone, {.ids = ids, .hidden = hidden}, [&] {
        // The number counts the ids asked for, not the events found: two ids with only one in the
        // timeline give "2 overlapping events: " and a single title. With none found, the colon
        // and the list are left out.
        QString text = QString::number(ids.size()) + QLatin1Char(' ')
            + (hidden ? QStringLiteral("hidden overlapping ") : QStringLiteral("overlapping "))
            + (ids.size() == 1 ? QStringLiteral("event") : QStringLiteral("events"));
        // In timeline order, whatever the order of `ids`.
        const std::vector<Event>& events = timelineEvents();
        const QMultiHash<QString, std::size_t>& positions = timelineIndex();
        std::vector<std::size_t> found;
        found.reserve(std::size_t(ids.size()));
        for (const QString& id : ids) {
            const auto [first, last] = positions.equal_range(id);
            for (auto position = first; position != last; ++position)
                found.push_back(*position);
        }
        std::sort(found.begin(), found.end());
        // An id given twice finds its positions twice; unique() removes only equal neighbours, so
        // the sort has to come first.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        QStringList parts;
        for (const std::size_t position : found) {
            const Event& event = events[position];
            parts << event.title + QStringLiteral(", ") + m_model.timeText(event.start, false) + QChar(0x2013)
                    + m_model.timeText(event.end, false);
        }
        if (!parts.isEmpty())
            text += QStringLiteral(": ") + parts.join(QStringLiteral("; "));
        return text + QStringLiteral(". Click to choose.");
    });
}

const QMultiHash<QString, std::size_t>& PresentationState::timelineIndex()
{
    const std::vector<Event>& events = timelineEvents();
    // Positions hold only for the list they were taken from. Its address and size join the
    // revision in the key, so that a switch to another list at the same revision does not reuse
    // them.
    const TimelineIndexKey indexKey{.revision = m_model.calendarState().renderRevision(), .events = &events, .size = events.size()};
    return m_timelineIndex.get(indexKey, [&] {
        // An id listed twice keeps every position: each shows in the text.
        QMultiHash<QString, std::size_t> positions;
        positions.reserve(qsizetype(events.size()));
        for (std::size_t position = 0; position < events.size(); ++position)
            positions.insert(events[position].id, position);
        return positions;
    });
}

// Uses the start of the day instead of the instant: calls at 09:00 and 17:00 share a key, while
// midnight or another time zone gives a new one.
DayCacheKey PresentationState::dayKey(std::optional<bool> includeDeclined) const
{
    const QTimeZone& zone = m_model.timeZone();
    return DayCacheKey{.revision = m_model.calendarState().eligibilityRevision(),
        .day = DaySchedule::startOfToday(m_model.currentDate(), zone),
        .zone = QString::fromUtf8(zone.id()),
        .includeDeclined = includeDeclined};
}

const std::vector<DaySummary>& PresentationState::daySummaries()
{
    m_thread.check();
    // The declined setting is not part of this key: changing it drops the
    // lists, which raises the revision.
    return m_daySummaries.get(dayKey(std::nullopt), [this] {
        ++m_daySummaryBuilds;
        return DaySchedule::daySummaries(sharedPresentedEvents(), m_model.currentDate(), m_model.timeZone(),
            m_model.settings().showDeclined);
    });
}

const std::optional<Event>& PresentationState::upNext()
{
    m_thread.check();
    // The declined setting is part of this key, so an answer found with it on is not given with it
    // off.
    return m_upNext.get(dayKey(m_model.settings().showDeclined), [this] {
        return DayOverview::nextMeeting(presentedEvents(), m_model.currentDate(), m_model.timeZone());
    });
}

} // namespace tarnwick
