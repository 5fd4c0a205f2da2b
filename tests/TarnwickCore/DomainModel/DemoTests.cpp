#include "DomainModel/Demo.h"
#include "DomainModel/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarnwick;
using tarnwick::testing::webLink;

namespace {

QByteArray oneScenario(const char* id, const char* extra = "")
{
    return QByteArray(R"({"id": ")") + id + R"(", "now": "2026-03-10T10:00:00Z", "events": [{"id": "a", "title": "A", "start": "2026-03-10T09:00:00Z", "end": "2026-03-10T10:00:00Z")" + extra + "}]}";
}

// A throwaway bundle with the two scenario files, either of which may be absent.
class FixtureBundle {
public:
    FixtureBundle(std::optional<QByteArray> scenario, std::optional<QByteArray> additional)
    {
        if (scenario)
            write("scenario.json", *scenario);
        if (additional)
            write("additional-scenarios.json", *additional);
    }
    ResourceBundle bundle() const { return ResourceBundle(m_dir.path()); }

private:
    void write(const QString& name, const QByteArray& data)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QTemporaryDir m_dir;
};

QStringList scenarioIDs(const std::vector<Scenario>& scenarios)
{
    QStringList ids;
    for (const auto& s : scenarios)
        ids << s.id;
    return ids;
}

FixtureEvent fixture(QString id, QString title, std::optional<QString> calendar = std::nullopt)
{
    return FixtureEvent{.id = id, .title = title, .start = "2026-03-10T09:00:00Z", .end = "2026-03-10T09:30:00Z", .calendarId = calendar};
}

Scenario scenarioWith(std::vector<FixtureEvent> events, QString now = "2026-03-10T08:00:00Z")
{
    return Scenario{.id = "day", .now = now, .events = std::move(events)};
}

} // namespace

TEST(Demo, LoadsBothFilesAndDiscardsABrokenFileWhole)
{
    const QByteArray main = QByteArray(R"({"scenarios": [)") + oneScenario("main-1") + "," + oneScenario("main-2") + "]}";
    const QByteArray more = QByteArray("[") + oneScenario("extra") + "]";
    const QByteArray badEnum = QByteArray(R"({"scenarios": [)") + oneScenario("ok") + "," + oneScenario("bad", R"(, "category": "Meeting")") + "]}";
    const QByteArray badAttendee = QByteArray("[") + oneScenario("x", R"(, "attendees": [{"id": "p"}])") + "]";
    struct Case {
        const char* name;
        std::optional<QByteArray> scenario, additional;
        QStringList expected;
    } cases[] = {
        {"neither file", std::nullopt, std::nullopt, {}},
        {"both, in file order", main, more, {"main-1", "main-2", "extra"}},
        {"main only", main, std::nullopt, {"main-1", "main-2"}},
        {"without the main file the second is not read", std::nullopt, more, {}},
        {"main not JSON", QByteArray("{not json"), more, {"extra"}},
        {"main lacks its wrapper", more, more, {"extra"}},
        {"one bad enumeration value drops its file", badEnum, more, {"extra"}},
        {"additional not an array", main, QByteArray(R"({"scenarios": []})"), {"main-1", "main-2"}},
        {"attendee without a name drops the additional file", main, badAttendee, {"main-1", "main-2"}},
        {"nulls read as absent", QByteArray(R"({"scenarios": [{"id": "n", "now": "x", "timezone": null, "expected": null, "events": [{"id": "e", "title": "E", "start": "s", "end": "e", "color": null}]}]})"), std::nullopt, {"n"}},
    };
    for (const auto& c : cases) {
        const FixtureBundle bundle(c.scenario, c.additional);
        EXPECT_EQ(scenarioIDs(Demo::loadScenarios(bundle.bundle())), c.expected) << c.name;
    }
    EXPECT_TRUE(Demo::loadScenarios(ResourceBundle(std::nullopt)).empty());
    EXPECT_TRUE(Demo::calendarsFor({}).empty());
}

TEST(Demo, CalendarsFollowTheDemoTableAndTheFirstEvent)
{
    auto coloured = fixture("o2", "Offsite dinner", QStringLiteral("offsite"));
    coloured.color = "112233";
    const std::vector<Scenario> scenarios{
        scenarioWith({fixture("w", "Plan"), fixture("c1", "Deep FOCUS block", QStringLiteral("context")),
            fixture("c2", "Lunch", QStringLiteral("context")), fixture("s", "Sync", QStringLiteral("shared"))}),
        scenarioWith({coloured, fixture("o3", "Offsite", QStringLiteral("offsite")), fixture("t", "x", QStringLiteral("team off-site"))}),
    };
    const auto calendars = Demo::calendarsFor(scenarios);
    ASSERT_EQ(calendars.size(), 5u);
    struct Row {
        QString id, title, color;
    } expected[] = {
        {"context", "Lunch & focus", "EAC453"}, // its first event is a focus event
        {"offsite", "Offsite", "112233"},
        {"shared", "Team calendar", "8E9CAB"},
        {"team off-site", "Team Off-site", "8E9CAB"},
        {"work", "Work", "3D96F5"},
    };
    for (std::size_t i = 0; i < calendars.size(); ++i) {
        EXPECT_EQ(calendars[i].id, expected[i].id);
        EXPECT_EQ(calendars[i].title, expected[i].title) << i;
        EXPECT_EQ(calendars[i].color, expected[i].color) << i;
        EXPECT_EQ(calendars[i].account, "Demo calendars");
        EXPECT_FALSE(calendars[i].isPrimary);
        EXPECT_FALSE(calendars[i].accountID);
    }

    const auto lunchFirst = Demo::calendarsFor({scenarioWith({fixture("c2", "Lunch", QStringLiteral("context")), fixture("c1", "Focus", QStringLiteral("context"))})});
    EXPECT_EQ(lunchFirst[0].color, "87CA82");
}

TEST(Demo, ParsesOnlyInternetDateTimes)
{
    struct Case {
        QString text;
        std::optional<double> unix;
    } cases[] = {
        {"2026-03-10T09:30:00Z", 1773135000},
        {"2026-03-10T10:30:00+01:00", 1773135000},
        {"2026-03-10T04:00:00-05:30", 1773135000},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2026-03-10T09:30:00", std::nullopt},
        {"2026-03-10T09:30:00.5Z", std::nullopt},
        {"2026-03-10 09:30:00Z", std::nullopt},
        {"2026-03-10T09:30Z", std::nullopt},
        {"2026-02-30T09:30:00Z", std::nullopt},
        {"2026-03-10T24:00:00Z", std::nullopt},
        {"2026-03-10T09:30:00+0100", std::nullopt},
        {"2026-03-10T09:30:00Z\n", std::nullopt}, // the zone must end the text
        {"2026-03-10T10:30:00+01:00\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Demo::date(c.text);
        ASSERT_EQ(parsed.has_value(), c.unix.has_value()) << c.text.toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->unixSeconds(), *c.unix) << c.text.toStdString();
        }
    }
}

TEST(Demo, BuildsEventsWithTheFixtureDefaults)
{
    auto focus = fixture("f", "Team focus hour", QStringLiteral("context"));
    auto lunch = fixture("l", "Lunch", QStringLiteral("context"));
    auto shared = fixture("s", "Sync", QStringLiteral("shared"));
    auto cancelled = fixture("c", "Call");
    cancelled.status = "cancelled";
    auto capitalCancelled = fixture("C", "Call");
    capitalCancelled.status = "Cancelled";
    auto badStart = fixture("bad", "Broken");
    badStart.start = "tomorrow";
    auto rich = fixture("r", "Review", QStringLiteral("offsite"));
    rich.conferenceURLs = QStringList{"https://Meet.Google.com/abc-defg-hij", "not a url", "", "https://example.zoom.us/j/1"};
    rich.attendeeNames = QStringList{"Ana", "Sam", "Lee"};
    rich.attachments = std::vector<EventAttachment>{{.id = "a", .title = "Deck", .url = webLink("https://files.example.com/d.pdf")}};
    rich.calendarURL = webLink("https://calendar.example.com/e/1");
    rich.category = Category::context;
    rich.attendance = Attendance::pending;
    rich.availability = Availability::free;
    rich.isAllDay = true;
    rich.demoJoinable = true;
    rich.location = "Hall";
    rich.detail = "Agenda";
    rich.dialIn = QStringList{"+44 20 7946 0000"};
    auto named = fixture("n", "Named");
    named.attendees = QList<Attendee>{{.id = "real", .name = "Real"}};
    named.attendeeNames = QStringList{"Ignored"};

    const auto scenario = scenarioWith({fixture("w", "Plan"), focus, lunch, shared, cancelled, capitalCancelled, badStart, rich, named});
    const auto events = Demo::events(scenario, Instant{}, false);
    ASSERT_EQ(events.size(), 8u) << "the unparsable event is dropped";

    const auto start = *Demo::date("2026-03-10T09:00:00Z");
    EXPECT_EQ(events[0], (Event{.id = "day:w", .calendarID = "work", .title = "Plan", .start = start, .end = start + 1800,
                             .color = "3D96F5", .location = "Synthetic example", .attachments = std::vector<EventAttachment>{}}));
    EXPECT_EQ(events[1].color, "EAC453");
    EXPECT_EQ(events[2].color, "87CA82");
    EXPECT_EQ(events[3].color, "8E9CAB");
    EXPECT_TRUE(events[4].cancelled);
    EXPECT_FALSE(events[5].cancelled);

    const Event& r = events[6];
    EXPECT_EQ(r.id, "day:r");
    EXPECT_EQ(r.color, "8E9CAB");
    EXPECT_EQ(r.links, (std::vector<WebLink>{webLink("https://Meet.Google.com/abc-defg-hij"), webLink("https://example.zoom.us/j/1")}));
    EXPECT_TRUE(r.otherLinks.empty());
    ASSERT_TRUE(r.attendees);
    EXPECT_EQ(*r.attendees, (QList<Attendee>{{.id = "synthetic-0", .name = "Ana"}, {.id = "synthetic-1", .name = "Sam"}, {.id = "synthetic-2", .name = "Lee"}}));
    EXPECT_EQ(r.attachments->size(), 1u);
    EXPECT_EQ(r.calendarURL, webLink("https://calendar.example.com/e/1"));
    EXPECT_EQ(r.category, Category::context);
    EXPECT_EQ(r.attendance, Attendance::pending);
    EXPECT_EQ(r.availability, Availability::free);
    EXPECT_TRUE(r.allDay);
    EXPECT_TRUE(r.demoJoinable);
    EXPECT_EQ(r.location, "Hall");
    EXPECT_EQ(r.detail, "Agenda");
    EXPECT_EQ(r.dialIn, QStringList{"+44 20 7946 0000"});
    EXPECT_FALSE(r.hasExplicitEventColor);

    EXPECT_EQ(*events[7].attendees, (QList<Attendee>{{.id = "real", .name = "Real"}}));
}

TEST(Demo, ShiftsEventsSoTheScenarioNowMeetsTheClock)
{
    const auto scenario = scenarioWith({fixture("w", "Plan")}, "2026-03-10T08:00:00Z");
    const auto written = *Demo::date("2026-03-10T09:00:00Z");
    const Instant clock = *Demo::date("2026-03-10T09:00:00Z"); // one hour after the scenario's now

    EXPECT_EQ(Demo::events(scenario, clock, true)[0].start, written + 3600);
    EXPECT_EQ(Demo::events(scenario, clock, true)[0].end, written + 5400);
    EXPECT_EQ(Demo::events(scenario, clock, false)[0].start, written);

    const Instant earlier = *Demo::date("2026-03-09T08:00:00Z");
    EXPECT_EQ(Demo::events(scenario, earlier, true)[0].start, written - 86400);

    // An unreadable scenario now means no shift at all.
    EXPECT_EQ(Demo::events(scenarioWith({fixture("w", "Plan")}, "soon"), clock, true)[0].start, written);
}

TEST(Demo, ScenarioJsonRoundTripsAndLeavesAbsentFieldsOut)
{
    auto event = fixture("e", "Event", QStringLiteral("people"));
    event.attendeeNames = QStringList{"Ana"};
    const Scenario scenario{.id = "s", .now = "2026-03-10T08:00:00Z", .timezone = QStringLiteral("Europe/London"),
        .events = {event}, .expected = Scenario::Expected{.currentMeetingIds = {"s:e"}, .nextMeetingIds = {}}};
    const auto text = json::encode(scenario);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"id":"s","now":"2026-03-10T08:00:00Z","timezone":"Europe/London","events":[{"id":"e","title":"Event","start":"2026-03-10T09:00:00Z","end":"2026-03-10T09:30:00Z","calendarId":"people","attendeeNames":["Ana"]}],"expected":{"currentMeetingIds":["s:e"],"nextMeetingIds":[]}})");
    EXPECT_EQ(json::decode<Scenario>(*text).value(), scenario);
}

TEST(Demo, ShippedScenariosAreConsistent)
{
    const auto& scenarios = Demo::scenarios();
    ASSERT_GE(scenarios.size(), 5u) << "both bundle files load";
    std::set<QString> ids;
    for (const auto& scenario : scenarios) {
        EXPECT_TRUE(ids.insert(scenario.id).second) << "duplicate scenario " << scenario.id.toStdString();
        EXPECT_TRUE(Demo::date(scenario.now)) << scenario.id.toStdString();
        ASSERT_TRUE(scenario.timezone);
        EXPECT_TRUE(QTimeZone(scenario.timezone->toUtf8()).isValid()) << scenario.id.toStdString();

        const auto events = Demo::events(scenario, Instant{}, false);
        EXPECT_EQ(events.size(), scenario.events.size()) << "every fixture date parses in " << scenario.id.toStdString();
        std::set<QString> eventIDs;
        for (const auto& event : events) {
            EXPECT_TRUE(eventIDs.insert(event.id).second) << event.id.toStdString();
            EXPECT_LE(event.start, event.end) << event.id.toStdString();
        }
        ASSERT_TRUE(scenario.expected);
        for (const auto* list : {&scenario.expected->currentMeetingIds, &scenario.expected->nextMeetingIds})
            for (const auto& id : *list)
                EXPECT_TRUE(eventIDs.contains(id)) << id.toStdString();
    }
    const auto& calendars = Demo::calendars();
    ASSERT_FALSE(calendars.empty());
    EXPECT_EQ(calendars.back().id, "work");
}

TEST(Settings, VerificationFixtureChangesOnlyItsFields)
{
    const Settings defaults;
    const Settings& fixture = Settings::verificationFixture();
    QStringList changed;
    Settings::forEachField([&](const char* key, auto member) {
        if (!(fixture.*member == defaults.*member))
            changed << key;
    });
    // fitDockHeight is set too, but already on by default.
    EXPECT_EQ(changed, QStringList({"meetingCostEnabled", "meetingTypeColorAI", "horizon", "showFooter", "cameraPopover",
                           "width", "eventBlockHeight", "eventCornerRadius", "eventGradient", "eventShowContext",
                           "timelineContextUseAI", "eventIllustrationAI", "resizeSetupCompleted"}));
    EXPECT_EQ(fixture.horizon, 180);
    EXPECT_EQ(fixture.width, 430.0);
    EXPECT_EQ(fixture.eventGradient, 0.09);
    EXPECT_TRUE(fixture.fitDockHeight);
}
