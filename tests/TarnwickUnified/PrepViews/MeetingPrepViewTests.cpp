/*
 * Checks how the whole preparation panel follows the model: which content it shows, what its
 * toolbar does, its docked form and how often it redraws. PrepViewModel supplies a model with one
 * calendar meeting and controlled surroundings. The tests never refresh the view themselves; they
 * change the model, let prepViewTurns() deliver the queued events and read the view. A button
 * click is checked at once, without those turns.
 */
#include "PrepViews/MeetingPrepView.h"

#include "AppModel/AppModel.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/ModelCollaborators.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "BriefViews/BriefReadingView.h"
#include "PrepViews/MorningBriefView.h"
#include "PrepViews/PrepDockedView.h"
#include "PrepViews/PrepDocumentLayout.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A model with its own brief feature over one read meeting, in UTC.
struct PrepViewModel {
    // The same event goes into the calendar source and is later passed to setPrepEvent(), so its
    // id and binding match what the model has read.
    Event meeting = TimelineModel::meeting(QStringLiteral("review"), QStringLiteral("Design review"), 30, 90);
    std::unique_ptr<AppModel> model;

    PrepViewModel()
    {
        Settings settings;
        // The role is keyed by calendar id, so it has to be the id given to the calendar below;
        // otherwise it would apply to no calendar.
        settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
        auto source = std::make_unique<tarnwick::testing::FixedCalendarSource>();
        source->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")}}, {meeting}};
        // The source is handed over here, so its result must be filled in before. Clock,
        // scheduler, random numbers and screen scale are all replaced, which keeps the outcome
        // independent of the machine.
        model = std::make_unique<AppModel>(std::move(source),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<tarnwick::testing::FixedClock>(TimelineModel::start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .checkRun = true,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; }});
        model->systemTimeZoneChanged(QTimeZone::utc());
        // Reads the calendar before any test body runs, and after the time zone has been set.
        model->calendarConnection().refreshNow();
    }
};

void prepViewTurns()
{
    // Handling one event may queue another, so a single pass could stop halfway. A fixed number of
    // rounds also ends when something keeps posting events.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

} // namespace

TEST(MeetingPrepView, ShowsTheToolbarOverTheLiveDocumentOfThePrepEvent)
{
    PrepViewModel fixture;
    AppModel& model = *fixture.model;
    MeetingPrepView view(model);
    EXPECT_EQ(view.document(), nullptr) << "no meeting yet";
    EXPECT_EQ(view.content(), MeetingPrepView::Content::local);
    EXPECT_NE(view.localLayout(), nullptr);
    EXPECT_TRUE(view.toolbar().isHidden()) << "the local layout has its own header";

    // An event alone, without any preparation, is enough to leave the local layout for the
    // document and bring back the toolbar.
    model.preparationState().setPrepEvent(fixture.meeting);
    prepViewTurns();
    EXPECT_EQ(view.toolbar().state().title, QStringLiteral("Design review"));
    EXPECT_EQ(view.toolbar().minimizeButton()->accessibleName(), QStringLiteral("Minimise meeting prep"));
    EXPECT_EQ(view.toolbar().closeButton()->accessibleName(), QStringLiteral("Close meeting prep"));
    ASSERT_NE(view.document(), nullptr);
    const MeetingBriefReaderDocument& shown = view.document()->document();
    EXPECT_EQ(shown.occurrenceID, fixture.meeting.id);
    EXPECT_EQ(shown.scopeID, model.bindings().preparationBinding(fixture.meeting));
    EXPECT_EQ(shown.title, QStringLiteral("Design review"));
    EXPECT_EQ(shown.metadata,
        MeetingBriefReaderDocument::metadataLine(fixture.meeting.start, fixture.meeting.end, QTimeZone::utc(), QLocale()));
    // No brief exists, so there are no sections, yet the status is ready and not loading: nothing
    // is running.
    EXPECT_TRUE(shown.sections.empty());
    EXPECT_EQ(shown.status.kind(), MeetingBriefReaderDocument::Status::Kind::ready);

    model.preparationState().setPrepBusy(true);
    prepViewTurns();
    EXPECT_EQ(view.document()->document().status.kind(), MeetingBriefReaderDocument::Status::Kind::loading)
        << "while preparation runs";
}

TEST(MeetingPrepView, MinimiseDocksThePanelAndCloseClosesIt)
{
    PrepViewModel fixture;
    AppModel& model = *fixture.model;
    model.preparationState().setPrepEvent(fixture.meeting);
    int closed = 0;
    // Stands in for the window that would close the panel. The count of 1 at the end shows that
    // minimising did not call it.
    model.windowHooks().dismissPrep = [&] { ++closed; };
    MeetingPrepView view(model);

    view.toolbar().minimizeButton()->click();
    EXPECT_TRUE(model.preparationState().presentation().docked());
    // Docking also pins the meeting, so the docked panel keeps its subject. The check comes first
    // because the next line dereferences the value.
    ASSERT_TRUE(model.preparationState().pinnedPrepIdentity());
    EXPECT_EQ(model.preparationState().pinnedPrepIdentity()->occurrenceID, fixture.meeting.id);

    view.toolbar().closeButton()->click();
    EXPECT_FALSE(model.preparationState().presentation().docked());
    EXPECT_EQ(closed, 1);
}

TEST(MeetingPrepView, ShowsTheMorningBriefFirstThenTheReadingPanelThenTheDocument)
{
    PrepViewModel fixture;
    AppModel& model = *fixture.model;
    model.preparationState().setPrepEvent(fixture.meeting);
    model.preparationState().setBriefPanelVisible(true);
    // All three candidates are available at once, so the order of precedence decides. The test
    // then removes the leading one each time to uncover the next.
    model.morning().setPanelOpen(true);
    MeetingPrepView view(model);
    EXPECT_EQ(view.content(), MeetingPrepView::Content::morning);
    // The day itself until a brief is published.
    ASSERT_NE(view.morningView(), nullptr);
    EXPECT_FALSE(view.morningView()->showsContent());
    model.morning().setContent(MorningContentSnapshot::placeholder(model.currentDate()));
    EXPECT_TRUE(view.morningView()->showsContent());
    EXPECT_EQ(view.surfaceRadius(), 17);
    EXPECT_TRUE(view.toolbar().isHidden());

    model.morning().setPanelOpen(false);
    prepViewTurns();
    EXPECT_EQ(view.content(), MeetingPrepView::Content::reading);
    EXPECT_NE(view.readingView(), nullptr);
    EXPECT_EQ(view.surfaceRadius(), 16);

    model.preparationState().setBriefPanelVisible(false);
    prepViewTurns();
    EXPECT_EQ(view.content(), MeetingPrepView::Content::document);
    // The reading view is gone once its content is not chosen, so callers have to expect null from
    // the accessor.
    EXPECT_EQ(view.readingView(), nullptr);
    EXPECT_NE(view.documentLayout(), nullptr);
    EXPECT_FALSE(view.toolbar().isHidden());
}

TEST(MeetingPrepView, DockedItShowsTheRailInPlaceOfTheSurface)
{
    PrepViewModel fixture;
    AppModel& model = *fixture.model;
    model.preparationState().setPrepEvent(fixture.meeting);
    MeetingPrepView view(model);
    view.resize(8, 32);
    model.preparationState().setPresentationDocked(true);
    prepViewTurns();
    EXPECT_EQ(view.form(), MeetingPrepView::Form::docked);
    EXPECT_FALSE(view.dockedView().isHidden());
    // The layout may not exist or may exist but be hidden, and either passes. isVisibleTo() is
    // needed because the view itself is never shown.
    EXPECT_EQ(view.documentLayout() ? view.documentLayout()->isVisibleTo(&view) : false, false);
}

TEST(MeetingPrepView, TheClockRedrawsNothingUntilTheShownMinuteChanges)
{
    PrepViewModel fixture;
    AppModel& model = *fixture.model;
    model.preparationState().setPrepEvent(fixture.meeting);
    // Rounds down to a whole minute, for example 125 seconds to 120. Starting from any other
    // point, the steps below could cross into the next minute.
    const Instant minute{std::floor(model.currentDate().secondsSinceReferenceDate / 60) * 60};
    model.setPresentationDate(minute);
    MeetingPrepView view(model);
    // Building the view may draw it too, so only the difference from this count matters.
    const int redraws = view.redraws();
    // Runs through 1, 8, 15 and so on up to 57, which is nine clock changes inside one minute.
    for (int second = 1; second < 60; second += 7) {
        model.setPresentationDate(minute + double(second));
        prepViewTurns();
    }
    EXPECT_EQ(view.redraws(), redraws) << "nothing shown changes within the minute";
    model.setPresentationDate(minute + 60);
    prepViewTurns();
    EXPECT_EQ(view.redraws(), redraws + 1) << "the relative times move on";
    // The clock stays put here, so the second redraw comes from the message alone.
    model.preparationState().setPrepMessage(QStringLiteral("Prep copied"));
    prepViewTurns();
    EXPECT_EQ(view.redraws(), redraws + 2);
}
