/*
 * Builds a snapshot of the timeline widget from the application model: a state, and a list of
 * items with rectangles in widget coordinates, texts and flags. The state is settled first; setup,
 * first load, the overview and an empty previewed day add their own few items and return, and only
 * the timeline state goes on to lay out blockers, meetings, badges, markers and footer. Items are
 * pushed back to front and hit testing walks the same list from its end, so the order of the
 * pushes decides what takes a click. Given the previous scene, a build shares that scene's meeting
 * blocks where the new ones came out equal.
 */
#include "TimelineViews/TimelineScene.h"

#include "Briefs/MorningBriefControl.h"
#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/TimelineNavigation.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/MorningShortcutModel.h"
#include "TimelineGeometry/OverlapStack.h"
#include "TimelinePresentation/OverlapBadgeGeometry.h"
#include "TimelinePresentation/DaySchedule.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelinePresentation/TimelinePlot.h"
#include "TimelineViews/AllDayBlockerBanner.h"
#include "TimelineViews/CalendarLoadingView.h"
#include "TimelineViews/DayViews.h"
#include "TimelineViews/MeetingAccessibility.h"
#include "TimelineViews/MorningShortcutView.h"
#include "TimelineViews/ShortMeetingHintLayout.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>

namespace tarnwick {

QString widgetStateName(WidgetState state)
{
    switch (state) {
    case WidgetState::hidden: return QStringLiteral("hidden");
    case WidgetState::firstLoad: return QStringLiteral("firstLoad");
    case WidgetState::setup: return QStringLiteral("setup");
    case WidgetState::nextDaysOverview: return QStringLiteral("nextDaysOverview");
    case WidgetState::emptyPreview: return QStringLiteral("emptyPreview");
    case WidgetState::timeline: return QStringLiteral("timeline");
    }
    // Reached only for a value outside the enumerators. The switch has no default label, so a
    // compiler that checks enum switches can point out a state added without a name.
    return {};
}

namespace {

// The first test that holds decides, so the order of the tests is their precedence: a hidden
// widget stays hidden even when setup is due, and setup comes before any overview or preview. Once
// a read has completed, a pending load no longer gives the first-load state; the build then lays
// the loading message over the timeline instead.
WidgetState stateOf(AppModel& model)
{
    if (!model.visible())
        return WidgetState::hidden;
    // The first read's loading message comes before any setup row.
    if (model.calendarConnection().loadPending() && !model.calendarState().lastRead())
        return WidgetState::firstLoad;
    if (model.calendarConnection().setupState())
        return WidgetState::setup;
    if (model.timelineLayout().showsEmptyDayState())
        return WidgetState::nextDaysOverview;
    // Previewing a day is not a state of its own: a previewed day whose summary does not count as
    // empty falls through to the timeline.
    if (model.previewDay()) {
        const auto summary = model.daySchedules().previewDaySummary();
        if (DaySchedule::emptyPreview(summary))
            return WidgetState::emptyPreview;
    }
    return WidgetState::timeline;
}

// The badge of a stack on its front block (`tile`), in widget coordinates;
// none when the front event is not among the stack's events, or the tile is
// too narrow for the badge.
std::optional<TimelineScene::Item> overlapBadge(const OverlapStack& stack, const TimelineScene::Item& tile, double scale)
{
    const auto front = std::find_if(stack.events.begin(), stack.events.end(),
        [&](const Event& event) { return event.id == stack.foregroundID; });
    // The iterator is read again below for the title and the event, so a stack whose front id
    // matches none of its events has to leave here.
    if (front == stack.events.end())
        return std::nullopt;
    // The width of the count in semibold type is measured through the callback, so whether the
    // badge fits depends on the real text as well as on the tile and the scale. No rectangle in
    // the result means no badge.
    const auto geometry = OverlapBadgeGeometry::make(stack.additionalCount(), tile.rect, scale,
        [](const QString& text, double size) { return semiboldTextWidth(text, size); });
    if (!geometry.rect)
        return std::nullopt;
    const QString next = stack.nextEvent().title;
    // The id stored here is the stack's, not that of a meeting, so whoever reads the ids of an
    // item must look at its kind first.
    return TimelineScene::Item{.kind = TimelineScene::ItemKind::overlapBadge,
        .rect = *geometry.rect,
        .ids = {stack.id()},
        .title = OverlapBadgeGeometry::text(stack.additionalCount()),
        .label = QStringLiteral("Rotate %1 overlapping meetings").arg(stack.events.size()),
        .hint = QStringLiteral("Brings ") + next + QStringLiteral(" to the front"),
        .value = QStringLiteral("In front: ") + front->title,
        .help = QStringLiteral("Show next meeting: ") + next,
        .event = stack.events.shared(*front).pointer()};
}

// Hands out the previous scene's block where the one just made came out
// equal to it, else keeps the new one. Blocks come in the same order scene
// after scene: the search starts at the block after the last one looked at
// and reaches a few blocks either way, past tiles added or dropped before it.
class KeptBlocks {
public:
    explicit KeptBlocks(const std::vector<TimelineScene::Item>& previous)
        : m_previous(previous)
    {
    }

    // Compares by value, before anything is moved out of the new block. With previous blocks A, B,
    // C, D and new blocks A, C, D, A is found at once, C is found one step past B, and D at once
    // again, so the dropped tile costs one extra comparison.
    std::shared_ptr<const TimelineEventContent> take(TimelineEventContent&& made)
    {
        // Blocks carry the render revision, which every new list raises: no
        // block of an earlier read is kept to hold that read alive.
        const auto equal = [&](std::size_t i) { return *m_previous[i].content == made; };
        // Counts the blocks compared, not the positions passed: items without content, such as
        // badges lying between meetings and context events, use up none of the reach.
        std::size_t looked = 0;
        // The position just behind the first block looked at going forward. It is used only when
        // no block was equal.
        std::optional<std::size_t> after;
        for (std::size_t i = m_next; i < m_previous.size() && looked < reach; ++i) {
            if (!m_previous[i].content)
                continue;
            if (looked++ == 0)
                after = i + 1;
            // The next search starts behind the match. The backward loop does the same, since
            // there the match lies at i - 1 and the cursor is set to i.
            if (equal(i)) {
                m_next = i + 1;
                return m_previous[i].content;
            }
        }
        // The backward search has its own full reach, so one call compares at most eight blocks
        // however long the previous scene was.
        looked = 0;
        // i runs one above the index it reads. An unsigned index counted down past 0 would wrap
        // around and the loop would not end there.
        for (std::size_t i = m_next; i > 0 && looked < reach; --i) {
            if (!m_previous[i - 1].content)
                continue;
            ++looked;
            if (equal(i - 1)) {
                m_next = i;
                return m_previous[i - 1].content;
            }
        }
        // Changed in place, most likely: the next block is looked for after it.
        if (after)
            m_next = *after;
        // The new block is moved from only here, after the last comparison that needs it.
        return std::make_shared<const TimelineEventContent>(std::move(made));
    }

private:
    static constexpr std::size_t reach = 4;
    // A reference, not a copy: the previous items must outlive this object and stay unchanged
    // while it is in use.
    const std::vector<TimelineScene::Item>& m_previous;
    // At most one past the last item, so both loops stay inside the list.
    std::size_t m_next = 0;
};

// The calendar date depends on the zone: an instant at 23:30 UTC gives the next date in a zone one
// hour ahead. Fractions of a second are dropped by the cast.
QDate dateOf(Instant day, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(qint64(day.unixSeconds()), zone).date();
}

// The overview and the preview both take their rectangles from here, so they share one set of
// columns. The number of days follows from the current date, not from the day being previewed.
DayOverviewGeometry overviewGeometry(AppModel& model, double width, double height, double scale)
{
    return DayOverviewGeometry(width, height, scale, DayOverview::previewDayCount(model.currentDate(), model.timeZone()));
}

// Today's column, and the up-next card or the line that stands in for it.
void addOverview(TimelineScene& scene, AppModel& model)
{
    using Kind = TimelineScene::ItemKind;
    const QTimeZone& zone = model.timeZone();
    const Instant now = model.currentDate();
    const bool lastKnown = model.daySchedules().showsLastKnownSchedule();
    const bool weekLoaded = DaySchedule::upcomingWeekLoaded(model.demo(), now, zone, model.refreshPipeline().loadedRange());
    std::optional<Event> upNext;
    for (const DaySummary& day : DaySchedule::upcoming(model.presentation().daySummaries(), now, zone)) {
        // The condition assigns as well as tests. A day without a first event leaves the optional
        // empty and the search goes on; after the loop it is empty only if no upcoming day had
        // one.
        if ((upNext = day.first()))
            break;
    }
    const QLocale locale;
    // A calendar still in its first fetch may hold today's meetings: its
    // empty day is no free day.
    const bool fetching = !model.refreshPipeline().fetchingCalendars().empty();
    // The headings and status lines are worked out even when there is no event to come, because
    // the same view also draws the line that stands in for the card.
    DayOverviewView view{.geometry = overviewGeometry(model, scene.width, scene.height, scene.scale),
        .appearance = model.settings().appearance,
        .showsLastKnownSchedule = lastKnown,
        .emptyDayStatusText = fetching ? QStringLiteral("Calendar still being fetched")
                                       : DaySchedule::emptyDayStatusText(lastKnown, model.eligibleEvents(), now, zone),
        .upNextHeading = DaySchedule::upNextHeading(lastKnown, DaySchedule::upNextDay(upNext, zone), zone, locale),
        .upcomingEmptyStatusText = DaySchedule::upcomingEmptyStatusText(lastKnown, weekLoaded && !fetching),
        .upcomingHelpText = DaySchedule::upcomingHelpText(lastKnown, weekLoaded, upNext, zone, locale)};
    const auto& hoveredDay = model.interactionState().hoveredDay();
    // Both optionals are tested before they are compared, so neither a missing hover nor a missing
    // up-next day counts as a match.
    view.hovered = hoveredDay && model.daySchedules().upNextDay() && *hoveredDay == *model.daySchedules().upNextDay();
    if (upNext) {
        view.upNext = DayOverviewView::UpNext{.heading = view.upNextHeading,
            .time = model.timeText(upNext->start, false),
            .title = model.tileTitle(*upNext)};
    }
    const QRectF today = view.geometry.todayRect();
    // Inert items stay in the list with their label and help text, but hit testing passes over
    // them.
    scene.items.push_back({.kind = Kind::todayStatus,
        .rect = QRectF(today.left(), 0, today.width(), scene.height),
        .label = QStringLiteral("Today, ") + view.statusText(),
        .help = view.todayHelpText(),
        .inert = true});
    // A card alone is not enough: it becomes clickable only when there is also a day for it to
    // lead to. Otherwise the same rectangle gets an inert status item, so the area is described
    // either way.
    if (view.upNext && model.daySchedules().upNextDay()) {
        scene.items.push_back({.kind = Kind::upNextDay,
            .rect = view.geometry.upNextRect(),
            .label = view.upcomingHelpText,
            .hint = DayOverviewView::upNextHint(),
            .help = view.upNextHelpText(),
            .hovered = view.hovered});
    } else {
        scene.items.push_back({.kind = Kind::upcomingStatus,
            .rect = view.geometry.upNextRect(),
            .label = view.upcomingHelpText,
            .help = view.upcomingHelpText,
            .inert = true});
    }
    // Moved last, because the items above take their rectangles and texts from the view.
    scene.overview = std::move(view);
}

TimelineScene::Item backItem(const DayOverviewGeometry& geometry, bool hovered)
{
    return {.kind = TimelineScene::ItemKind::dayBack,
        .rect = geometry.backRect(),
        .label = DayBackButton::accessibilityLabel(),
        .help = DayBackButton::help(),
        .hovered = hovered};
}

// The previewed day's way back and, beside its timeline, its summary; or,
// for a day with nothing on it, the way back and its one text.
void addPreviewDay(TimelineScene& scene, AppModel& model, Instant day)
{
    using Kind = TimelineScene::ItemKind;
    const DayOverviewGeometry geometry = overviewGeometry(model, scene.width, scene.height, scene.scale);
    const bool backHovered = model.interactionState().hoveredTimelineControl() == QStringLiteral("back");
    const QString label = model.daySchedules().dayLabel(day, false);
    // Pushed ahead of the branch below, since the way back is needed whether or not the day has
    // anything on it.
    scene.items.push_back(backItem(geometry, backHovered));
    if (scene.state == WidgetState::emptyPreview) {
        // Qt numbers Saturday 6 and Sunday 7, so one comparison covers the weekend. The date is
        // taken in the model's zone, as a date in another zone could fall on a different weekday.
        EmptyDayPreviewView view{.geometry = geometry,
            .appearance = model.settings().appearance,
            .backHovered = backHovered,
            .showsLastKnownSchedule = model.daySchedules().showsLastKnownSchedule(),
            .weekend = dateOf(day, model.timeZone()).dayOfWeek() >= Qt::Saturday,
            .dayLabel = label};
        scene.items.push_back({.kind = Kind::emptyDayText,
            .rect = QRectF(view.textLeadingEdge(), 0, view.textWidth(), scene.height),
            .label = label + QStringLiteral(", ") + view.statusText(),
            .inert = true});
        scene.emptyDay = std::move(view);
        // An empty day ends here, so a scene holds either the empty-day view or the preview
        // header, not both.
        return;
    }
    DayPreviewHeader header{.geometry = geometry,
        .appearance = model.settings().appearance,
        .backHovered = backHovered,
        .summary = model.daySchedules().previewDaySummary(),
        .dayLabel = label};
    // Without a summary the header is still kept for drawing, but no item describes it.
    if (header.summary) {
        const QRectF context = geometry.previewContextRect();
        scene.items.push_back({.kind = Kind::daySummary,
            .rect = QRectF(context.left(), 0, context.width(), scene.height),
            .label = label + QStringLiteral(", ") + DayPreviewHeader::summaryText(*header.summary),
            .hint = DayPreviewHeader::summaryHint(),
            .help = header.summaryHelpText(),
            .inert = true});
    }
    scene.previewHeader = std::move(header);
}

} // namespace

// The two functions capture the model by reference and ask it when they are called, so an action
// sees the permission and the meetings of that moment, not those of the build. The result must not
// outlive the model.
TimelineFooter::Actions TimelineScene::footerActions(AppModel& model)
{
    return {.activation = model.activation(),
        .navigation = model.navigation(),
        .hooks = model.windowHooks(),
        .owner = model,
        .permission = [&model] { return model.calendarProvider().permission(); },
        .anyEligible = [&model] { return !model.eligibleEvents().empty(); }};
}

// The text functions hold a reference to the model and must not be called after it is gone.
// timeText leaves the choice of a date to its caller, while datedText asks for one each time.
TimelineEventContent::Sources TimelineScene::contentSources(AppModel& model)
{
    return {.settings = model.settings(),
        .now = model.interactionDate(),
        .viewport = model.viewport(),
        .zone = QString::fromUtf8(model.timeZone().id()),
        .activation = model.activation(),
        .colors = model.titleColors(),
        .calendar = model.calendarState(),
        .interaction = model.interactionState(),
        .contexts = model.timelineContextSummaries(),
        .timeText = [&model](Instant instant, bool dated) { return model.timeText(instant, dated); },
        .datedText = [&model](Instant instant) { return model.timeText(instant, true); },
        .displayName = [&model](const Event& event) { return model.tileTitle(event); }};
}

// The empty scene offers no blocks to share, so each block is made new. The temporary lives until
// the inner build has returned, which is as long as its items are referred to.
TimelineScene TimelineScene::build(AppModel& model) { return build(model, TimelineScene{}); }

// The previous scene serves only as a source of equal blocks; positions, flags and texts in the
// items are set afresh.
TimelineScene TimelineScene::build(AppModel& model, const TimelineScene& previous)
{
    TimelineScene scene;
    scene.state = stateOf(model);
    scene.width = model.widgetGeometry().widgetWidth();
    scene.height = model.widgetGeometry().widgetHeight();
    scene.scale = model.widgetGeometry().timelineScale().first;
    scene.now = model.interactionDate();
    scene.statusText = model.calendarState().readState();
    scene.loadingText = model.refreshPipeline().loadingText();
    if (scene.state == WidgetState::setup) {
        const CalendarConnectionRow row
            = CalendarConnectionRow::make(model.calendarConnection().setupState(), model.calendarState().connecting(),
                model.calendarState().readState(), model.refreshPipeline().lastFailure());
        // The item is inert while the row is not enabled, so a click on it then finds nothing.
        scene.items.push_back({.kind = ItemKind::calendarSetup,
            .rect = model.widgetGeometry().blockLayout(),
            .title = row.actionTitle,
            .label = row.accessibleLabel,
            .hint = row.accessibleHint,
            .help = row.tooltip,
            .hovered = model.interactionState().hoveredTimelineControl() == QStringLiteral("calendar-setup"),
            .inert = !row.enabled});
        scene.connection = row;
    }
    if (scene.state == WidgetState::firstLoad) {
        scene.items.push_back({.kind = ItemKind::calendarLoading,
            .rect = QRectF(0, 0, scene.width, scene.height),
            .title = scene.loadingText,
            .label = CalendarLoadingView::accessibleLabel(scene.loadingText),
            .inert = true});
    }
    if (scene.state == WidgetState::nextDaysOverview)
        addOverview(scene, model);
    const auto previewDay = model.previewDay();
    if (scene.state == WidgetState::emptyPreview && previewDay)
        addPreviewDay(scene, model, *previewDay);
    // A hidden widget reaches this return with no items at all. Viewport, plot and metrics are
    // filled in only below, so code reading them has to check the state first.
    if (scene.state != WidgetState::timeline)
        return scene;

    const Settings& settings = model.settings();
    scene.viewport = model.viewport();
    scene.plotMinX = model.timelineLayout().plotMinX();
    scene.plotWidth = model.timelineLayout().plotWidth();
    const auto shared = model.presentation().sharedTimelineEvents();
    // Refers to what the handle above points at, so the handle has to stay in scope for as long as
    // the events are read.
    const std::vector<Event>& events = *shared;
    // Comes before the metrics, which have to know whether there are blockers at all.
    const auto segments = AllDayBlockerPolicy::segments(events, scene.viewport, scene.plotWidth);
    scene.metrics = TimelinePlot::metrics(scene.plotWidth, scene.scale, scene.height, settings,
        model.widgetGeometry().resizeBlockHeight(), !segments.empty(), TimelinePlot::hasTimedEvents(events, scene.viewport));
    // The free tail is worked into the metrics before any rectangle is taken from them; items
    // placed earlier would not match those placed later.
    if (scene.metrics.hasBlockers && !scene.metrics.hasTimedEvents)
        scene.metrics = TimelinePlot::withFreeTail(scene.metrics, model.timelineLayout().dayFreeTail(), scene.viewport, events);
    const StackedLayout& stacked = model.presentation().stackedLayout(scene.plotWidth, settings.compact ? 1 : 2);
    const Layout& layout = stacked.layout;
    const QStringList& hovered = model.interactionState().hoverIDs();
    // Metrics give rectangles in plot coordinates. With a plot starting at 40, a block at x = 100
    // lands at 140 in the widget.
    const QPointF plot(scene.plotMinX, 0);

    for (const AllDayBlockerSegment& segment : segments) {
        std::vector<Event> members;
        for (const Event& event : events) {
            if (segment.eventIDs.contains(event.id))
                members.push_back(event);
        }
        const AllDayBlockerBanner banner{.events = members};
        // One banner may stand for several events, so it counts as hovered as soon as one of its
        // ids is.
        scene.items.push_back({.kind = ItemKind::blocker,
            .rect = scene.metrics.blockerRect(segment).translated(plot),
            .ids = segment.eventIDs,
            .title = banner.label(),
            .label = banner.label(),
            .hint = MeetingAccessibility::hint(false),
            .segment = segment,
            .hovered = std::any_of(segment.eventIDs.begin(), segment.eventIDs.end(),
                [&](const QString& id) { return hovered.contains(id); })});
    }

    const std::map<QString, QRectF> frames = scene.metrics.eventFrames(layout.meetings, layout.context);
    // Items are large: grown once, not doubled through a crowded day.
    scene.items.reserve(scene.items.size() + layout.meetings.size() + layout.context.size() + stacked.stacks.size()
        + layout.overflow.size() + layout.conflicts.size() + 8);
    const TimelineEventContent::Sources contentSources = TimelineScene::contentSources(model);
    // One instance serves meetings and then context events, the order in which the previous scene
    // stored its blocks. Separate instances, or calls in another order, would let the cursor drift
    // out of reach and share fewer blocks.
    KeptBlocks kept(previous.items);
    auto addEvent = [&](const RenderedEvent& r, const QRectF& rect, bool context,
                        const std::optional<TimelineEventContent::StackFront>& stack) {
        auto content = kept.take(TimelineEventContent::make(contentSources, r, rect.size(), scene.metrics, context, stack));
        // Both flags are copied out first because members are initialized in order: the content
        // pointer is moved into the item before the hovered and past members get their values, and
        // would be null by then.
        const bool hoveredNow = content->hovered;
        const bool past = content->past;
        scene.items.push_back({.kind = ItemKind::meeting,
            .rect = rect.translated(plot),
            .ids = {r.id()},
            .title = content->displayedTitle,
            .hint = content->actionHint,
            // A click that opens the call is told on the tile, not only to a
            // screen reader: nothing else shows that a hold opens the details.
            .help = content->joinsOnClick ? content->actionHint : QString(),
            .content = std::move(content),
            .clippedLeft = r.clippedLeft,
            .clippedRight = r.clippedRight,
            .hovered = hoveredNow,
            .past = past,
            .context = context});
    };
    // The front block of a stack is the last tile of its front event, the
    // one painted on top; it speaks for the stack and can rotate it. Found
    // by id once: a crowded day has thousands of tiles and hundreds of stacks.
    // Told before the blocks are made, so that each is made whole once.
    const std::size_t firstTile = scene.items.size();
    // Predicts where each tile will land, so nothing may be pushed between taking the first index
    // and the meeting loop, and that loop must push one item per meeting in layout order. With two
    // blockers in the list and meetings A, B, A, the tiles of A are 2 and 4 and that of B is 3.
    QHash<QString, std::vector<std::size_t>> tilesOf;
    for (std::size_t k = 0; k < layout.meetings.size(); ++k)
        tilesOf[layout.meetings[k].id()].push_back(firstTile + k);
    std::map<std::size_t, TimelineEventContent::StackFront> fronts;
    for (const OverlapStack& stack : stacked.stacks) {
        // An entry exists only once an index was added to it, so back() has an element. Should two
        // stacks name the same front event, the later one wins.
        if (const auto tiles = tilesOf.constFind(stack.foregroundID); tiles != tilesOf.cend())
            fronts.insert_or_assign(tiles->back(), TimelineEventContent::StackFront::of(stack));
    }
    for (const RenderedEvent& r : layout.meetings) {
        // The current size of the list is the index the next push will take, which is how the
        // fronts are keyed.
        const auto front = fronts.find(scene.items.size());
        addEvent(r, scene.metrics.eventRect(r), false,
            front != fronts.end() ? std::optional(front->second) : std::nullopt);
    }
    // All tiles of the front event get this flag, while only the last one was given the stack's
    // content above.
    for (const OverlapStack& stack : stacked.stacks) {
        if (const auto tiles = tilesOf.constFind(stack.foregroundID); tiles != tilesOf.cend()) {
            for (const std::size_t i : *tiles)
                scene.items[i].stackFront = true;
        }
    }
    // A loop of its own after all meetings, so that a badge lies over neighbouring tiles too and
    // is hit before them. The tile indices still hold, because badges are appended behind.
    for (const OverlapStack& stack : stacked.stacks) {
        const auto tiles = tilesOf.constFind(stack.foregroundID);
        if (tiles == tilesOf.cend())
            continue;
        // The badge is returned by value, so the reference to its tile is finished with before the
        // push, which may move the items.
        if (auto badge = overlapBadge(stack, scene.items[tiles->back()], scene.scale))
            scene.items.push_back(std::move(*badge));
    }
    // Context events go over the meetings and badges, in the frames the
    // layout found for them; one without a frame is not drawn.
    for (const RenderedEvent& r : layout.context) {
        if (const auto frame = frames.find(r.id()); frame != frames.end())
            addEvent(r, frame->second, true, std::nullopt);
    }
    const ShortMeetingHintLayout::Sources hintSources{.settings = settings,
        .geometry = model.widgetGeometry(),
        .timeline = model.timelineLayout(),
        .presentation = model.presentation(),
        .displayName = [&model](const Event& event) { return model.tileTitle(event); }};
    // Hints are kept beside the items, not among them, so they take no part in hit testing.
    scene.hints
        = ShortMeetingHintLayout::read(hintSources, layout, scene.metrics, frames, stacked.stacks, scene.viewport, scene.now)
              .hints();

    for (const Overflow& span : layout.overflow) {
        const QString& description = model.presentation().overlapDescription(span.eventIDs, true);
        scene.items.push_back({.kind = ItemKind::overflow,
            .rect = scene.metrics.overflowRect(span, scene.viewport).translated(plot),
            .ids = span.eventIDs,
            .label = description,
            .hint = QStringLiteral("Open hidden overlapping events"),
            .help = description});
    }
    // Same geometry as the overflow markers. Being pushed later, a conflict marker takes the click
    // where the two overlap.
    for (const Overflow& span : layout.conflicts) {
        const QString& description = model.presentation().overlapDescription(span.eventIDs, false);
        scene.items.push_back({.kind = ItemKind::conflict,
            .rect = scene.metrics.overflowRect(span, scene.viewport).translated(plot),
            .ids = span.eventIDs,
            .label = description,
            .hint = QStringLiteral("Choose an overlapping event"),
            .help = description});
    }

    // Outside the viewport the position stays unset, so there is neither a marker nor a coordinate
    // to draw at.
    if (scene.viewport.contains(scene.now)) {
        scene.nowX = scene.plotMinX + plotX(scene.viewport, scene.now, scene.plotWidth);
        // Centred on the instant: with the line at x = 140 the rectangle runs from 139.25 to
        // 140.75.
        scene.items.push_back({.kind = ItemKind::nowMarker,
            .rect = QRectF(*scene.nowX - 0.75, 0, 1.5, scene.metrics.contentHeight()),
            .label = QStringLiteral("Now")});
    }

    // The shortcut decides by its frame whether it is shown at all. That frame is in plot
    // coordinates and is shifted like the others.
    if (const auto frame = model.morningShortcut().frame()) {
        MorningBriefControl& morning = model.morning().feature();
        const bool busy = morning.busy();
        scene.items.push_back({.kind = ItemKind::morningShortcut,
            .rect = frame->translated(plot),
            .label = MorningShortcutView::accessibilityLabel(busy, morning.unreadID().has_value()),
            .help = MorningShortcutView::tooltip(busy),
            .hovered = model.interactionState().hoveredTimelineControl() == QStringLiteral("morning-brief")});
    }

    // The two footers exclude each other: a previewed day shows its hours in place of the status
    // line.
    if (scene.metrics.showsFooter() && previewDay) {
        // A previewed day's footer tells its hours, and whether later meetings
        // lie beyond them.
        scene.timeRange = TimeRangeFooter::read(model.viewport(), model.settings().appearance,
            model.daySchedules().showsLastKnownSchedule(), model.navigation().canScrollPreviewLater(),
            [&model](Instant instant, bool dated) { return model.timeText(instant, dated); }, scene.metrics);
        scene.footerOrigin = QPointF(scene.plotMinX, scene.metrics.contentHeight());
        scene.items.push_back({.kind = ItemKind::timeRange,
            .rect = QRectF(scene.footerOrigin, QSizeF(scene.metrics.width, scene.metrics.footerHeight())),
            .label = scene.timeRange->text(),
            .hint = scene.timeRange->laterMeetings ? TimeRangeFooter::laterHint() : QString(),
            .inert = true});
    } else if (scene.metrics.showsFooter()) {
        scene.footer = TimelineFooter::read(StatusInputs::read(model),
            {.settings = model.settings(),
                .interaction = model.interactionState(),
                .messages = model.messages(),
                .browsing = model.browsedViewport().has_value()},
            scene.metrics, layout.overflow);
        // Set before the loop, which shifts the controls by it. With an origin of (40, 180), a
        // control at (10, 2) in the footer lies at (50, 182) in the widget.
        scene.footerOrigin = QPointF(scene.plotMinX, scene.metrics.contentHeight());
        for (const FooterItem& control : scene.footer->items()) {
            // Pieces that take no click are added as well, so their labels and tooltips are kept;
            // hit testing reads the clickable flag from the stored control.
            scene.items.push_back({.kind = ItemKind::footerControl,
                .rect = control.rect.translated(scene.footerOrigin),
                .label = control.accessibilityLabel,
                .hint = control.tooltip,
                .control = control});
        }
    }

    // Beside the previewed day's timeline, over everything drawn in the plot.
    if (previewDay)
        addPreviewDay(scene, model, *previewDay);
    // A read over last-known meetings: the message lies over the dimmed strip.
    if (model.calendarConnection().loadPending()) {
        // Pushed last to lie over the whole scene, yet inert, so hit testing goes past it to the
        // items beneath.
        scene.reloading = true;
        scene.items.push_back({.kind = ItemKind::calendarLoading,
            .rect = QRectF(0, 0, scene.width, scene.height),
            .title = scene.loadingText,
            .label = CalendarLoadingView::accessibleLabel(scene.loadingText),
            .inert = true});
    }
    return scene;
}

// The pointer refers into the item list and holds only until that list changes or the scene goes
// away. A point that hits nothing gives null.
const TimelineScene::Item* TimelineScene::itemAt(QPointF point) const
{
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // Skipping the now line lets the meeting it crosses take the click, although the line was
        // pushed after it.
        if (it->kind == ItemKind::nowMarker || it->inert || (it->control && !it->control->clickable))
            continue;
        // The edges count as inside. For tiles spanning 0 to 50 and 50 to 80, a point at x = 50
        // lies in both and goes to the one pushed later.
        if (it->rect.contains(point))
            return &*it;
    }
    return nullptr;
}

} // namespace tarnwick
