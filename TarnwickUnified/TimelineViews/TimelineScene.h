#pragma once

#include "AppModel/CalendarConnectionRow.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelinePresentation/TimelineMetrics.h"
#include "TimelinePresentation/ShortMeetingHints.h"
#include "TimelineViews/DayViews.h"
#include "TimelineViews/TimelineEventContent.h"
#include "TimelineViews/TimelineFooter.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// What the widget shows instead of, or as, the timeline.
enum class WidgetState { hidden, firstLoad, setup, nextDaysOverview, emptyPreview, timeline };

// The string form of a state, for logs and test names.
QString widgetStateName(WidgetState state);

// Everything the timeline canvas paints, hit-tests and exposes to a screen
// reader, gathered from the model once per repaint. Painting, the pointer and
// accessibility all read the same rectangles, so what is drawn is what is
// clicked and what is announced.
struct TimelineScene {
    enum class ItemKind {
        meeting,
        blocker,
        overlapBadge,
        overflow,
        conflict,
        nowMarker,
        morningShortcut,
        footerControl,
        // The setup row and the loading message: in place of the day on the
        // first read, over the dimmed timeline on a later one.
        calendarSetup,
        calendarLoading,
        // The day views: today's column, the up-next card or the line that
        // stands in for it, the way back from a previewed day, its summary
        // (adjusted to page through the day), the empty day's text, and the
        // previewed day's footer.
        todayStatus,
        upNextDay,
        upcomingStatus,
        dayBack,
        daySummary,
        emptyDayText,
        timeRange,
    };

    struct Item {
        ItemKind kind = ItemKind::meeting;
        // Widget coordinates (origin top left, y down).
        QRectF rect;
        // The events the item stands for; activation and hover go by them.
        QStringList ids;
        // What the block shows as its title; what a screen reader says for
        // it (a block's is its content's), and the hint of its click.
        QString title;
        QString label;
        QString hint;
        // The spoken value (the front meeting of a stack) and the tooltip.
        QString value;
        QString help;
        // The front meeting of a badge; a block's event is its content's.
        // Kept apart, like the content: an item is copied whole into the
        // scene's one array, and a crowded day holds thousands of items.
        std::shared_ptr<const Event> event;
        std::optional<AllDayBlockerSegment> segment;
        std::optional<FooterItem> control;
        // A meeting's or context event's block: its face, label and actions.
        // Shared with the scene before when the block has not changed.
        std::shared_ptr<const TimelineEventContent> content;
        bool clippedLeft = false;
        bool clippedRight = false;
        bool hovered = false;
        bool past = false;
        // A meeting of a context calendar, drawn in the context layer.
        bool context = false;
        // The front meeting of an overlap stack, drawn with the stack.
        bool stackFront = false;
        // Takes no press: the loading message, a setup row while disabled.
        bool inert = false;

        // What a screen reader says for it: a block's label is made when
        // asked, since only a screen reader asks.
        QString spokenLabel() const { return content ? content->accessibilityLabel() : label; }

        // The event a block or badge stands for.
        const Event* shownEvent() const { return content ? &*content->event : event ? &*event : nullptr; }
    };

    WidgetState state = WidgetState::timeline;
    double width = 0;
    double height = 0;
    double scale = 1;
    double plotMinX = 0;
    double plotWidth = 1;
    Viewport viewport;
    Instant now;
    TimelineMetrics metrics;
    // The now line's x, when now lies in the window.
    std::optional<double> nowX;
    // In paint order: blockers, meetings, the stacks' tiles and badges,
    // context events, markers; the last item wins a hit.
    std::vector<Item> items;
    // Titles beside blocks too small for their own, in plot coordinates;
    // painted over the meetings and under the overlap stacks.
    std::vector<ShortMeetingHint> hints;
    // The status line in the footer band, when the metrics show one, and
    // the band's top-left corner; a previewed day shows its hours there.
    std::optional<TimelineFooter> footer;
    std::optional<TimeRangeFooter> timeRange;
    QPointF footerOrigin;
    // The day views, each in the state that shows it: the next-days overview,
    // the previewed day's header beside its timeline, the empty previewed day.
    std::optional<DayOverviewView> overview;
    std::optional<DayPreviewHeader> previewHeader;
    std::optional<EmptyDayPreviewView> emptyDay;
    // A read runs over last-known meetings: the timeline is dimmed and the
    // loading message lies over it.
    bool reloading = false;
    // The state's one status line where it shows no timeline.
    QString statusText;
    // What the loading message says while a read runs.
    QString loadingText;
    // What the setup row says, in the setup state.
    std::optional<CalendarConnectionRow> connection;

    static TimelineScene build(AppModel& model);
    // The same, keeping the blocks of `previous` that come out equal, so a
    // repaint that changes few blocks makes only those again.
    static TimelineScene build(AppModel& model, const TimelineScene& previous);
    // What the footer's pieces act on.
    static TimelineFooter::Actions footerActions(AppModel& model);
    // What the scene's blocks read of the model now.
    static TimelineEventContent::Sources contentSources(AppModel& model);

    // The topmost item under a point that acts: the decorative now marker
    // and footer pieces without an action are skipped.
    const Item* itemAt(QPointF point) const;
};

} // namespace tarnwick
