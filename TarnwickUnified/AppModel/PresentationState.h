#pragma once

#include "AppModel/EligibleEventsCache.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/ThreadAffinity.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelineGeometry/OverlapStack.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelinePresentation/PresentationCache.h"

#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// The timeline's lane layout with its overlap stacks, each stack presented
// by its foreground meeting; stacks ordered by id.
struct StackedLayout {
    Layout layout;
    std::vector<OverlapStack> stacks;

    bool operator==(const StackedLayout&) const = default;
};

// What the timeline derives from the loaded events before anything is
// drawn, each result kept until what it depends on changes:
// - the event lists (eligible, displayed, presented) until the model drops
//   them on a change of events, calendars, hidden ids or settings; the
//   filtered lists themselves are built again only when those really differ;
// - the previewed day's events, for one render revision;
// - the lane layout, the stacked layout and the blocker segments, one entry
//   each under a `TimelineCacheKey`, so the painters and the window's hit
//   testing share one result per tick;
// - the day summaries and the up-next meeting per (revision, day, zone).
// Main thread only, like the model that owns it.
class PresentationState final {
public:
    explicit PresentationState(AppModel& model) : m_model(model) {}
    PresentationState(const PresentationState&) = delete;
    PresentationState& operator=(const PresentationState&) = delete;

    // Drops the event lists and every layout; the day caches follow the
    // eligibility revision by themselves.
    void invalidate();
    // A newly previewed day lays out other events.
    void dropLayout() { m_layout.clear(); }

    // The lists are immutable once built: the shared forms hand them on
    // without a copy, and stay valid after the model drops them.
    using SharedEvents = std::shared_ptr<const std::vector<Event>>;

    const std::vector<Event>& eligibleEvents() { return *sharedEligibleEvents(); }
    const SharedEvents& sharedEligibleEvents();
    // Declined meetings as the settings say, all-day events only when shown.
    const std::vector<Event>& displayEvents() { return *sharedDisplayEvents(); }
    const SharedEvents& sharedDisplayEvents();
    // The displayed events, then the blocking all-day events of the eligible
    // list when all-day events are hidden: a blocker is always presented.
    const std::vector<Event>& presentedEvents() { return *sharedPresentedEvents(); }
    const SharedEvents& sharedPresentedEvents();
    // What the timeline lays out: the events frozen by an interaction, else
    // the previewed day's timed events and blockers, else the presented ones.
    const std::vector<Event>& timelineEvents() { return *sharedTimelineEvents(); }
    SharedEvents sharedTimelineEvents();

    // One entry each, keyed by the render revision, viewport, reference
    // time, width and lanes (0 for the blockers).
    const std::vector<AllDayBlockerSegment>& blockerSegments(double width);
    const Layout& timelineLayout(double width, int lanes);
    const StackedLayout& stackedLayout(double width, int lanes);
    // "2 hidden overlapping events: Sync, 09:00–09:30; Review, 09:15–10:00. Click to choose."
    const QString& overlapDescription(const QStringList& ids, bool hidden);

    // Today, then the three days after it.
    const std::vector<DaySummary>& daySummaries();
    // The first timed meeting of the seven days after today.
    const std::optional<Event>& upNext();

    int eligibleBuildCount() const { return m_eligibleBuilds; }
    int layoutBuildCount() const { return m_layoutBuilds; }
    int daySummaryBuildCount() const { return m_daySummaryBuilds; }
    int overlapDescriptionBuilds() const { return m_descriptions.builds(); }
    qsizetype overlapDescriptionCount() const { return m_descriptions.size(); }

private:
    // The timeline list the positions were taken from: a new render revision
    // or another list (frozen, previewed) builds them again.
    struct TimelineIndexKey {
        qint64 revision = 0;
        const std::vector<Event>* events = nullptr;
        std::size_t size = 0;

        bool operator==(const TimelineIndexKey&) const = default;
    };

    // The timeline list in lane order, kept with the list it points into:
    // the clock moves the window several times a minute, the list rarely.
    struct KeptLaneOrder {
        bool includeDeclined = false;
        TimelineEngine::LaneOrder order;
    };

    TimelineCacheKey key(double width, int lanes) const;
    const TimelineEngine::LaneOrder& laneOrder();
    // Positions in timelineEvents() by id, so that each overlap description
    // looks up its few ids instead of scanning every event.
    const QMultiHash<QString, std::size_t>& timelineIndex();
    DayCacheKey dayKey(std::optional<bool> includeDeclined) const;
    SharedEvents filteredEvents(bool includeDeclined);

    ThreadAffinity m_thread;
    AppModel& m_model;
    EligibleEventsCache m_filtered;
    SharedEvents m_eligible;
    SharedEvents m_display;
    SharedEvents m_presented;
    SingleEntryCache<qint64, SharedEvents> m_previewEvents;
    std::optional<KeptLaneOrder> m_laneOrder;
    SingleEntryCache<TimelineCacheKey, Layout> m_layout;
    SingleEntryCache<TimelineCacheKey, StackedLayout> m_stacked;
    SingleEntryCache<TimelineCacheKey, std::vector<AllDayBlockerSegment>> m_blockers;
    OverlapDescriptionCache m_descriptions;
    SingleEntryCache<TimelineIndexKey, QMultiHash<QString, std::size_t>> m_timelineIndex;
    SingleEntryCache<DayCacheKey, std::vector<DaySummary>> m_daySummaries;
    SingleEntryCache<DayCacheKey, std::optional<Event>> m_upNext;
    int m_eligibleBuilds = 0;
    int m_layoutBuilds = 0;
    int m_daySummaryBuilds = 0;
};

} // namespace tarnwick
