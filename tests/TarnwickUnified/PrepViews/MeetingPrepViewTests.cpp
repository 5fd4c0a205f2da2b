#include "PrepViews/MeetingPrepView.h"

#include "AppModel/AppModel.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A model with its own brief feature over one read meeting, in UTC.
struct PrepViewModel {
    Event meeting = TimelineModel::meeting(QStringLiteral("review"), QStringLiteral("Design review"), 30, 90);
    std::unique_ptr<AppModel> model;

    PrepViewModel()
    {
        Settings settings;
        settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
        auto source = std::make_unique<tarnwick::testing::FixedCalendarSource>();
        source->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")}}, {meeting}};
        model = std::make_unique<AppModel>(std::move(source),
            AppModel::Collaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<tarnwick::testing::FixedClock>(TimelineModel::start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .checkRun = true,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; }});
        model->systemTimeZoneChanged(QTimeZone::utc());
        model->refreshNow();
    }
};

void prepViewTurns()
{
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
    EXPECT_EQ(view.toolbar().state().title, QStringLiteral("Meeting prep"));

    model.setPrepEvent(fixture.meeting);
    prepViewTurns();
    EXPECT_EQ(view.toolbar().state().title, QStringLiteral("Design review"));
    EXPECT_EQ(view.toolbar().minimizeButton()->accessibleName(), QStringLiteral("Minimise meeting prep"));
    EXPECT_EQ(view.toolbar().closeButton()->accessibleName(), QStringLiteral("Close meeting prep"));
    ASSERT_NE(view.document(), nullptr);
    const MeetingBriefReaderDocument& shown = view.document()->document();
    EXPECT_EQ(shown.occurrenceID, fixture.meeting.id);
    EXPECT_EQ(shown.scopeID, model.preparationBinding(fixture.meeting));
    EXPECT_EQ(shown.title, QStringLiteral("Design review"));
    EXPECT_EQ(shown.metadata,
        MeetingBriefReaderDocument::metadataLine(fixture.meeting.start, fixture.meeting.end, QTimeZone::utc(), QLocale()));
    EXPECT_TRUE(shown.sections.empty());
    EXPECT_EQ(shown.status.kind(), MeetingBriefReaderDocument::Status::Kind::ready);

    model.setPrepBusy(true);
    prepViewTurns();
    EXPECT_EQ(view.document()->document().status.kind(), MeetingBriefReaderDocument::Status::Kind::loading)
        << "while preparation runs";
}

TEST(MeetingPrepView, MinimiseDocksThePanelAndCloseClosesIt)
{
    PrepViewModel fixture;
    AppModel& model = *fixture.model;
    model.setPrepEvent(fixture.meeting);
    int closed = 0;
    model.dismissPrep = [&] { ++closed; };
    MeetingPrepView view(model);

    view.toolbar().minimizeButton()->click();
    EXPECT_TRUE(model.prepPanelDocked());
    ASSERT_TRUE(model.pinnedPrepIdentity());
    EXPECT_EQ(model.pinnedPrepIdentity()->occurrenceID, fixture.meeting.id);

    view.toolbar().closeButton()->click();
    EXPECT_FALSE(model.prepPanelDocked());
    EXPECT_EQ(closed, 1);
}
