/*
 * Runs a MorningDaySummaryView over a model read from a fixed calendar and checks its texts, its
 * rows, its hover state and what its buttons set off. SummaryModel builds the model with recording
 * features and reads the calendar once in its constructor; a test then changes the model, the
 * source or the window hooks. After a change in the model, summaryTurns() runs the event loop
 * before the view is read, whereas hover effects are checked straight after the event. Each view
 * is declared after its fixture, so it is destroyed first.
 */
#include "PrepViews/MorningDaySummaryView.h"
#include "PrepViews/MeetingPrepView.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/ModelCollaborators.h"

#include "AppModel/BriefEntries.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "AppModel/MorningFeatures.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A model at 08:00 UTC on Monday 10 March 2025 over a meeting calendar
// "work" and a context calendar "home", read once, with a recording brief
// feature (briefs on) and the counting morning stand-in.
struct SummaryModel {
    static constexpr Instant start = Instant::fromUnixSeconds(1741593600);

    explicit SummaryModel(std::vector<Event> events, bool preparation = true)
    {
        Settings settings;
        settings.assistantEnabled = preparation;
        settings.meetingPrepEnabled = preparation;
        settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}, {QStringLiteral("home"), CalendarRole::context}};
        auto calendar = std::make_unique<tarnwick::testing::FixedCalendarSource>();
        calendar->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")},
                                CalendarInfo{.id = QStringLiteral("home"), .title = QStringLiteral("Home")}},
            std::move(events)};
        // The raw pointer is taken before the move below; it stays valid as long as the model,
        // which keeps the source, and lets a test change what the next read returns.
        source = calendar.get();
        // Clock, random number and screen scale are fixed, so a run doesn't depend on the machine
        // or the hour.
        model = std::make_unique<AppModel>(std::move(calendar),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<tarnwick::testing::FixedClock>(start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .features = {.briefFeature = [](auto) {
                                 auto briefs = std::make_unique<RecordingBriefFeature>(std::nullopt);
                                 briefs->isEnabled = true;
                                 return briefs;
                             },
                    .morningFeature = [] { return std::make_unique<MemoryMorningBriefFeature>(); }},
                .checkRun = false,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; }});
        // Set before the read, so that 09:00 in the expected texts is UTC whatever zone the
        // machine is in.
        model->systemTimeZoneChanged(QTimeZone::utc());
        model->calendarConnection().refreshNow();
    }

    // Minutes count from 08:00, the model's start: standup, at 360 to 375, runs from 14:00 to
    // 14:15. The context flag picks the home calendar, whose role makes the event a context entry.
    static Event event(QString id, QString title, double fromMinutes, double toMinutes, bool context = false)
    {
        return Event{.id = std::move(id),
            .calendarID = context ? QStringLiteral("home") : QStringLiteral("work"),
            .title = std::move(title),
            .start = start + fromMinutes * 60,
            .end = start + toMinutes * 60,
            .attachments = std::vector<EventAttachment>{}};
    }

    // The standard day: two meetings and a lunch.
    static std::vector<Event> day()
    {
        return {event(QStringLiteral("review"), QStringLiteral("Design review"), 60, 120),
            event(QStringLiteral("lunch"), QStringLiteral("Lunch"), 240, 300, true),
            event(QStringLiteral("standup"), QStringLiteral("Standup"), 360, 375)};
    }

    // The casts hold because the constructor's factories create these very types; another type
    // would throw std::bad_cast.
    RecordingBriefFeature& briefs() const { return dynamic_cast<RecordingBriefFeature&>(model->briefFeature()); }
    MemoryMorningBriefFeature& morning() const { return dynamic_cast<MemoryMorningBriefFeature&>(model->morning().feature()); }

    tarnwick::testing::FixedCalendarSource* source = nullptr; // owned by the model
    std::unique_ptr<AppModel> model;
};

void summaryTurns()
{
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

// Shown and laid out, as the panel holds it.
void summaryShow(QWidget& view, int width = 600)
{
    // Showing matters as well as sizing: isVisible() is false for the children of a window that
    // isn't shown, so the visibility checks would fail without it.
    view.resize(width, 700);
    view.show();
    summaryTurns();
}

void summaryClick(QWidget& widget)
{
    // Press and release share the centre point, so the release lands inside the widget and
    // completes the click. The release has no button held, as Qt reports it.
    const QPointF at = QRectF(widget.rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

void summaryEnter(QWidget& widget)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), widget.mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(&widget, &enter);
}

void summaryLeave(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

} // namespace

TEST(MorningDaySummaryView, ShowsTheTrustedDayWithItsScheduleAndFooter)
{
    SummaryModel fixture(SummaryModel::day());
    ASSERT_TRUE(fixture.model->morningShortcut().hasVerifiedUpcomingWeek()) << "the read covers the coming week";
    MorningDaySummaryView view(MeetingPrepView::sources(*fixture.model));
    summaryShow(view);

    EXPECT_EQ(view.takeawayLabel().text(), QStringLiteral("Your first meeting starts at 09:00."));
    EXPECT_EQ(view.supportingLabel().text(), QStringLiteral("Lunch is scheduled."));
    EXPECT_TRUE(view.schedule().isVisible());
    ASSERT_EQ(view.rows().size(), 3u);
    const MorningDaySummaryRow& lunch = *view.row(QStringLiteral("lunch"));
    EXPECT_EQ(lunch.row().symbol, QStringLiteral("fork.knife")) << "the home calendar's entries are context";
    EXPECT_EQ(lunch.accessibleName(), QStringLiteral("Lunch"));
    EXPECT_EQ(lunch.toolTip(), QStringLiteral("Open details for Lunch"));
    EXPECT_EQ(lunch.focusPolicy(), Qt::StrongFocus);
    EXPECT_GE(lunch.height(), 36);
    EXPECT_TRUE(view.footer().isVisible());
    // The last meeting ends 375 minutes after 08:00, at 14:15, and the footer names that end.
    EXPECT_EQ(view.footerLabel().text(), QStringLiteral("No meetings after 14:15"));
}

TEST(MorningDaySummaryView, FollowsTheModelInPlace)
{
    SummaryModel fixture(SummaryModel::day());
    MorningDaySummaryView view(MeetingPrepView::sources(*fixture.model));
    summaryShow(view);
    // The row pointers are kept to compare identity later: the same widgets have to take on the
    // new title rather than be replaced.
    const std::vector<MorningDaySummaryRow*> before = view.rows();

    // A renamed meeting is drawn by the same row.
    auto events = SummaryModel::day();
    events[0].title = QStringLiteral("Design critique");
    fixture.source->result.events = events;
    fixture.model->calendarConnection().refreshNow();
    summaryTurns();
    EXPECT_EQ(view.rows(), before);
    EXPECT_EQ(view.rows().front()->accessibleName(), QStringLiteral("Design critique"));

    // A failed read leaves the week untrusted: no schedule, no footer.
    fixture.source->permissionState = CalendarPermission::denied;
    fixture.model->calendarConnection().refreshNow();
    summaryTurns();
    // The earlier read had succeeded, so this shows that trust is withdrawn, not just absent at
    // the start.
    ASSERT_FALSE(fixture.model->morningShortcut().hasVerifiedUpcomingWeek());
    EXPECT_EQ(view.takeawayLabel().text(), QStringLiteral("Your calendar isn\u2019t ready yet"));
    EXPECT_FALSE(view.schedule().isVisible());
    EXPECT_FALSE(view.footer().isVisible());
}

TEST(MorningDaySummaryView, RowPressPreparesAMeetingOnlyWithPreparationOn)
{
    struct Case {
        const char* name;
        bool preparation;
        const char* row;
        bool prepared;
    };
    // Preparing takes both a meeting and the setting; in the other two cases the press selects the
    // entry instead and requests no brief.
    const Case cases[] = {
        {"a meeting with preparation on", true, "review", true},
        {"a meeting with preparation off", false, "review", false},
        {"a context entry with preparation on", true, "lunch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case starts with no requests and no selection, so the counts
        // below belong to one click.
        SummaryModel fixture(SummaryModel::day(), c.preparation);
        MorningDaySummaryView view(MeetingPrepView::sources(*fixture.model));
        summaryShow(view);
        MorningDaySummaryRow* row = view.row(QString::fromLatin1(c.row));
        ASSERT_TRUE(row);
        summaryClick(*row);
        summaryTurns();
        if (c.prepared) {
            ASSERT_EQ(fixture.briefs().requests.size(), 1u);
            EXPECT_EQ(fixture.briefs().requests.front().event.id, QStringLiteral("review"));
            EXPECT_TRUE(fixture.model->selected().isEmpty());
        } else {
            EXPECT_TRUE(fixture.briefs().requests.empty());
            EXPECT_EQ(fixture.model->selected(), QStringList{QString::fromLatin1(c.row)});
        }
    }
}

TEST(MorningDaySummaryView, ALeaveClearsOnlyItsOwnRowAndReduceMotionSkipsTheEasing)
{
    SummaryModel fixture(SummaryModel::day());
    MorningDaySummaryView view(MeetingPrepView::sources(*fixture.model));
    summaryShow(view);
    MorningDaySummaryRow& review = *view.row(QStringLiteral("review"));
    MorningDaySummaryRow& lunch = *view.row(QStringLiteral("lunch"));
    EXPECT_DOUBLE_EQ(lunch.fillOpacity(), 0.06) << "a context entry has its own resting fill";
    EXPECT_DOUBLE_EQ(review.fillOpacity(), 0);

    summaryEnter(review);
    // No events have run since the enter, so the easing has begun but can't have finished.
    EXPECT_TRUE(review.animating()) << "the highlight eases in";
    // The pointer moves on: the next row's enter comes before this one's leave.
    summaryEnter(lunch);
    // If this leave cleared the highlight whatever it was, lunch would go dark under the pointer;
    // it may take effect only while review is still the hovered row.
    summaryLeave(review);
    EXPECT_EQ(view.hoveredEventID(), QStringLiteral("lunch"));
    EXPECT_TRUE(lunch.highlighted());
    EXPECT_FALSE(review.highlighted());
    summaryLeave(lunch);
    EXPECT_EQ(view.hoveredEventID(), std::nullopt);

    // The view was built before the hook is swapped, so it has to ask about reduce motion when a
    // row changes, not once in its constructor.
    fixture.model->windowHooks().reduceMotion = [] { return true; };
    summaryEnter(review);
    EXPECT_FALSE(review.animating());
    EXPECT_DOUBLE_EQ(review.fillOpacity(), 0.09);
    EXPECT_DOUBLE_EQ(review.borderOpacity(), 0.12);

    // A preview highlight wins over the pointer.
    MorningDaySummaryView preview(MeetingPrepView::sources(*fixture.model), nullptr, {.previewHoveredEventID = QStringLiteral("standup")});
    // Entering review would otherwise highlight it; the preview id keeps standup lit instead.
    summaryEnter(*preview.row(QStringLiteral("review")));
    EXPECT_EQ(preview.highlightedEventID(), QStringLiteral("standup"));
    EXPECT_TRUE(preview.row(QStringLiteral("standup"))->highlighted());
    EXPECT_FALSE(preview.row(QStringLiteral("review"))->highlighted());
}

TEST(MorningDaySummaryView, HeaderButtonsRefreshTheBriefAndCloseThePanel)
{
    SummaryModel fixture(SummaryModel::day());
    int dismissed = 0;
    // Closing goes through the window's hook, which just counts here.
    fixture.model->windowHooks().dismissPrep = [&] { ++dismissed; };
    MorningDaySummaryView view(MeetingPrepView::sources(*fixture.model));
    summaryShow(view);

    EXPECT_EQ(view.refreshButton().accessibleName(), QStringLiteral("Generate morning brief"));
    summaryClick(view.refreshButton());
    EXPECT_EQ(fixture.morning().manualRefreshes, 1);
    EXPECT_EQ(fixture.morning().automaticRefreshes, 0);

    // While the calendar is read the button gives way to the progress mark.
    fixture.model->calendarState().setIsRefreshing(true);
    summaryTurns();
    EXPECT_FALSE(view.refreshButton().isVisible());
    EXPECT_TRUE(view.progress().isVisible());
    fixture.model->calendarState().setIsRefreshing(false);
    summaryTurns();
    EXPECT_TRUE(view.refreshButton().isVisible());

    EXPECT_EQ(view.closeButton().accessibleName(), QStringLiteral("Close morning brief"));
    summaryClick(view.closeButton());
    EXPECT_EQ(dismissed, 1);
}

TEST(MorningDaySummaryView, WideLayoutShowsTheReadTimeAndTheIllustration)
{
    ASSERT_FALSE(MorningDaySummaryView::illustration().isNull()) << "the resource is installed beside the tests";
    struct Case {
        int width;
        bool wide;
    };
    // 519 and 520 sit on either side of the width at which the wide layout begins.
    for (const Case c : {Case{519, false}, Case{520, true}}) {
        SCOPED_TRACE(c.width);
        SummaryModel fixture(SummaryModel::day());
        // Set after the fixture's own read, so this time is the one shown: 300 seconds before
        // 08:00 is the 07:55 expected below.
        fixture.model->calendarState().setLastRead(SummaryModel::start - 300);
        MorningDaySummaryView view(MeetingPrepView::sources(*fixture.model));
        summaryShow(view, c.width);
        EXPECT_EQ(view.updatedLabel().isVisible(), c.wide);
        // The text is filled in even in the narrow layout, where the label is hidden.
        EXPECT_EQ(view.updatedLabel().text(), QStringLiteral("Updated 07:55"));
        EXPECT_EQ(view.illustrationView().isVisible(), c.wide);
        // The right margin of 132 keeps the greeting clear of the 120-wide illustration with 12 to
        // spare.
        EXPECT_EQ(view.greetingBlock().layout()->contentsMargins().right(), c.wide ? 132 : 0);
        if (c.wide) {
            EXPECT_EQ(view.illustrationView().width(), 120);
            // QRect::right() is left + width - 1, so this means flush with the block's right edge.
            EXPECT_EQ(view.illustrationView().geometry().right(), view.greetingBlock().width() - 1);
        }
    }

    // A fitted view lays out at its given width, whatever it was resized to.
    SummaryModel fixture(SummaryModel::day());
    MorningDaySummaryView fitted(MeetingPrepView::sources(*fixture.model), nullptr, {.fittingWidth = 520});
    // Neither shown nor resized, the view takes its width, and with it the wide layout, from
    // fittingWidth; it also goes without a scroll area.
    EXPECT_EQ(fitted.width(), 520);
    EXPECT_TRUE(fitted.wide());
    EXPECT_EQ(fitted.scrollArea(), nullptr);
}
