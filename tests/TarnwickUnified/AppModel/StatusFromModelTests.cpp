/*
 * Checks the status texts and the failed-save notice against a live model instead of hand-built
 * inputs. The first test loads two events through the calendar source, takes a snapshot of the
 * model and asks for texts from that snapshot. The second makes the store fail and then recover,
 * and follows the notice through the menu lines and the notifier.
 */
#include "Platform/DesktopNotifier.h"
#include "AppModel/SettingsNotices.h"
#include "AppModel/StatusTexts.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"
#include "AppModel/ModelLifecycle.h"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST_F(AppModelTest, StatusTextsReadTheModelAsItIsNow)
{
    Settings stored;
    stored.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make({.stored = stored});
    // The expected texts contain a clock time, so the zone is fixed to keep them independent of
    // the machine.
    model.systemTimeZoneChanged(QTimeZone::utc());
    m_source->permissionState = CalendarPermission::fullAccess;
    Event standup{.id = "standup", .calendarID = "work", .title = "Standup", .start = start - 600, .end = start + 1200,
        .attachments = std::vector<EventAttachment>{}};
    // The copy keeps the calendar ID, which ties the event to the calendar with the meeting role.
    Event review = standup;
    review.id = "review";
    review.title = "Review";
    review.start = start + 3600;
    review.end = start + 5400;
    m_source->result = {{CalendarInfo{.id = "work", .title = "Work"}}, {standup, review}};
    model.calendarConnection().refreshNow();

    const StatusInputs in = StatusInputs::read(model);
    EXPECT_EQ(in.now, start);
    EXPECT_EQ(in.eligibleEvents().size(), 2u);
    EXPECT_EQ(in.eligible, model.presentation().sharedEligibleEvents()); // shared, not copied each tick
    EXPECT_TRUE(in.hasMeetingCalendar);
    EXPECT_EQ(in.permission, CalendarPermission::fullAccess);
    EXPECT_EQ(StatusTexts::nowMenuTitle(in), "Now: Standup · 20m left");
    EXPECT_EQ(StatusTexts::nextMeetingMenuTitle(in), "Next: Review · 10:00 · 30m");
    EXPECT_EQ(StatusTexts::acceptedMeetingsLeftToday(in), 2);

    model.lifecycle().stop();
    // The inputs are read again because `in` was taken before the stop. The result is no count at
    // all, not zero.
    EXPECT_EQ(StatusTexts::acceptedMeetingsLeftToday(StatusInputs::read(model)), std::nullopt);
}

TEST_F(AppModelTest, AFailedSaveIsNoticedUntilASaveSucceeds)
{
    AppModel& model = make();
    MemoryDesktopNotifier notifier;
    SettingsNotices notices(notifier);
    notices.watch(model);
    EXPECT_TRUE(notices.menuLines().isEmpty());

    m_store->failure = SettingsSaveError{.kind = SettingsSaveError::Kind::storage, .detail = "Disk full."};
    // Flipping the flag makes the value differ from the stored one, so there is a real change to
    // save; the second flip does the same for the save that succeeds.
    model.modifySettings([](Settings& s) { s.onboardingSeen = !s.onboardingSeen; });
    ASSERT_EQ(notices.menuLines().size(), 1);
    EXPECT_EQ(notices.menuLines()[0], "Settings could not be saved: Disk full. Your changes stay in effect until you quit.");
    EXPECT_TRUE(notifier.shown.contains(SettingsNotices::saveFailureKey));

    m_store->failure.reset();
    model.modifySettings([](Settings& s) { s.onboardingSeen = !s.onboardingSeen; });
    EXPECT_TRUE(notices.menuLines().isEmpty());
    EXPECT_FALSE(notifier.shown.contains(SettingsNotices::saveFailureKey));
}
