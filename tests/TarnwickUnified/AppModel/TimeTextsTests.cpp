/*
 * Checks how instants become time texts for a zone and a locale, and how the application model
 * reacts to a new system zone and to a previewed day. Instants are resolved from a wall-clock time
 * in a named zone, so the expected texts do not depend on the machine's own zone.
 */
#include "AppModel/TimeTexts.h"
#include "AppModel/DaySchedules.h"
#include "Support/LocalTime.h"

#include "AppModelFixture.h"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(TimeTexts, DatedTextsFollowTheLocalesOwnPattern)
{
    const QTimeZone berlin("Europe/Berlin");
    // 10 March is before Berlin's summer time, so 07:05 there is UTC+1, or 06:05 UTC; Tokyo, at
    // UTC+9, shows the same instant as 15:05.
    const Instant instant = LocalTime::resolve(QDate(2025, 3, 10), 7, 5, 0, berlin);
    const QString german = TimeTexts(berlin, QLocale(QLocale::German, QLocale::Germany)).text(instant, true);
    const QString american = TimeTexts(berlin, QLocale(QLocale::English, QLocale::UnitedStates)).text(instant, true);
    EXPECT_TRUE(german.contains("10. M")) << german.toStdString(); // day before month, with its period
    EXPECT_TRUE(american.contains("Mar 10")) << american.toStdString(); // month before day
    for (const QString& text : {german, american})
        EXPECT_TRUE(text.endsWith("07:05")) << text.toStdString();
    EXPECT_EQ(TimeTexts(berlin).text(instant, false), "07:05");
    EXPECT_EQ(TimeTexts(QTimeZone("Asia/Tokyo")).text(instant, false), "15:05");
}

TEST_F(AppModelTest, TheZoneChangesOnlyWhenTheSystemSaysSo)
{
    AppModel& model = make();
    const QTimeZone before = model.timeZone();
    const QTimeZone tokyo("Asia/Tokyo");
    // The new zone has to differ from the one the model starts in, so a machine already set to
    // Tokyo uses Berlin instead.
    const QTimeZone other = before == tokyo ? QTimeZone("Europe/Berlin") : tokyo;
    const Instant instant = LocalTime::resolve(QDate(2025, 3, 10), 7, 5, 0, other);

    // Asked once in the old zone: what was made there is not given again.
    EXPECT_NE(model.timeText(instant, false), "07:05");
    EXPECT_FALSE(model.timeText(instant, true).endsWith("07:05"));
    const qint64 revision = model.calendarState().renderRevision();
    model.systemTimeZoneChanged(other);
    EXPECT_EQ(model.timeZone(), other);
    EXPECT_EQ(model.timeText(instant, false), "07:05");
    EXPECT_TRUE(model.timeText(instant, true).endsWith("07:05"));
    EXPECT_GT(model.calendarState().renderRevision(), revision);
}

TEST_F(AppModelTest, APreviewedDayShowsItsSummary)
{
    Settings stored;
    stored.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make({.stored = stored});
    model.systemTimeZoneChanged(QTimeZone("Europe/Berlin"));
    const QTimeZone zone = model.timeZone();
    const auto at = [&](int day, int hour) { return LocalTime::resolve(QDate(2025, 3, day), hour, 0, 0, zone); };
    // From here on this lambda hides the fixture's make, so the model has to be created before it.
    const auto make = [](QString id, Instant from, Instant to, bool allDay = false) {
        return Event{.id = id, .calendarID = "work", .title = id, .start = from, .end = to, .allDay = allDay,
            .attachments = std::vector<EventAttachment>{}};
    };
    // Handed over with the later meeting first, so the expected order below cannot come from the
    // input order; "today" lies on the 10th and must drop out of the preview.
    model.setEvents({make("today", at(10, 10), at(10, 11)), make("late", at(12, 15), at(12, 16)),
        make("early", at(12, 9), at(12, 10)), make("offsite", at(12, 0), at(13, 0), true)});

    EXPECT_EQ(model.daySchedules().previewDaySummary(), std::nullopt);
    model.setPreviewDay(at(12, 0));
    QStringList shown;
    for (const Event& event : model.presentation().timelineEvents())
        shown << event.id;
    EXPECT_EQ(shown, (QStringList{"early", "late", "offsite"})) << "timed events, then the blockers";
}
