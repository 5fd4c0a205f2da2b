#include "DomainModel/EventPresentation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const std::vector<CalendarInfo> calendars{
    {.id = "work", .title = "Work", .color = "AA0000"},
    {.id = "ctx", .title = "Context", .color = "00AA00"},
};

Event meetingIn(QString calendarID = "work", QString title = "Sync")
{
    return Event{.id = "e", .calendarID = calendarID, .title = title, .start = Instant{1000}, .end = Instant{2000},
        .color = "111111",
        .attendees = QList<Attendee>{{.id = "1", .name = "List", .email = "  Team@Example.COM"},
            {.id = "2", .name = "Ann", .email = "ann@example.com"}, {.id = "3", .name = "No address"}}};
}

} // namespace

TEST(EventPresentation, SettingsRewriteTheShownEvent)
{
    struct Case {
        const char* name;
        std::function<void(Settings&)> settings;
        Event event;
        QString color;
        Category category;
    } cases[] = {
        {"untouched by default", [](Settings&) {}, meetingIn(), "111111", Category::meeting},
        {"context calendar", [](Settings& s) { s.roles = {{"ctx", CalendarRole::context}}; }, meetingIn("ctx"), "111111",
            Category::context},
        {"meeting calendar", [](Settings& s) { s.roles = {{"work", CalendarRole::meeting}}; }, meetingIn(), "111111",
            Category::meeting},
        {"calendar colour without event colours", [](Settings& s) { s.useEventColors = false; }, meetingIn(), "AA0000",
            Category::meeting},
        {"unknown calendar keeps its colour", [](Settings& s) { s.useEventColors = false; }, meetingIn("gone"), "111111",
            Category::meeting},
        {"override wins", [](Settings& s) { s.colorOverrides = {{"work", "0000FF"}}; }, meetingIn(), "0000FF",
            Category::meeting},
        {"override over calendar colour",
            [](Settings& s) { s.useEventColors = false; s.colorOverrides = {{"work", "0000FF"}}; }, meetingIn(), "0000FF",
            Category::meeting},
        {"empty override ignored",
            [](Settings& s) { s.useEventColors = false; s.colorOverrides = {{"work", ""}}; }, meetingIn(), "AA0000",
            Category::meeting},
        {"refined Google colours keep overrides out",
            [](Settings& s) { s.calendarSource = "google"; s.colorOverrides = {{"work", "0000FF"}}; }, meetingIn(), "111111",
            Category::meeting},
        {"Google without event colours takes overrides",
            [](Settings& s) { s.calendarSource = "google"; s.useEventColors = false; s.colorOverrides = {{"work", "0000FF"}}; },
            meetingIn(), "0000FF", Category::meeting},
        {"keyword in any case", [](Settings& s) { s.rulesEnabled = true; s.contextRules = "lunch"; },
            meetingIn("work", "Team LUNCH"), "111111", Category::context},
        {"keyword with blanks and tabs around it, after empty lines",
            [](Settings& s) { s.rulesEnabled = true; s.contextRules = "\n \t\n\t focus \t\n"; },
            meetingIn("work", "Focus time"), "111111", Category::context},
        {"blank rules match nothing", [](Settings& s) { s.rulesEnabled = true; s.contextRules = "  \n\t"; },
            meetingIn("work", "Sync"), "111111", Category::meeting},
        {"rules off", [](Settings& s) { s.rulesEnabled = false; s.contextRules = "Sync"; }, meetingIn(), "111111",
            Category::meeting},
    };
    for (const auto& c : cases) {
        Settings settings;
        c.settings(settings);
        const Event result = EventPresentation::apply(c.event, settings, calendars);
        EXPECT_EQ(result.color, c.color) << c.name;
        EXPECT_EQ(result.category, c.category) << c.name;
        EXPECT_EQ(result.title, c.event.title) << c.name;
    }
}

TEST(EventPresentation, ConfirmedMailingListsBecomeGroups)
{
    Settings settings;
    EXPECT_EQ(EventPresentation::apply(meetingIn(), settings, calendars), meetingIn());

    settings.confirmedMailingListEmails = {"team@example.com \n", "nobody@example.com"};
    const Event result = EventPresentation::apply(meetingIn(), settings, calendars);
    ASSERT_EQ(result.attendees->size(), 3u);
    EXPECT_EQ((*result.attendees)[0].isGroup, true);
    EXPECT_EQ((*result.attendees)[1].isGroup, std::nullopt);
    EXPECT_EQ((*result.attendees)[2].isGroup, std::nullopt);

    Event without = meetingIn();
    without.attendees.reset();
    EXPECT_EQ(EventPresentation::apply(without, settings, calendars), without);
}

TEST(EventPresentation, PresenterFindsEachCalendarOnce)
{
    Settings settings;
    settings.roles = {{"work", CalendarRole::meeting}, {"ctx", CalendarRole::context}};
    settings.useEventColors = false;
    settings.colorOverrides = {{"ctx", "0000FF"}, {"override-only", "00FFFF"}};
    // A second calendar under an id already listed does not change its colour.
    std::vector<CalendarInfo> listed = calendars;
    listed.push_back({.id = "work", .title = "Work again", .color = "BBBBBB"});
    const EventPresentation::Presenter presenter(settings, listed);

    EXPECT_EQ(presenter.calendar("work").role, CalendarRole::meeting);
    EXPECT_EQ(presenter.calendar("gone").role, std::nullopt);
    for (const QString id : {"work", "ctx", "override-only", "gone"}) {
        Event shown = meetingIn(id);
        presenter.applyTo(shown);
        EXPECT_EQ(shown, EventPresentation::apply(meetingIn(id), settings, calendars)) << id.toStdString();
    }
    Event work = meetingIn("work");
    presenter.applyTo(work);
    EXPECT_EQ(work.color, "AA0000");
}
