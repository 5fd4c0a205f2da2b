#include "TestSupport/EdsTestCalendars.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/HeldRelay.h"
#include "TestSupport/LoopbackCalDavServer.h"
#include "TestSupport/Skips.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// Calendars that reach the desktop store from a CalDAV server, as online
// accounts add them: a real Radicale on a loopback port of the test's own,
// and a CalDAV source for one of its collections in the store of the
// private session that scripts/with-session.sh starts. The store's CalDAV
// backend fetches the server's objects itself; the program reads them as it
// reads any other calendar.

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::ChangeCounter;

#define REQUIRE_SESSION()                                                                            \
    if (!qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER"))                                         \
    PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh"

// The address the server's account knows the user by. No mail identity of
// the store has it: the reader learns it from the calendar alone.
const QString userAddress = QStringLiteral("ada.caldav@example.net");

Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

QByteArray vcalendar(const QByteArray& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Pellmoor tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// A CalDAV calendar of the session's store for a collection of `server`,
// described as a CalDAV account made by hand or by online accounts is, with
// its password in the session's keyring under the source's identifier,
// where the store's registry finds it when the backend asks to sign in.
// Removed with its password afterwards.
class ServerCalendar {
public:
    // `emailAddress`: the address the account's settings give for the user;
    // none: the sign-in name alone.
    ServerCalendar(const QString& uid, const testing::LoopbackCalDavServer& server, const QString& collection,
        const std::optional<QString>& emailAddress, std::optional<quint16> port = std::nullopt)
        : uid(uid)
        , m_source(uid, [&server, &collection, &emailAddress, port](ESource* source) {
            e_source_set_parent(source, "caldav-stub");
            e_source_set_display_name(source, "Team");
            auto* calendar = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
            e_source_backend_set_backend_name(E_SOURCE_BACKEND(calendar), "caldav");
            e_source_selectable_set_color(E_SOURCE_SELECTABLE(calendar), "#62a0ea");
            auto* authentication = E_SOURCE_AUTHENTICATION(e_source_get_extension(source, E_SOURCE_EXTENSION_AUTHENTICATION));
            e_source_authentication_set_host(authentication, "127.0.0.1");
            e_source_authentication_set_port(authentication, port.value_or(server.port()));
            e_source_authentication_set_user(authentication, server.login().toUtf8().constData());
            e_source_authentication_set_method(authentication, "plain/password");
            e_source_authentication_set_remember_password(authentication, TRUE);
            auto* security = E_SOURCE_SECURITY(e_source_get_extension(source, E_SOURCE_EXTENSION_SECURITY));
            e_source_security_set_method(security, "none");
            auto* webdav = E_SOURCE_WEBDAV(e_source_get_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND));
            e_source_webdav_set_resource_path(webdav, server.calendarPath(collection).toUtf8().constData());
            if (emailAddress)
                e_source_webdav_set_email_address(webdav, emailAddress->toUtf8().constData());
            // Stored before the source exists: the backend asks for it as soon as
            // a reader opens the calendar, and nothing answers a second ask in a
            // session without a password prompt.
            eds::ErrorSlot error;
            if (!e_source_store_password_sync(source, server.password().toUtf8().constData(), TRUE, nullptr, error.out()))
                throw std::runtime_error("the keyring took no password: " + error.message().toStdString());
        })
    {
    }
    // The source itself goes after this, with the registry source.
    ~ServerCalendar() { e_source_delete_password_sync(m_source.source(), nullptr, nullptr); }
    ServerCalendar(const ServerCalendar&) = delete;
    ServerCalendar& operator=(const ServerCalendar&) = delete;

    const QString uid;

private:
    testing::RegistrySource m_source;
};

const Event* findEvent(const std::vector<Event>& events, const QString& title)
{
    const auto found = std::find_if(events.begin(), events.end(), [&](const Event& event) { return event.title == title; });
    return found == events.end() ? nullptr : &*found;
}

class EventKitProviderServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_SESSION();
        if (!testing::LoopbackCalDavServer::installed())
            PELLMOOR_SKIP() << "needs Radicale; scripts/install-deps.sh installs radicale";
    }

    // A server of its own whose user signs in as `login`, with an empty
    // calendar collection "work".
    void startServer(const QString& login = QStringLiteral("ada"))
    {
        calendar.reset();
        server.emplace(login);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        ASSERT_EQ(server->makeCalendar(QStringLiteral("work")), 201);
    }

    // Puts the objects on the server, as another client of it would; first
    // of all, as an account's calendar has them before the store first
    // fetches it.
    void serve(const QByteArray& resource, const QByteArray& events)
    {
        const int status = server->put(QStringLiteral("work"), QString::fromLatin1(resource), vcalendar(events));
        ASSERT_TRUE(status == 201 || status == 204) << status; // made, or replaced
    }

    void addCalendar(const std::optional<QString>& emailAddress = userAddress, const QString& name = QStringLiteral("work"))
    {
        const QString uid = QStringLiteral("pellmoor-caldav-%1-%2-%3")
                                .arg(QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()), name)
                                .arg(QCoreApplication::applicationPid())
                                .toLower();
        calendar.emplace(uid, *server, QStringLiteral("work"), emailAddress);
        const auto connected = testing::await(provider.connect());
        ASSERT_TRUE(connected.hasValue()) << connected.error().localizedDescription().toStdString();
    }

    CalendarResult<CalendarReadResult> read(EventKitProvider& reader)
    {
        return testing::await(reader.read(at("2024-12-01T00:00:00Z"), at("2025-01-10T00:00:00Z"), {calendar->uid}, {}));
    }
    CalendarResult<CalendarReadResult> read() { return read(provider); }

    // Reads until `done` holds, reading again after each of the store's
    // change notices and at least every second; the last read. For the
    // backend's first fetch, which may end before the calendar is watched.
    CalendarResult<CalendarReadResult> readUntil(
        const std::function<bool(const CalendarReadResult&)>& done, std::chrono::milliseconds timeout = 30s)
    {
        ChangeCounter changes(provider);
        const QDeadlineTimer deadline(timeout);
        for (;;) {
            auto result = read();
            if (!result.hasValue() || done(*result) || deadline.hasExpired())
                return result;
            changes.wait(1s);
        }
    }

    // Reads now, and again only after a change notice of the store, as the
    // program does between its timed reads, until `done` holds; the last
    // read.
    CalendarResult<CalendarReadResult> readAfterNotices(
        EventKitProvider& reader, const std::function<bool(const CalendarReadResult&)>& done)
    {
        ChangeCounter changes(reader);
        const QDeadlineTimer deadline(30s);
        for (;;) {
            const int seen = changes.count;
            auto result = read(reader);
            if (!result.hasValue() || done(*result))
                return result;
            if (changes.count == seen && !changes.wait(std::chrono::milliseconds(deadline.remainingTime())))
                return result;
        }
    }

    std::optional<testing::LoopbackCalDavServer> server;
    std::optional<ServerCalendar> calendar;
    // Every read asks the server calendars to fetch their server's changes.
    EventKitProvider provider{nullptr, std::nullopt, 0ms};

    static QByteArray review(const QByteArray& title, const QByteArray& start, const QByteArray& end)
    {
        return "BEGIN:VEVENT\r\nUID:review-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:" + title + "\r\nDTSTART:" + start
            + "\r\nDTEND:" + end + "\r\nEND:VEVENT\r\n";
    }
};

TEST_F(EventKitProviderServerTest, AMeetingOnTheServerReadsTheUsersAttendanceThroughTheAccountsAddress)
{
    struct Case {
        const char* name;
        QString login;
        std::optional<QString> emailAddress;
    };
    // The account's settings name the address, or the user signs in with it.
    const Case cases[] = {
        {"address", QStringLiteral("ada"), userAddress},
        {"login", userAddress, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        startServer(row.login);
        serve("planning.ics",
            "BEGIN:VEVENT\r\nUID:planning-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Planning\r\n"
            "DTSTART:20241212T100000Z\r\nDTEND:20241212T110000Z\r\n"
            "ORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
            "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
            "ATTENDEE;CN=Ada;PARTSTAT=TENTATIVE:mailto:Ada.CalDAV@example.net\r\n"
            "ATTENDEE;PARTSTAT=DECLINED:mailto:bob@example.com\r\n"
            "END:VEVENT\r\n");
        serve("focus.ics",
            "BEGIN:VEVENT\r\nUID:focus-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Focus\r\nTRANSP:TRANSPARENT\r\n"
            "DTSTART:20241213T090000Z\r\nDTEND:20241213T100000Z\r\n"
            "ORGANIZER:mailto:ada.caldav@example.net\r\n"
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ada.caldav@example.net\r\n"
            "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com\r\n"
            "END:VEVENT\r\n");
        addCalendar(row.emailAddress, QString::fromLatin1(row.name));

        const auto read = readUntil([](const CalendarReadResult& read) { return read.events.size() == 2; });
        ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
        ASSERT_EQ(read->events.size(), 2u);

        const auto own = std::find_if(read->calendars.begin(), read->calendars.end(),
            [&](const CalendarInfo& c) { return c.id == calendar->uid; });
        ASSERT_NE(own, read->calendars.end());
        EXPECT_EQ(*own, (CalendarInfo{.id = calendar->uid, .title = QStringLiteral("Team"), .account = QStringLiteral("CalDAV"),
                            .accountID = QStringLiteral("caldav-stub"), .color = QStringLiteral("62A0EA")}));

        const Event* planning = findEvent(read->events, QStringLiteral("Planning"));
        const Event* focus = findEvent(read->events, QStringLiteral("Focus"));
        ASSERT_TRUE(planning && focus);
        EXPECT_EQ(planning->id, QStringLiteral("caldav-stub|") + calendar->uid + QStringLiteral("|planning-1"));
        EXPECT_EQ(planning->start, at("2024-12-12T10:00:00Z"));
        EXPECT_EQ(planning->end, at("2024-12-12T11:00:00Z"));
        ASSERT_TRUE(planning->attendees.has_value());
        std::vector<std::tuple<QString, std::optional<bool>, std::optional<InvitationResponse>>> guests;
        for (const Attendee& attendee : *planning->attendees)
            guests.emplace_back(attendee.name, attendee.isCurrentUser, attendee.response);
        EXPECT_EQ(guests, (decltype(guests){{QStringLiteral("Ann"), false, InvitationResponse::accepted},
                              {QStringLiteral("Ada"), true, InvitationResponse::tentative},
                              {QStringLiteral("bob@example.com"), false, InvitationResponse::declined}}));
        EXPECT_EQ(planning->attendance, Attendance::pending);
        EXPECT_EQ(planning->organizerIsCurrentUser, false);
        // The server's backend records free and busy time.
        EXPECT_EQ(planning->availability, Availability::busy);

        EXPECT_EQ(focus->organizerIsCurrentUser, true);
        EXPECT_EQ(focus->attendance, Attendance::accepted);
        EXPECT_EQ(focus->availability, Availability::free);
    }
}

TEST_F(EventKitProviderServerTest, AMeetingInAZoneOnlyTheServerDefinesIsPlacedAndFoundByThatZone)
{
    // A zone that only the server's calendar defines (five and a half hours
    // ahead, no daylight saving), as some servers name Windows zones.
    startServer();
    serve("offsite.ics",
        "BEGIN:VTIMEZONE\r\nTZID:Pellmoor Test Standard Time\r\n"
        "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:offsite-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Offsite\r\n"
        "DTSTART;TZID=Pellmoor Test Standard Time:20241212T090000\r\n"
        "DTEND;TZID=Pellmoor Test Standard Time:20241212T100000\r\n"
        "END:VEVENT\r\n");
    addCalendar();

    const auto read = readUntil([](const CalendarReadResult& read) { return !read.events.empty(); });
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
    ASSERT_EQ(read->events.size(), 1u);
    EXPECT_EQ(read->events.front().start, at("2024-12-12T03:30:00Z"));
    EXPECT_EQ(read->events.front().end, at("2024-12-12T04:30:00Z"));

    // A read of its own hour finds it, though the store's copy indexes it
    // hours off; one of the hour the zone's wall clock names does not.
    for (const auto& [from, to] : {std::pair{"2024-12-12T03:00:00Z", "2024-12-12T04:00:00Z"},
             std::pair{"2024-12-12T04:00:00Z", "2024-12-12T05:00:00Z"}}) {
        SCOPED_TRACE(from);
        const auto hour = testing::await(provider.read(at(from), at(to), {calendar->uid}, {}));
        ASSERT_TRUE(hour.hasValue());
        EXPECT_EQ(hour->events.size(), 1u);
    }
    const auto later = testing::await(provider.read(at("2024-12-12T09:00:00Z"), at("2024-12-12T10:00:00Z"), {calendar->uid}, {}));
    ASSERT_TRUE(later.hasValue());
    EXPECT_TRUE(later->events.empty());
}

TEST_F(EventKitProviderServerTest, MeetingsFetchedFromAServerStayWhileTheServerIsOutOfReach)
{
    startServer();
    serve("review.ics",
        "BEGIN:VEVENT\r\nUID:review-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Review\r\n"
        "DTSTART:20241212T100000Z\r\nDTEND:20241212T103000Z\r\nEND:VEVENT\r\n");
    addCalendar();
    const auto online = readUntil([](const CalendarReadResult& read) { return !read.events.empty(); });
    ASSERT_TRUE(online.hasValue()) << online.error().localizedDescription().toStdString();
    ASSERT_EQ(online->events.size(), 1u);

    // Every read asks the backend to fetch, and every fetch fails now.
    server->stop();
    ChangeCounter changes(provider);
    for (int i = 0; i < 3; ++i) {
        const auto offline = read();
        ASSERT_TRUE(offline.hasValue()) << offline.error().localizedDescription().toStdString();
        EXPECT_EQ(offline->events, online->events);
        changes.wait(1s);
    }
}

TEST_F(EventKitProviderServerTest, AChangeToThisAndFutureOccurrencesKeptByTheServerMovesEveryLaterOccurrence)
{
    // Weekly on Mondays at 08:00 UTC, six times; from the third on, at 10:00
    // for an hour under another title. The store's own local calendars split
    // such a series in two when it is imported; a server keeps it as written.
    startServer();
    serve("sync.ics",
        "BEGIN:VEVENT\r\nUID:sync-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Sync\r\n"
        "DTSTART:20241202T080000Z\r\nDTEND:20241202T083000Z\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:sync-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Sync (later)\r\n"
        "RECURRENCE-ID;RANGE=THISANDFUTURE:20241216T080000Z\r\n"
        "DTSTART:20241216T100000Z\r\nDTEND:20241216T110000Z\r\n"
        "END:VEVENT\r\n");
    addCalendar();

    const auto read = readUntil([](const CalendarReadResult& read) { return read.events.size() >= 6; });
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();

    struct Seen {
        QString title;
        Instant start;
        Instant end;
        QString id;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const Event& event : read->events)
        seen.push_back({event.title, event.start, event.end, event.id});
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.start < b.start; });
    // Each keeps the identity of the date it replaces.
    const QString series = QStringLiteral("caldav-stub|") + calendar->uid + QStringLiteral("|sync-1|");
    const QString sync = QStringLiteral("Sync");
    const QString later = QStringLiteral("Sync (later)");
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {sync, at("2024-12-02T08:00:00Z"), at("2024-12-02T08:30:00Z"), series + QStringLiteral("1733126400.0")},
                        {sync, at("2024-12-09T08:00:00Z"), at("2024-12-09T08:30:00Z"), series + QStringLiteral("1733731200.0")},
                        {later, at("2024-12-16T10:00:00Z"), at("2024-12-16T11:00:00Z"), series + QStringLiteral("1734336000.0")},
                        {later, at("2024-12-23T10:00:00Z"), at("2024-12-23T11:00:00Z"), series + QStringLiteral("1734940800.0")},
                        {later, at("2024-12-30T10:00:00Z"), at("2024-12-30T11:00:00Z"), series + QStringLiteral("1735545600.0")},
                        {later, at("2025-01-06T10:00:00Z"), at("2025-01-06T11:00:00Z"), series + QStringLiteral("1736150400.0")},
                    }));
    for (const Event& event : read->events)
        EXPECT_EQ(event.seriesID, QStringLiteral("caldav-stub|") + calendar->uid + QStringLiteral("|sync-1"));

    // A read that begins after the changed occurrence, as the timeline's
    // next week does, still moves every occurrence that follows it.
    const auto following = testing::await(
        provider.read(at("2024-12-20T00:00:00Z"), at("2025-01-10T00:00:00Z"), {calendar->uid}, {}));
    ASSERT_TRUE(following.hasValue());
    std::vector<std::pair<QString, Instant>> starts;
    for (const Event& event : following->events)
        starts.emplace_back(event.title, event.start);
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(starts, (std::vector<std::pair<QString, Instant>>{{later, at("2024-12-23T10:00:00Z")},
                          {later, at("2024-12-30T10:00:00Z")}, {later, at("2025-01-06T10:00:00Z")}}));
}

TEST_F(EventKitProviderServerTest, ChangesMadeOnTheServerArriveThroughTheStoresNotice)
{
    startServer();
    serve("review.ics", review("Review", "20241212T100000Z", "20241212T103000Z"));
    addCalendar();
    const auto first = readUntil([](const CalendarReadResult& read) { return !read.events.empty(); });
    ASSERT_TRUE(first.hasValue()) << first.error().localizedDescription().toStdString();
    ASSERT_EQ(first->events.size(), 1u);
    ASSERT_EQ(first->events.front().title, QStringLiteral("Review"));

    // Another client of the server moves the meeting; the store's copy is
    // fetched again only when someone asks.
    serve("review.ics", review("Review (moved)", "20241213T140000Z", "20241213T150000Z"));
    const auto moved = readAfterNotices(provider,
        [](const CalendarReadResult& read) { return findEvent(read.events, QStringLiteral("Review (moved)")) != nullptr; });
    ASSERT_TRUE(moved.hasValue());
    ASSERT_EQ(moved->events.size(), 1u);
    EXPECT_EQ(moved->events.front().title, QStringLiteral("Review (moved)"));
    EXPECT_EQ(moved->events.front().start, at("2024-12-13T14:00:00Z"));
    EXPECT_EQ(moved->events.front().id, QStringLiteral("caldav-stub|") + calendar->uid + QStringLiteral("|review-1"));

    // And then cancels it by deleting it.
    const int status = server->remove(QStringLiteral("work"), QStringLiteral("review.ics"));
    ASSERT_TRUE(status == 200 || status == 204) << status;
    const auto removed = readAfterNotices(provider, [](const CalendarReadResult& read) { return read.events.empty(); });
    ASSERT_TRUE(removed.hasValue());
    EXPECT_TRUE(removed->events.empty());
}

// "Refresh Calendars" after a meeting was edited elsewhere: with the interval
// the program ships with, the read after it asks the server at once, and the
// change arrives through the store's notices within seconds.
TEST_F(EventKitProviderServerTest, AFetchAskedForByTheUserReachesTheServerWhateverTheInterval)
{
    startServer();
    serve("review.ics", review("Review", "20241212T100000Z", "20241212T103000Z"));
    addCalendar();
    EventKitProvider shipped;
    ASSERT_TRUE(testing::await(shipped.connect()).hasValue());
    const auto first = readAfterNotices(shipped, [](const CalendarReadResult& read) { return !read.events.empty(); });
    ASSERT_TRUE(first.hasValue()) << first.error().localizedDescription().toStdString();
    ASSERT_EQ(first->events.size(), 1u);

    serve("review.ics", review("Review (moved)", "20241213T140000Z", "20241213T150000Z"));
    shipped.fetchFromServersAtNextRead();
    const auto moved = readAfterNotices(shipped,
        [](const CalendarReadResult& read) { return findEvent(read.events, QStringLiteral("Review (moved)")) != nullptr; });
    ASSERT_TRUE(moved.hasValue());
    // The new copy in place of the old, never beside it.
    ASSERT_EQ(moved->events.size(), 1u);
    EXPECT_EQ(moved->events.front().title, QStringLiteral("Review (moved)"));
}

TEST_F(EventKitProviderServerTest, ACalendarAnotherProgramHasOpenIsAskedForTheServersChangesAtTheFirstRead)
{
    startServer();
    serve("review.ics", review("Review", "20241212T100000Z", "20241212T103000Z"));
    calendar.emplace(QStringLiteral("pellmoor-caldav-open-elsewhere-%1").arg(QCoreApplication::applicationPid()), *server,
        QStringLiteral("work"), userAddress);
    // The desktop's own calendar program has it open, and has fetched it;
    // opening it again fetches nothing.
    eds::ErrorSlot error;
    const auto registry = eds::adopt(e_source_registry_new_sync(nullptr, error.out()));
    ASSERT_TRUE(registry) << error.message().toStdString();
    const auto source = eds::adopt(e_source_registry_ref_source(registry.get(), calendar->uid.toUtf8().constData()));
    ASSERT_TRUE(source);
    eds::Ref<EClient> elsewhere;
    const QDeadlineTimer opening(10s);
    while (!elsewhere && !opening.hasExpired()) {
        eds::ErrorSlot failure;
        elsewhere = eds::adopt(e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, failure.out()));
        if (!elsewhere)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(elsewhere);
    const QDeadlineTimer fetching(30s);
    int fetched = 0;
    while (fetched == 0 && !fetching.hasExpired()) {
        GSList* objects = nullptr;
        if (e_cal_client_get_object_list_sync(E_CAL_CLIENT(elsewhere.get()), "#t", &objects, nullptr, nullptr)) {
            fetched = int(g_slist_length(objects));
            g_slist_free_full(objects, g_object_unref);
        }
        if (fetched == 0)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(fetched, 1);

    serve("review.ics", review("Review (moved)", "20241213T140000Z", "20241213T150000Z"));
    // The program starts, with the interval it ships with.
    EventKitProvider started;
    ASSERT_TRUE(testing::await(started.connect()).hasValue());
    const auto read = readAfterNotices(started,
        [](const CalendarReadResult& read) { return findEvent(read.events, QStringLiteral("Review (moved)")) != nullptr; });
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
    ASSERT_EQ(read->events.size(), 1u);
    EXPECT_EQ(read->events.front().title, QStringLiteral("Review (moved)"));
}

// Right after a server calendar was added, the store's first fetch of it may
// still run: an empty read then is no free week. The relay holds back the
// server's listings, as a slow server does.
TEST_F(EventKitProviderServerTest, ACalendarInItsFirstFetchIsReadAsBeingFetchedNotAsEmpty)
{
    startServer();
    serve("planning.ics", review("Planning", "20241212T100000Z", "20241212T110000Z"));
    serve("retro.ics",
        "BEGIN:VEVENT\r\nUID:retro-1\r\nDTSTAMP:20241201T000000Z\r\nSUMMARY:Retro\r\n"
        "DTSTART:20241213T100000Z\r\nDTEND:20241213T110000Z\r\nEND:VEVENT\r\n");
    testing::HeldRelay relay(server->port());
    QString error;
    ASSERT_TRUE(relay.start(&error)) << error.toStdString();
    relay.hold({"REPORT"});
    calendar.emplace(QStringLiteral("pellmoor-caldav-fetching-%1").arg(QCoreApplication::applicationPid()), *server,
        QStringLiteral("work"), userAddress, relay.port());
    // A read that meets the running fetch waits for the store as long as
    // any other call.
    EventKitProvider reader(nullptr, std::nullopt, 0ms, 3000ms);
    ASSERT_TRUE(testing::await(reader.connect()).hasValue());

    for (int i = 0; i < 2; ++i) {
        const auto held = read(reader);
        ASSERT_TRUE(held.hasValue()) << held.error().localizedDescription().toStdString();
        EXPECT_TRUE(held->events.empty());
        EXPECT_EQ(held->fetching, std::vector<QString>{QStringLiteral("Team")});
    }

    relay.release();
    const auto fetched = readAfterNotices(reader, [](const CalendarReadResult& read) { return read.events.size() == 2; });
    ASSERT_TRUE(fetched.hasValue()) << fetched.error().localizedDescription().toStdString();
    EXPECT_EQ(fetched->events.size(), 2u);
    EXPECT_TRUE(fetched->fetching.empty());
}

// A server calendar with no meetings keeps an empty copy: once it was added
// long ago, an empty read is an empty calendar.
TEST_F(EventKitProviderServerTest, AnEmptyServerCalendarAddedLongAgoIsReadAsEmpty)
{
    startServer();
    addCalendar();
    const QString sourceFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/evolution/sources/") + calendar->uid + QStringLiteral(".source");
    ASSERT_TRUE(QFileInfo::exists(sourceFile)) << sourceFile.toStdString();
    const auto justAdded = read();
    ASSERT_TRUE(justAdded.hasValue()) << justAdded.error().localizedDescription().toStdString();
    EXPECT_EQ(justAdded->fetching, std::vector<QString>{QStringLiteral("Team")});

    QFile file(sourceFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    const auto later = read();
    ASSERT_TRUE(later.hasValue()) << later.error().localizedDescription().toStdString();
    EXPECT_TRUE(later->events.empty());
    EXPECT_TRUE(later->fetching.empty());
}

} // namespace
} // namespace tarnwick
