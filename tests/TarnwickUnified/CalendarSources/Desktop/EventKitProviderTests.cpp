/*
 * Exercises the path from calendar data in Evolution Data Server to the calendars, events and
 * permission that EventKitProvider reports. A typical test seeds iCalendar text, .ics files or raw
 * key files, connects the fixture's provider, awaits a read over fixed dates and compares the
 * result with instants written in UTC. Seeded sources are locals of the test body, so they go away
 * before the fixture's provider does. The registry is shared with whatever else runs in the
 * session, which is why checks on the calendar list look up their own identifiers instead of
 * comparing the whole list. The last test leaves the provider's reader out and drives
 * EdsCalendarStore directly on the test's own thread, with a GLib main context made for it.
 */
#include "TestSupport/EdsTestCalendars.h"
#include "CalendarSources/Desktop/EdsCalendarStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "Support/LocalTime.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Links.h"
#include "TestSupport/Paths.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>
#include "TestSupport/Skips.h"

// These run against a real Evolution Data Server in the private session that
// scripts/with-session.sh starts (scripts/test.sh runs every test there).
// Tests run in parallel in that one session, so each works in a calendar of
// its own and reads only that calendar.

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::ChangeCounter;
using testing::RegistrySource;
using testing::SeededCalendar;
using testing::uniqueName;

// Looks only at whether the variable exists; its value, even an empty one, makes no difference.
bool insideSession()
{
    return qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER");
}

// A macro rather than a function, so that the skip is issued in the test's own body. It stands
// first in each test, before any calendar is seeded, because seeding already needs the session
// bus.
#define REQUIRE_SESSION()                                                                            \
    if (!insideSession())                                                                            \
    PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh"

// The text must end in Z. Qt::ISODate then gives a UTC time, while text without an offset would be
// read as local time and would shift with the zone that inZone sets.
Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

// Registry sources written as raw key files, as another tool or an older
// release leaves them (the store's client would write its defaults into
// them), through the registry's own method; removed afterwards.
class RawSources {
public:
    // All key files travel in one CreateSources call, so even the 2,000 fillers of the store test
    // need a single round trip. Throws when the bus or the registry refuses, which fails the test
    // before it reads anything.
    explicit RawSources(const std::map<QString, QByteArray>& keyFiles)
    {
        eds::ErrorSlot error;
        m_bus = eds::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!m_bus)
            throw std::runtime_error(error.message().toStdString());
        GVariantBuilder files;
        // The builder is emptied by g_variant_new below, which takes over its contents, so it
        // needs no clearing of its own after the call.
        g_variant_builder_init(&files, G_VARIANT_TYPE("a{ss}"));
        for (const auto& [uid, keyFile] : keyFiles) {
            // The builder copies both strings, so the temporary UTF-8 array only has to live until
            // this statement ends.
            g_variant_builder_add(&files, "{ss}", uid.toUtf8().constData(), keyFile.constData());
            m_uids.insert(uid);
        }
        if (!eds::call(m_bus.get(), eds::sourcesService, eds::sourceManagerPath,
                "org.gnome.evolution.dataserver.SourceManager", "CreateSources", g_variant_new("(a{ss})", &files),
                nullptr, 120000, nullptr, error))
            throw std::runtime_error(error.message().toStdString());
    }
    // Finds the sources again by asking the registry for all its objects and comparing their UID
    // property with the identifiers kept at creation, since removal is called on an object path
    // and only identifiers are known here. Failures are swallowed: a destructor must not throw,
    // and the test's verdict is already made.
    ~RawSources()
    {
        eds::ErrorSlot error;
        const eds::VariantPtr objects = eds::call(m_bus.get(), eds::sourcesService, eds::sourceManagerPath,
            "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
            60000, nullptr, error);
        if (!objects)
            return;
        GVariantIter* iterator = nullptr;
        g_variant_get(objects.get(), "(a{oa{sa{sv}}})", &iterator);
        const gchar* path = nullptr;
        GVariant* interfaces = nullptr;
        // g_variant_iter_loop releases the previous `interfaces` at each turn, so `continue` is
        // fine here, but leaving the loop early would need an unref by hand. The path is borrowed
        // from `objects`, which has to outlive the loop.
        while (g_variant_iter_loop(iterator, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            const gchar* uid = nullptr;
            const eds::VariantPtr properties(g_variant_lookup_value(interfaces, eds::sourceInterface, G_VARIANT_TYPE("a{sv}")));
            // Objects without the source interface or without a string UID are passed over, as are
            // sources that belong to other tests. `uid` points into `properties` and is valid only
            // within this turn.
            if (!properties || !g_variant_lookup(properties.get(), "UID", "&s", &uid) || !m_uids.contains(QString::fromUtf8(uid)))
                continue;
            // Each removal has its own error slot, so one source that can't be removed doesn't
            // keep the rest from being tried.
            eds::ErrorSlot removing;
            eds::call(m_bus.get(), eds::sourcesService, path, "org.gnome.evolution.dataserver.Source.Removable", "Remove",
                nullptr, nullptr, 60000, nullptr, removing);
        }
        g_variant_iter_free(iterator);
    }

private:
    eds::Ref<GDBusConnection> m_bus;
    // The identifiers handed to CreateSources; the destructor removes these and nothing else.
    QSet<QString> m_uids;
};

// The registry as the store's own client sees it, waiting for a source that
// was just created to reach it.
eds::Ref<ESource> clientSource(const QString& uid)
{
    // Gives null both when the registry can't be reached and when the source hasn't appeared after
    // 50 tries 100 ms apart, about five seconds. Callers have to check for it.
    eds::ErrorSlot error;
    const auto registry = eds::adopt(e_source_registry_new_sync(nullptr, error.out()));
    if (!registry)
        return nullptr;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The lookup returns a new reference or null, and adopt takes that reference over without
        // adding another.
        if (ESource* source = e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()))
            return eds::adopt(source);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One pass over the default main context without blocking, so that anything queued there
        // about new sources is handled before the next lookup.
        g_main_context_iteration(nullptr, FALSE);
    }
    return nullptr;
}

// An endless weekly series from Wednesday 11 December 2024, 08:00 in Berlin, which is 07:00Z in
// winter. Ann is both organizer and attendee, and the third attendee has no CN, so its name has to
// come from the address. Several tests count on these details: a read of 10 to 26 December gives
// the 11th, 18th and 25th.
const std::string weeklyWithAttendees =
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Standup\r\n"
    "DTSTART;TZID=Europe/Berlin:20241211T080000\r\nDTEND;TZID=Europe/Berlin:20241211T083000\r\n"
    "RRULE:FREQ=WEEKLY\r\nORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
    "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
    "ATTENDEE;CN=Bob;PARTSTAT=TENTATIVE:mailto:bob@example.com\r\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\r\n"
    "DESCRIPTION:Dial in at https://meet.google.com/abc-defg-hij\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Standup\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n";

// Shares the UID of the weekly series. RECURRENCE-ID names the slot it replaces, 18 December 08:00
// in Berlin, while DTSTART gives the new time, 10:00. The event's identifier is built from the
// first and its start from the second.
const std::string movedOccurrence =
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Standup (moved)\r\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20241218T080000\r\n"
    "DTSTART;TZID=Europe/Berlin:20241218T100000\r\nDTEND;TZID=Europe/Berlin:20241218T103000\r\n"
    "END:VEVENT\r\n";

// DTEND of an all-day event is exclusive, so this covers 12 and 13 December and ends as the 14th
// begins. TRANSPARENT is what makes it read as free time.
const std::string allDayOffsite =
    "BEGIN:VEVENT\r\nUID:offsite-1\r\nSUMMARY:Offsite\r\nTRANSP:TRANSPARENT\r\n"
    "DTSTART;VALUE=DATE:20241212\r\nDTEND;VALUE=DATE:20241214\r\nEND:VEVENT\r\n";

// Each test gets a fresh provider, so the permission starts out undetermined and nothing read by
// one test is left over in the provider of the next.
class EventKitProviderTest : public ::testing::Test {
protected:
    // An ASSERT that fails in here ends this helper, not the calling test, which then goes on to
    // its read and its own hasValue check.
    void connectProvider()
    {
        const auto connected = testing::await(provider.connect());
        ASSERT_TRUE(connected.hasValue()) << connected.error().localizedDescription().toStdString();
        ASSERT_EQ(provider.permission(), CalendarPermission::fullAccess);
    }

    // Reads one calendar over the sixteen days from 10 to 26 December 2024 UTC. Expected counts
    // such as 16 * 24 follow from this span, so changing the dates changes them too.
    CalendarResult<CalendarReadResult> readOnly(const QString& calendarID, std::stop_token stop = {})
    {
        return testing::await(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-26T00:00:00Z"), {calendarID}, stop));
    }

    EventKitProvider provider;
};

// Matches on title and start together, since the occurrences of a series share a title. The
// pointer leads into `events` and is valid as long as that vector is; null means no such event.
const Event* findEvent(const std::vector<Event>& events, const QString& title, Instant start)
{
    auto found = std::find_if(events.begin(), events.end(),
        [&](const Event& event) { return event.title == title && event.start == start; });
    return found == events.end() ? nullptr : &*found;
}

// `dtstart` brings its own separator, so it can be ":20241209T140000Z" or carry parameters, as in
// ";TZID=Europe/Berlin:20000101T003000". The UID doubles as the title, which lets countByTitle
// count per series. There is no DTEND, so the occurrences have no length.
std::string series(const std::string& uid, const std::string& dtstart, const std::string& rule)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART" + dtstart + "\r\nRRULE:" + rule
        + "\r\nEND:VEVENT\r\n";
}

// Indexing the returned map with a title that isn't there gives 0, so an expectation of none needs
// no separate lookup.
std::map<QString, int> countByTitle(const std::vector<Event>& events)
{
    std::map<QString, int> counts;
    for (const Event& event : events)
        ++counts[event.title];
    return counts;
}

// The limit holds for each series by itself. The offsite event starts on 12 December, long after
// the point where the floods are cut, so it would be lost if the limit were spent on the earliest
// events of the whole read.
TEST_F(EventKitProviderTest, ARunawaySeriesIsCutToItsEarliestEventsAndHidesNoOther)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    // Invitations that repeat every second, begun ten hours before the read.
    for (const char* uid : {"flood-1", "flood-2", "flood-3"})
        calendar.add(series(uid, ":20241209T140000Z", "FREQ=SECONDLY"));
    calendar.add(allDayOffsite);
    connectProvider();

    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
    EXPECT_TRUE(read->truncated);
    // Each series gives one a second from the start of the sixteen days and
    // keeps two days' worth of one a minute: 2,881 seconds.
    ASSERT_EQ(read->events.size(), 3u * (2 * 24 * 60 + 1) + 1);
    for (const Event& event : read->events) {
        if (event.title != QStringLiteral("Offsite")) {
            // 2,881 events one second apart from midnight run from 00:00:00 to 00:48:00, so the
            // first instant that must not appear is 00:48:01.
            ASSERT_LT(event.start, at("2024-12-10T00:48:01Z"));
        }
    }
    EXPECT_EQ(countByTitle(read->events)[QStringLiteral("Offsite")], 1);
}

// Old starts must not use up the limit of a series or hide its later occurrences. The counted
// series has 5,000 days from March 2014, which last into 2027, so its COUNT isn't reached by
// December 2024. BYHOUR=9 leaves 60 minutes out of each day, giving 16 * 60 = 960 occurrences.
TEST_F(EventKitProviderTest, SeriesBegunLongAgoKeepTheirOccurrencesInTheRange)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(series("quarter-hourly", ";TZID=Europe/Berlin:20180601T000700", "FREQ=MINUTELY;INTERVAL=15"));
    calendar.add(series("hourly", ";TZID=Europe/Berlin:20000101T003000", "FREQ=HOURLY"));
    calendar.add(series("daily-counted", ";TZID=Europe/Berlin:20140301T090000", "FREQ=DAILY;COUNT=5000"));
    calendar.add(series("nine-o-clock-minutes", ";TZID=Europe/Berlin:20140101T090000", "FREQ=MINUTELY;BYHOUR=9"));
    connectProvider();

    const auto read = readOnly(calendar.uid); // sixteen days
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
    // The quarter-hourly series gives 16 * 96 = 1,536 events here, below the 2,881 that a single
    // series may keep, so nothing is cut.
    EXPECT_FALSE(read->truncated);
    EXPECT_EQ(countByTitle(read->events), (std::map<QString, int>{{QStringLiteral("quarter-hourly"), 16 * 96},
                                              {QStringLiteral("hourly"), 16 * 24},
                                              {QStringLiteral("daily-counted"), 16},
                                              {QStringLiteral("nine-o-clock-minutes"), 16 * 60}}));
}

TEST_F(EventKitProviderTest, ReadsASeriesWithItsMovedOccurrenceAnAllDayEventAndAnAlarm)
{
    REQUIRE_SESSION();
    const RegistrySource identity(uniqueName("identity"), [](ESource* source) {
        auto* mail = e_source_get_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY);
        e_source_mail_identity_set_address(E_SOURCE_MAIL_IDENTITY(mail), "Me@Example.com");
    });
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(weeklyWithAttendees);
    // The series has to be in the calendar before this, because the detached occurrence replaces
    // one slot of it.
    calendar.detach(movedOccurrence);
    calendar.add(allDayOffsite);
    connectProvider();

    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();

    const auto& calendars = read->calendars;
    auto own = std::find_if(calendars.begin(), calendars.end(), [&](const CalendarInfo& c) { return c.id == calendar.uid; });
    ASSERT_NE(own, calendars.end());
    // Compares the whole struct, so a new field in CalendarInfo with a value other than its
    // default shows up here. The colour is expected without a leading # and in capitals.
    EXPECT_EQ(*own, (CalendarInfo{.id = calendar.uid, .title = QStringLiteral("Team"),
                        .account = QStringLiteral("On This Computer"), .accountID = QStringLiteral("local-stub"),
                        .color = QStringLiteral("62A0EA"), .contextAccountHint = MeetingContextDomain::personal}));

    const auto& events = read->events;
    ASSERT_EQ(events.size(), 4u);
    // Identifiers are joined as account, calendar and UID. An occurrence adds the slot it was
    // generated for, in seconds since 1970: 2024-12-11T07:00:00Z is 1733900400, and each following
    // week adds 604,800.
    const QString series = QStringLiteral("local-stub|") + calendar.uid + QStringLiteral("|weekly-1");

    const Event* first = findEvent(events, QStringLiteral("Standup"), at("2024-12-11T07:00:00Z"));
    const Event* moved = findEvent(events, QStringLiteral("Standup (moved)"), at("2024-12-18T09:00:00Z"));
    const Event* third = findEvent(events, QStringLiteral("Standup"), at("2024-12-25T07:00:00Z"));
    ASSERT_TRUE(first && moved && third);
    EXPECT_EQ(first->id, series + QStringLiteral("|1733900400.0"));
    // The identifier stays that of 07:00Z on the 18th although the event now starts at 09:00Z, so
    // moving an occurrence doesn't turn it into another event.
    EXPECT_EQ(moved->id, series + QStringLiteral("|1734505200.0")); // the date it replaces
    EXPECT_EQ(third->id, series + QStringLiteral("|1735110000.0"));
    for (const Event* occurrence : {first, moved, third}) {
        EXPECT_EQ(occurrence->seriesID, series);
        EXPECT_EQ(occurrence->recurrenceWeeks, 1);
        EXPECT_EQ(occurrence->calendarID, calendar.uid);
        EXPECT_EQ(occurrence->color, QStringLiteral("62A0EA"));
    }
    EXPECT_EQ(first->end, at("2024-12-11T07:30:00Z"));
    EXPECT_EQ(moved->end, at("2024-12-18T09:30:00Z"));

    ASSERT_TRUE(first->attendees.has_value());
    // Ann is named as organizer and as attendee but is listed once.
    ASSERT_EQ(first->attendees->size(), 3u);
    EXPECT_EQ(first->attendees->at(0).name, QStringLiteral("Ann"));
    EXPECT_EQ(first->attendees->at(0).organizer, true);
    EXPECT_EQ(first->attendees->at(1).response, InvitationResponse::tentative);
    EXPECT_EQ(first->attendees->at(2).name, QStringLiteral("me@example.com"));
    EXPECT_EQ(first->attendees->at(2).isCurrentUser, true); // through the mail identity
    // The user's own answer, NEEDS-ACTION on the third attendee, and not Ann's acceptance.
    EXPECT_EQ(first->attendance, Attendance::pending);
    EXPECT_EQ(first->organizerEmail, QStringLiteral("ann@example.com"));
    EXPECT_EQ(first->organizerIsCurrentUser, false);
    EXPECT_EQ(first->reminders, QStringList{QStringLiteral("10 minutes before")});
    EXPECT_EQ(first->links, std::vector<WebLink>{testing::webLink("https://meet.google.com/abc-defg-hij")});

    // Dates without a time are laid out in the user's zone, so the expected start and end are
    // worked out from local midnights instead of fixed UTC instants.
    const QTimeZone local = QTimeZone::systemTimeZone();
    const Event* offsite = findEvent(events, QStringLiteral("Offsite"), LocalTime::startOfDay(QDate(2024, 12, 12), local));
    ASSERT_TRUE(offsite);
    EXPECT_TRUE(offsite->allDay);
    EXPECT_EQ(offsite->end, LocalTime::startOfDay(QDate(2024, 12, 14), local));
    EXPECT_EQ(offsite->availability, Availability::free);
    // An event that doesn't repeat has no slot at the end of its identifier and no series
    // identifier.
    EXPECT_EQ(offsite->id, QStringLiteral("local-stub|") + calendar.uid + QStringLiteral("|offsite-1"));
    EXPECT_EQ(offsite->seriesID, std::nullopt);
    // No attendee lines give no list at all, which is different from an empty list.
    EXPECT_EQ(offsite->attendees, std::nullopt);
    EXPECT_TRUE(offsite->reminders.isEmpty());
}

// With no parent source the calendar's own identifier also serves as the account's, so it appears
// twice in the event identifier below, and the account takes the general title "Other calendars".
TEST_F(EventKitProviderTest, ACalendarWithoutAnAccountIsItsOwnAccountAndShowsItsMeetings)
{
    REQUIRE_SESSION();
    // As another tool makes one. (One whose parent is gone never reaches a
    // client: the registry holds such a source back until its parent returns.)
    SeededCalendar calendar(uniqueName("parentless"), QString());
    calendar.add("BEGIN:VEVENT\r\nUID:review-1\r\nSUMMARY:Review\r\n"
                 "DTSTART:20241212T100000Z\r\nDTEND:20241212T110000Z\r\nEND:VEVENT\r\n");
    connectProvider();

    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
    const auto own = std::find_if(read->calendars.begin(), read->calendars.end(),
        [&](const CalendarInfo& c) { return c.id == calendar.uid; });
    ASSERT_NE(own, read->calendars.end());
    EXPECT_EQ(*own, (CalendarInfo{.id = calendar.uid, .title = QStringLiteral("Team"),
                        .account = QStringLiteral("Other calendars"), .accountID = calendar.uid,
                        .color = QStringLiteral("62A0EA"), .contextAccountHint = MeetingContextDomain::personal}));
    ASSERT_EQ(read->events.size(), 1u);
    EXPECT_EQ(read->events.front().title, QStringLiteral("Review"));
    EXPECT_EQ(read->events.front().id, calendar.uid + u'|' + calendar.uid + QStringLiteral("|review-1"));
    EXPECT_EQ(read->events.front().start, at("2024-12-12T10:00:00Z"));
}

// The sign-in user is taken when it is an address; otherwise the collection identity is tried. The
// address is then also used to recognise the user among the attendees, and so decides the
// attendance.
TEST_F(EventKitProviderTest, TheAccountAddressComesFromTheAccountsSignIn)
{
    REQUIRE_SESSION();
    struct Case {
        const char* name;
        const char* user;     // the authentication user; none: no such extension
        const char* identity; // the collection identity; none: no such extension
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"user", "Ada@Example.com", nullptr, QStringLiteral("Ada@Example.com")},
        {"identity", nullptr, " ada@example.org ", QStringLiteral("ada@example.org")},
        {"login", "CORP\\ada", "ada@corp.example", QStringLiteral("ada@corp.example")},
        {"plain", "ada", nullptr, std::nullopt},
        {"twice", "ada@example.com@corp", "ada", std::nullopt},
    };
    // Connected once, before any of the accounts exist, so each turn also needs the provider to
    // pick up sources that were made after it connected.
    connectProvider();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const RegistrySource account(uniqueName(row.name), [&row](ESource* source) {
            e_source_set_display_name(source, "Work");
            // The extension is created merely by asking for it, so it must not be touched in the
            // rows that stand for an account without one.
            if (row.user) {
                auto* authentication = e_source_get_extension(source, E_SOURCE_EXTENSION_AUTHENTICATION);
                e_source_authentication_set_user(E_SOURCE_AUTHENTICATION(authentication), row.user);
            }
            if (row.identity) {
                auto* collection = e_source_get_extension(source, E_SOURCE_EXTENSION_COLLECTION);
                // The registry's own plain collection kind: it reaches no server.
                e_source_backend_set_backend_name(E_SOURCE_BACKEND(collection), "none");
                e_source_collection_set_identity(E_SOURCE_COLLECTION(collection), row.identity);
            }
        });
        const QString accountID = QString::fromUtf8(e_source_get_uid(account.source()));
        // The suffix keeps the calendar's identifier apart from the account's, which is made from
        // the same word.
        SeededCalendar calendar(uniqueName(row.name) + QStringLiteral("-calendar"), accountID);
        // The account's address is the user's in its meetings, with no mail identity for it.
        calendar.add("BEGIN:VEVENT\r\nUID:own-1\r\nSUMMARY:Review\r\nDTSTART:20241212T100000Z\r\nDTEND:20241212T103000Z\r\n"
                     "ORGANIZER;CN=Ann:mailto:ann@example.com\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:ada@example.com\r\n"
                     "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ada@example.org\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:ada@corp.example\r\n"
                     "END:VEVENT\r\n");

        const auto read = readOnly(calendar.uid);
        ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
        const auto own = std::find_if(read->calendars.begin(), read->calendars.end(),
            [&](const CalendarInfo& c) { return c.id == calendar.uid; });
        ASSERT_NE(own, read->calendars.end());
        EXPECT_EQ(own->accountID, accountID);
        EXPECT_EQ(own->account, QStringLiteral("Work"));
        EXPECT_EQ(own->accountAddress, row.address);
        ASSERT_EQ(read->events.size(), 1u);
        const auto& attendees = read->events.front().attendees;
        ASSERT_TRUE(attendees.has_value());
        // Collects the addresses marked as the user's. The event invites three different ones, so
        // a match on the wrong account would show here as a wrong or an extra entry.
        QStringList mine;
        for (const Attendee& attendee : *attendees)
            if (attendee.isCurrentUser == true)
                mine.append(*attendee.email);
        // The account address keeps its capitals while the attendee's is in lower case, hence
        // toLower. Without an account address nobody in the meeting is the user, and the
        // attendance is unknown rather than accepted.
        EXPECT_EQ(mine, row.address ? QStringList{row.address->toLower()} : QStringList{});
        EXPECT_EQ(read->events.front().attendance, row.address ? Attendance::accepted : Attendance::unknown);
    }
}

// The calendar itself stays enabled; switching off its parent is enough to take it out of the
// list.
TEST_F(EventKitProviderTest, ACalendarOfASwitchedOffAccountIsNotListed)
{
    REQUIRE_SESSION();
    const RegistrySource account(uniqueName("account"), [](ESource* source) { e_source_set_display_name(source, "Old job"); });
    const QString accountID = QString::fromUtf8(e_source_get_uid(account.source()));
    SeededCalendar calendar(uniqueName("calendar"), accountID);
    connectProvider();
    // Makes a new read at each call, so the same check can be used before and after the account is
    // switched off.
    const auto listed = [&] {
        const auto read = readOnly(calendar.uid);
        return read.hasValue() && std::any_of(read->calendars.begin(), read->calendars.end(),
            [&](const CalendarInfo& c) { return c.id == calendar.uid; });
    };
    ASSERT_TRUE(listed());

    // Counting starts before the write, so a notice that comes quickly isn't missed.
    ChangeCounter changes(provider);
    // This changes only the client's copy of the source; the write that follows is what sends it
    // to the registry and so to the provider.
    e_source_set_enabled(account.source(), FALSE);
    eds::ErrorSlot error;
    ASSERT_TRUE(e_source_write_sync(account.source(), nullptr, error.out())) << error.message().toStdString();
    // The registry's notice comes a moment later.
    EXPECT_TRUE(changes.wait(15000ms));
    EXPECT_FALSE(listed());
}

// An occurrence moved by four weeks has to leave its old week and turn up in the new one. Both
// reads include the old slot of 18 December, but only the second reaches the new time of 15
// January.
TEST_F(EventKitProviderTest, AnOccurrenceMovedToAnotherWeekAppearsOnlyAtItsNewTime)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(weeklyWithAttendees);
    calendar.detach("BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Standup (moved)\r\n"
                    "RECURRENCE-ID;TZID=Europe/Berlin:20241218T080000\r\n"
                    "DTSTART;TZID=Europe/Berlin:20250115T100000\r\nDTEND;TZID=Europe/Berlin:20250115T103000\r\n"
                    "END:VEVENT\r\n");
    connectProvider();
    const QString movedID = QStringLiteral("local-stub|") + calendar.uid + QStringLiteral("|weekly-1|1734505200.0");

    const auto december = testing::await(provider.read(at("2024-12-16T00:00:00Z"), at("2024-12-21T00:00:00Z"), {calendar.uid}, {}));
    ASSERT_TRUE(december.hasValue());
    // The streamed text is evaluated only when the expectation fails, so front() is never called
    // on the empty list.
    EXPECT_TRUE(december->events.empty()) << december->events.front().id.toStdString();

    const auto january = testing::await(provider.read(at("2024-12-16T00:00:00Z"), at("2025-01-20T00:00:00Z"), {calendar.uid}, {}));
    ASSERT_TRUE(january.hasValue());
    std::vector<std::pair<QString, Instant>> found;
    for (const Event& event : january->events)
        found.emplace_back(event.title, event.start);
    // Puts the events in order of start, because the test makes no claim about the order in which
    // a read gives them. The five starts are all different, so the result is definite.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(found, (std::vector<std::pair<QString, Instant>>{
                         {QStringLiteral("Standup"), at("2024-12-25T07:00:00Z")},
                         {QStringLiteral("Standup"), at("2025-01-01T07:00:00Z")},
                         {QStringLiteral("Standup"), at("2025-01-08T07:00:00Z")},
                         {QStringLiteral("Standup"), at("2025-01-15T07:00:00Z")},
                         {QStringLiteral("Standup (moved)"), at("2025-01-15T09:00:00Z")},
                     }));
    // The regular occurrence at 07:00Z on 15 January remains beside the moved one at 09:00Z: the
    // moved event replaces the slot of 18 December and not the one on its new date.
    const auto moved = std::find_if(january->events.begin(), january->events.end(),
        [](const Event& event) { return event.title == QStringLiteral("Standup (moved)"); });
    ASSERT_NE(moved, january->events.end());
    EXPECT_EQ(moved->id, movedID);
    EXPECT_EQ(moved->seriesID, QStringLiteral("local-stub|") + calendar.uid + QStringLiteral("|weekly-1"));
    // A moved occurrence can be found both by expanding its series and by its own time in the
    // range; it must still be reported once.
    EXPECT_EQ(std::count_if(january->events.begin(), january->events.end(),
                  [&](const Event& event) { return event.id == movedID; }),
        1);
}

// The identifier carries the slot from RECURRENCE-ID, 07:00Z or 1734505200, and not the start at
// 09:00Z. With no series in the calendar to belong to, seriesID stays empty.
TEST_F(EventKitProviderTest, AnOccurrenceWithoutItsSeriesStandsForItself)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    // An invitation to one occurrence of someone else's series.
    calendar.add("BEGIN:VEVENT\r\nUID:invite-1\r\nSUMMARY:Guest talk\r\nRECURRENCE-ID:20241218T070000Z\r\n"
                 "DTSTART:20241218T090000Z\r\nDTEND:20241218T100000Z\r\nEND:VEVENT\r\n");
    connectProvider();

    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->events.size(), 1u);
    const Event& event = read->events.front();
    EXPECT_EQ(event.id, QStringLiteral("local-stub|") + calendar.uid + QStringLiteral("|invite-1|1734505200.0"));
    EXPECT_EQ(event.start, at("2024-12-18T09:00:00Z"));
    EXPECT_EQ(event.seriesID, std::nullopt);
}

// The offsite event is there to show that one unusable event is dropped by itself and the rest of
// the calendar is still read.
TEST_F(EventKitProviderTest, AnEventEndingBeforeItStartsIsLeftOut)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add("BEGIN:VEVENT\r\nUID:backwards-1\r\nSUMMARY:Backwards\r\n"
                 "DTSTART:20241211T100000Z\r\nDTEND:20241211T090000Z\r\nEND:VEVENT\r\n");
    calendar.add(allDayOffsite);
    connectProvider();

    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->events.size(), 1u);
    EXPECT_EQ(read->events.front().title, QStringLiteral("Offsite"));
}

// An empty set of identifiers means no calendar, not all of them. The list of calendars comes from
// the registry and is given either way.
TEST_F(EventKitProviderTest, AnEmptySelectionListsTheCalendarsWithoutEvents)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(allDayOffsite);
    connectProvider();

    const auto read = testing::await(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-26T00:00:00Z"), {}, {}));
    ASSERT_TRUE(read.hasValue());
    EXPECT_TRUE(read->events.empty());
    EXPECT_TRUE(std::any_of(read->calendars.begin(), read->calendars.end(),
        [&](const CalendarInfo& c) { return c.id == calendar.uid; }));
}

// The overload without a selection reads all calendars. Those of tests running at the same time
// may be among them, so this looks for its own event and doesn't count.
TEST_F(EventKitProviderTest, TheSynchronousReadCoversEveryCalendar)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(allDayOffsite);
    connectProvider();

    const auto read = provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-26T00:00:00Z"));
    ASSERT_TRUE(read.hasValue());
    EXPECT_TRUE(std::any_of(read->events.begin(), read->events.end(),
        [&](const Event& e) { return e.calendarID == calendar.uid && e.title == QStringLiteral("Offsite"); }));
}

// One unreadable calendar beside a readable one is left out without an error. The error comes back
// only when no calendar of the selection gave anything, so an empty result can't be taken for an
// empty calendar.
TEST_F(EventKitProviderTest, ABrokenCalendarFailsOnlyWhenNothingCouldBeRead)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(allDayOffsite);
    const RegistrySource broken(uniqueName("broken"), [](ESource* source) {
        e_source_set_parent(source, "local-stub");
        auto* extension = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
        // No backend has this name, so the source is listed like any other but opening its
        // calendar fails.
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "pellmoor-no-such-backend");
    });
    const QString brokenID = QString::fromUtf8(e_source_get_uid(broken.source()));
    connectProvider();

    const auto both = testing::await(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-26T00:00:00Z"),
        {calendar.uid, brokenID}, {}));
    ASSERT_TRUE(both.hasValue());
    EXPECT_EQ(both->events.size(), 1u);

    const auto brokenOnly = readOnly(brokenID);
    ASSERT_FALSE(brokenOnly.hasValue());
    EXPECT_EQ(brokenOnly.error().code, CalendarSourceErrorCode::failed);
}

// Stop is requested before the read begins, so the outcome doesn't depend on timing. The result is
// an error marked as a cancellation, not an empty list of events.
TEST_F(EventKitProviderTest, ACancelledReadGivesNothing)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(allDayOffsite);
    connectProvider();

    std::stop_source stop;
    stop.request_stop();
    const auto read = readOnly(calendar.uid, stop.get_token());
    ASSERT_FALSE(read.hasValue());
    EXPECT_TRUE(read.error().isCancellation());
}

TEST_F(EventKitProviderTest, AChangeArrivesThroughTheCalendarsView)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    connectProvider();
    // A read opens the selected calendar and sets up the watching of it; the later change is
    // noticed through that.
    ASSERT_TRUE(readOnly(calendar.uid).hasValue());

    // Let the notices of the calendar's own arrival pass first.
    ChangeCounter changes(provider);
    // The result is ignored on purpose, since there may be no such notice. Resetting the count
    // afterwards makes sure that what is counted next belongs to the added event.
    changes.wait(1500ms);
    changes.count = 0;

    calendar.add(allDayOffsite);
    // The store batches its notifications, seconds late.
    EXPECT_TRUE(changes.count > 0 || changes.wait(15000ms));
    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(read->events.size(), 1u);
}

// Reading twice must give equal events, but an earlier result may not hide a change whose notice
// is still on its way. The renamed event checks that, and the shorter range at the end checks that
// a result isn't reused for other dates.
TEST_F(EventKitProviderTest, ARereadOfAnUnchangedCalendarGivesTheSameEventsAndAChangeAtOnce)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.add(weeklyWithAttendees);
    calendar.add(allDayOffsite);
    connectProvider();
    // Let the calendar's own arrival be noticed, so its view is watching.
    ChangeCounter changes(provider);
    changes.wait(1500ms);

    const auto first = readOnly(calendar.uid);
    const auto again = readOnly(calendar.uid);
    ASSERT_TRUE(first.hasValue() && again.hasValue());
    ASSERT_EQ(first->events.size(), 4u);
    EXPECT_EQ(again->events, first->events);

    // Read at once, before the view's notice of the change can arrive.
    calendar.detach("BEGIN:VEVENT\r\nUID:offsite-1\r\nSUMMARY:Offsite (renamed)\r\nTRANSP:TRANSPARENT\r\n"
                    "DTSTART;VALUE=DATE:20241212\r\nDTEND;VALUE=DATE:20241214\r\nEND:VEVENT\r\n");
    const auto renamed = readOnly(calendar.uid);
    ASSERT_TRUE(renamed.hasValue());
    // The new component has the UID of the offsite event and no RECURRENCE-ID, so it replaces that
    // event whole: the new title appears once and the old one is gone.
    EXPECT_EQ(countByTitle(renamed->events)[QStringLiteral("Offsite (renamed)")], 1);
    EXPECT_EQ(countByTitle(renamed->events)[QStringLiteral("Offsite")], 0);

    // Another range is read afresh.
    const auto later = testing::await(
        provider.read(at("2024-12-17T00:00:00Z"), at("2024-12-19T00:00:00Z"), {calendar.uid}, {}));
    ASSERT_TRUE(later.hasValue());
    // Of 17 to 19 December only the occurrence on the 18th is left; the offsite event has ended by
    // the 14th.
    EXPECT_EQ(countByTitle(later->events), (std::map<QString, int>{{QStringLiteral("Standup"), 1}}));
}

// What the strip shows in its first frame rests on this: the store is being
// reached from the first question until its signal, and not after it.
TEST_F(EventKitProviderTest, TheAccessIsPendingOnlyWhileTheStoreIsFirstReached)
{
    REQUIRE_SESSION();
    ChangeCounter changes(provider);
    EXPECT_EQ(provider.permission(), CalendarPermission::notDetermined);
    EXPECT_TRUE(provider.accessPending());
    ASSERT_TRUE(changes.wait(std::chrono::seconds(60)));
    EXPECT_EQ(provider.permission(), CalendarPermission::fullAccess);
    EXPECT_FALSE(provider.accessPending());
}

// The first read waits on this instead of the store's signal.
TEST_F(EventKitProviderTest, AccessSettlesWhenTheStoreIsReached)
{
    REQUIRE_SESSION();
    EXPECT_EQ(provider.permission(), CalendarPermission::notDetermined);
    testing::await(provider.accessSettled());
    EXPECT_EQ(provider.permission(), CalendarPermission::fullAccess);
    EXPECT_FALSE(provider.accessPending());
    testing::await(provider.accessSettled()); // nothing pending: at once
}

// Runs itself again as a child process. The session bus connection is shared within a process, so
// an unreachable bus can be tried only in a process that never had another. The variable
// PELLMOOR_EDS_UNREACHABLE tells the child which branch to take and keeps it from starting a child
// of its own.
TEST_F(EventKitProviderTest, WithoutTheStoreThePermissionIsUnavailable)
{
    REQUIRE_SESSION();
    if (qEnvironmentVariableIsSet("PELLMOOR_EDS_UNREACHABLE")) {
        // The child run: the session bus address leads nowhere.
        EXPECT_EQ(provider.permission(), CalendarPermission::notDetermined);
        EXPECT_TRUE(provider.accessPending());
        const auto connected = testing::await(provider.connect());
        ASSERT_FALSE(connected.hasValue());
        EXPECT_EQ(connected.error().code, CalendarSourceErrorCode::failed);
        EXPECT_EQ(provider.permission(), CalendarPermission::unavailable);
        EXPECT_FALSE(provider.accessPending()) << "a store out of reach is no load";
        // Once the permission is unavailable, a read is refused for lack of permission and doesn't
        // repeat the connection error.
        EXPECT_EQ(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-26T00:00:00Z")).error().code,
            CalendarSourceErrorCode::noPermission);
        return;
    }
    QProcess child;
    // Starts from the full environment, so PELLMOOR_SESSION_INNER is passed on and the child gets
    // past REQUIRE_SESSION.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/pellmoor-bus"));
    environment.insert(QStringLiteral("PELLMOOR_EDS_UNREACHABLE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The filter limits the child to this one test; it must be kept in step with the test's name.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=EventKitProviderTest.WithoutTheStoreThePermissionIsUnavailable")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

// Runs `body` with the user in `zone`, as after a change of the system's zone.
void inZone(const char* zone, const std::function<void()>& body)
{
    {
        // Lives in an inner block so that TZ is put back before the second tzset, which then makes
        // the C library read the restored value. With both in one block, the zone of `body` would
        // stay in force.
        testing::ScopedEnvironment environment;
        environment.set("TZ", QByteArray(zone));
        ::tzset();
        // A failed ASSERT in the body returns from the body alone, so the zone is still restored
        // and the remaining zones are still tried.
        body();
    }
    ::tzset();
}

// The part of an event that the zone tests compare, so that a mismatch prints a short line instead
// of a whole event.
struct Interval {
    QString title;
    Instant start;
    Instant end;

    bool operator==(const Interval&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print intervals when
// a comparison fails.
std::ostream& operator<<(std::ostream& out, const Interval& interval)
{
    return out << interval.title.toStdString() << " " << interval.start.toDateTime().toString(Qt::ISODate).toStdString()
               << "/" << interval.end.toDateTime().toString(Qt::ISODate).toStdString();
}

Interval interval(const char* title, const char* start, const char* end)
{
    return Interval{QString::fromUtf8(title), at(start), at(end)};
}

// Both sides of a comparison go through the same order, so the order of a read doesn't matter. The
// title has to take part: "Eastern gap" and "New York gap" have the same start and end, and would
// otherwise land in either order.
std::vector<Interval> sorted(std::vector<Interval> intervals)
{
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) {
        return std::tie(a.start, a.end, a.title) < std::tie(b.start, b.end, b.title);
    });
    return intervals;
}

std::vector<Interval> intervalsOf(const std::vector<Event>& events)
{
    std::vector<Interval> found;
    for (const Event& event : events)
        found.push_back(Interval{event.title, event.start, event.end});
    return sorted(std::move(found));
}

// Each zone here needs an entry in the maps of the tests that loop over it, because they look it
// up with at(), which throws for a missing key. In December the three lie at UTC+1, UTC-5 and
// UTC+11, so both sides of UTC are covered.
const char* const userZones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney"};

// Times with a zone must give the same instants wherever the user is, while floating times, dates
// and times in an unknown zone follow the user. For example, a floating 09:00 on 12 December is
// 08:00Z in Berlin, 14:00Z in New York and 22:00Z the day before in Sydney.
TEST_F(EventKitProviderTest, TimesReadAsTheirCalendarWroteThemInEveryUsersZone)
{
    REQUIRE_SESSION();
    SeededCalendar oneWord(uniqueName("one-word"));
    oneWord.import("one-word-zones.ics");
    SeededCalendar changes(uniqueName("changes"));
    changes.import("changes.ics");
    SeededCalendar names(uniqueName("names"));
    names.import("names.ics");
    SeededCalendar kinds(uniqueName("kinds"));
    kinds.import("kinds.ics");
    connectProvider();

    const std::vector<Interval> everywhere{
        // Zones of the calendar's own whose names are one word.
        interval("Eastern winter", "2024-12-11T14:00:00Z", "2024-12-11T15:00:00Z"),
        interval("Eastern summer", "2024-07-10T13:00:00Z", "2024-07-10T14:00:00Z"),
        interval("Eastern gap", "2024-03-10T07:30:00Z", "2024-03-10T08:00:00Z"),
        interval("Eastern repeat", "2024-11-03T05:30:00Z", "2024-11-03T06:00:00Z"),
        interval("Eastern weekly", "2024-10-30T13:00:00Z", "2024-10-30T13:30:00Z"),
        interval("Eastern weekly", "2024-11-06T14:00:00Z", "2024-11-06T14:30:00Z"),
        interval("MyTimezone summer", "2024-12-11T21:00:00Z", "2024-12-11T22:00:00Z"),
        interval("MyTimezone winter", "2024-07-09T23:00:00Z", "2024-07-10T00:00:00Z"),
        // The three zones' changes: a time in a gap takes the offset before
        // it, a repeated time its first occurrence.
        interval("Berlin gap", "2024-03-31T01:30:00Z", "2024-03-31T02:00:00Z"),
        interval("Berlin repeat", "2024-10-27T00:30:00Z", "2024-10-27T01:00:00Z"),
        interval("New York gap", "2024-03-10T07:30:00Z", "2024-03-10T08:00:00Z"),
        interval("New York repeat", "2024-11-03T05:30:00Z", "2024-11-03T06:00:00Z"),
        interval("Sydney gap", "2024-10-05T16:30:00Z", "2024-10-05T17:00:00Z"),
        interval("Sydney repeat", "2024-04-06T15:30:00Z", "2024-04-06T16:00:00Z"),
        interval("Berlin periods", "2024-03-01T09:00:00Z", "2024-03-01T09:30:00Z"),
        interval("Berlin periods", "2024-03-31T01:30:00Z", "2024-03-31T02:30:00Z"),
        interval("Berlin periods", "2024-12-14T09:00:00Z", "2024-12-14T10:30:00Z"),
        // Names as other programs write them.
        interval("Windows name", "2024-12-11T07:00:00Z", "2024-12-11T08:00:00Z"),
        interval("libical name", "2024-12-11T13:00:00Z", "2024-12-11T14:00:00Z"),
        interval("Old name", "2024-12-11T02:30:00Z", "2024-12-11T03:30:00Z"),
        interval("Zoned", "2024-12-12T09:00:00Z", "2024-12-12T10:00:00Z"),
        interval("UTC", "2024-12-12T12:00:00Z", "2024-12-12T13:00:00Z"),
    };
    // A zone no database knows, floating times and dates: where the user is.
    const std::map<std::string, std::vector<Interval>> byZone{
        {"Europe/Berlin", {
            interval("Undefined word", "2024-12-11T07:00:00Z", "2024-12-11T08:00:00Z"),
            interval("Floating", "2024-12-12T08:00:00Z", "2024-12-12T09:00:00Z"),
            interval("Floating Berlin spring", "2024-03-31T01:30:00Z", "2024-03-31T02:00:00Z"),
            interval("Floating New York spring", "2024-03-10T01:30:00Z", "2024-03-10T02:00:00Z"),
            interval("Floating Sydney spring", "2024-10-06T00:30:00Z", "2024-10-06T01:00:00Z"),
            interval("All day", "2024-12-12T23:00:00Z", "2024-12-13T23:00:00Z"),
        }},
        {"America/New_York", {
            interval("Undefined word", "2024-12-11T13:00:00Z", "2024-12-11T14:00:00Z"),
            interval("Floating", "2024-12-12T14:00:00Z", "2024-12-12T15:00:00Z"),
            interval("Floating Berlin spring", "2024-03-31T06:30:00Z", "2024-03-31T07:00:00Z"),
            interval("Floating New York spring", "2024-03-10T07:30:00Z", "2024-03-10T08:00:00Z"),
            interval("Floating Sydney spring", "2024-10-06T06:30:00Z", "2024-10-06T07:00:00Z"),
            interval("All day", "2024-12-13T05:00:00Z", "2024-12-14T05:00:00Z"),
        }},
        {"Australia/Sydney", {
            interval("Undefined word", "2024-12-10T21:00:00Z", "2024-12-10T22:00:00Z"),
            interval("Floating", "2024-12-11T22:00:00Z", "2024-12-11T23:00:00Z"),
            interval("Floating Berlin spring", "2024-03-30T15:30:00Z", "2024-03-30T16:00:00Z"),
            interval("Floating New York spring", "2024-03-09T15:30:00Z", "2024-03-09T16:00:00Z"),
            interval("Floating Sydney spring", "2024-10-05T16:30:00Z", "2024-10-05T17:00:00Z"),
            interval("All day", "2024-12-12T13:00:00Z", "2024-12-13T13:00:00Z"),
        }},
    };
    for (const char* zone : userZones) {
        SCOPED_TRACE(zone);
        // The same provider is used for all three zones, so a read must follow the zone in force
        // at that moment and not the one in which the provider was connected.
        inZone(zone, [&] {
            const auto read = testing::await(provider.read(at("2024-03-01T00:00:00Z"), at("2025-01-01T00:00:00Z"),
                {oneWord.uid, changes.uid, names.uid, kinds.uid}, {}));
            ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
            // A copy for each zone, since that zone's own intervals are appended to it.
            std::vector<Interval> expected = everywhere;
            const std::vector<Interval>& own = byZone.at(zone);
            expected.insert(expected.end(), own.begin(), own.end());
            EXPECT_EQ(intervalsOf(read->events), sorted(std::move(expected)));
        });
    }
}

TEST_F(EventKitProviderTest, AFloatingEventAtTheEdgeOfARangeIsReadWhereTheUserIs)
{
    REQUIRE_SESSION();
    SeededCalendar calendar(uniqueName("calendar"));
    calendar.import("edges.ics");
    connectProvider();

    // Floating 20:00 on a read of 19:00 to 21:00 where the user is, which
    // the store, reading floating times as UTC, puts outside the range in
    // each of these zones.
    const std::map<std::string, Interval> evening{
        {"Europe/Berlin", interval("Floating evening", "2024-12-12T19:00:00Z", "2024-12-12T19:30:00Z")},
        {"America/New_York", interval("Floating evening", "2024-12-13T01:00:00Z", "2024-12-13T01:30:00Z")},
        {"Australia/Sydney", interval("Floating evening", "2024-12-12T09:00:00Z", "2024-12-12T09:30:00Z")},
    };
    for (const char* zone : userZones) {
        SCOPED_TRACE(zone);
        inZone(zone, [&] {
            const QTimeZone local(zone);
            // In Berlin this range is 18:00Z to 20:00Z, and 20:00 taken as UTC falls on its end.
            // In New York the range is 00:00Z to 02:00Z on the 13th, later than 20:00Z on the
            // 12th; in Sydney it is 08:00Z to 10:00Z, earlier than it. The event is thus missed on
            // either side unless the store is asked for more than the range.
            const auto read = testing::await(provider.read(LocalTime::resolve(QDate(2024, 12, 12), 19, 0, 0, local),
                LocalTime::resolve(QDate(2024, 12, 12), 21, 0, 0, local), {calendar.uid}, {}));
            ASSERT_TRUE(read.hasValue());
            EXPECT_EQ(intervalsOf(read->events), std::vector<Interval>{evening.at(zone)});

            // Events just outside a range stay out however wide the store is asked.
            const auto utc = testing::await(
                provider.read(at("2024-12-13T10:00:00Z"), at("2024-12-13T12:00:00Z"), {calendar.uid}, {}));
            ASSERT_TRUE(utc.hasValue());
            // An event without length counts when it lies exactly on the start of the range. One
            // that runs past the end is given with its full length, here until 12:30Z, and isn't
            // clipped to 12:00Z.
            EXPECT_EQ(intervalsOf(utc->events),
                (std::vector<Interval>{
                    interval("UTC instant at the start", "2024-12-13T10:00:00Z", "2024-12-13T10:00:00Z"),
                    interval("UTC inside", "2024-12-13T11:30:00Z", "2024-12-13T12:30:00Z"),
                }));
        });
    }
}

// A missing Color line and an empty one are different cases: the client reports a colour for the
// first and none for the second, where the provider has to supply one itself. The client's value
// is checked too, so that a change in the library's default is told apart from a change in the
// provider.
TEST_F(EventKitProviderTest, ACalendarWhoseKeyFileSetsNoColourHasTheColourTheStoresClientReports)
{
    REQUIRE_SESSION();
    struct Case {
        const char* name;
        const char* colorLine; // in the key file's Calendar group
        const char* clientColor; // what the store's own client reports; none: no colour
        const char* color;
    };
    const Case cases[] = {
        {"unset", "", "#becedd", "BECEDD"},
        {"empty", "Color=\n", nullptr, "7B9FC2"},
        {"own", "Color=#62a0ea\n", "#62a0ea", "62A0EA"},
    };
    std::map<QString, QByteArray> keyFiles;
    for (const Case& c : cases) {
        // The name doubles as the source's identifier and is made again from the same word further
        // down, so uniqueName has to give the same result for the same word within a test.
        keyFiles.emplace(uniqueName(c.name),
            QByteArray("[Data Source]\nDisplayName=Plain\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=local\n")
                + c.colorLine);
    }
    const RawSources sources(keyFiles);
    connectProvider();
    // Listed without being opened: an empty selection reads no events.
    const auto read = testing::await(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-11T00:00:00Z"), {}, {}));
    ASSERT_TRUE(read.hasValue());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = uniqueName(c.name);
        const auto source = clientSource(uid);
        ASSERT_TRUE(source);
        const gchar* clientColor
            = e_source_selectable_get_color(E_SOURCE_SELECTABLE(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR)));
        EXPECT_STREQ(clientColor, c.clientColor);
        const auto own = std::find_if(read->calendars.begin(), read->calendars.end(), [&](const CalendarInfo& i) { return i.id == uid; });
        ASSERT_NE(own, read->calendars.end());
        // The provider gives the client's colour without the # and in capitals: "#62a0ea" becomes
        // "62A0EA".
        EXPECT_EQ(own->color, QString::fromLatin1(c.color));
    }
}

TEST_F(EventKitProviderTest, AMeetingThatInvitesTheUserUnderAnAliasReadsTheUsersAttendance)
{
    REQUIRE_SESSION();
    const RegistrySource identity(uniqueName("identity"), [](ESource* source) {
        auto* mail = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY));
        e_source_mail_identity_set_address(mail, "Pat <pat@home.example>");
        // One header value with the forms an address list can take: an address followed by a
        // comment, a named group closed by a semicolon, a quoted name with a comma inside, and a
        // name in MIME encoding. Splitting at commas alone would break the quoted name, and "T2"
        // matches t2 only when case is ignored.
        e_source_mail_identity_set_aliases(mail,
            "bob@alias.example (Bob), Team: t1@team.example, T2@team.example;, \"Doe, Pat\" <pat.doe@work.example>, "
            "=?UTF-8?B?SsO2cmc=?= <joerg@work.example>");
    });
    SeededCalendar calendar(uniqueName("calendar"));
    const char* invited[] = {"pat@home.example", "bob@alias.example", "t1@team.example", "t2@team.example",
        "pat.doe@work.example", "joerg@work.example"};
    for (const char* address : invited) {
        // The address serves as UID and title as well, so the trace below names the alias that
        // wasn't recognised. Ann always comes first and has accepted, while the user has declined,
        // so an answer taken from the wrong attendee shows at once.
        calendar.add(std::string("BEGIN:VEVENT\r\nUID:") + address + "\r\nSUMMARY:" + address
            + "\r\nDTSTART:20241212T100000Z\r\nDTEND:20241212T103000Z\r\nORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
              "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\nATTENDEE;PARTSTAT=DECLINED:mailto:"
            + address + "\r\nEND:VEVENT\r\n");
    }
    connectProvider();

    const auto read = readOnly(calendar.uid);
    ASSERT_TRUE(read.hasValue()) << read.error().localizedDescription().toStdString();
    ASSERT_EQ(read->events.size(), std::size(invited));
    for (const Event& event : read->events) {
        SCOPED_TRACE(event.title.toStdString());
        EXPECT_EQ(event.attendance, Attendance::declined);
        ASSERT_TRUE(event.attendees && event.attendees->size() == 2);
        EXPECT_EQ((*event.attendees)[1].isCurrentUser, true);
        EXPECT_EQ((*event.attendees)[0].isCurrentUser, false);
    }
}

// "Zeta" comes first because Z is U+005A and é is U+00E9; a language-aware order would put it
// last. "éa" follows both spellings of "é" because it continues where they end.
TEST_F(EventKitProviderTest, CalendarsAreOrderedByTheCodePointsOfTheirNormalisedTitlesThenIdentifiers)
{
    REQUIRE_SESSION();
    // Without an account, so that all share the account "Other calendars".
    const auto keyFile = [](const char* title) {
        return QByteArray("[Data Source]\nDisplayName=") + title + "\nEnabled=true\nParent=\n\n[Calendar]\nBackendName=local\n";
    };
    // The letters matter: the two spellings of é are equal as titles, and the composed one must
    // come first because its identifier is the lower.
    const QString composed = uniqueName("a"), decomposed = uniqueName("b"), accented = uniqueName("c"), latin = uniqueName("d");
    const RawSources sources({{composed, keyFile("\u00e9")}, {decomposed, keyFile("e\u0301")},
        {accented, keyFile("\u00e9a")}, {latin, keyFile("Zeta")}});
    connectProvider();
    const auto read = testing::await(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-11T00:00:00Z"), {}, {}));
    ASSERT_TRUE(read.hasValue());
    QStringList ours;
    for (const CalendarInfo& calendar : read->calendars) {
        // Calendars of other tests can be listed in between; they are left out, and the relative
        // order of the four is kept.
        if (QStringList{composed, decomposed, accented, latin}.contains(calendar.id))
            ours.append(calendar.id);
    }
    // The two spellings of one title are one title: the identifier decides,
    // though the decomposed one's first code point is the lower.
    EXPECT_EQ(ours, (QStringList{latin, composed, decomposed, accented}));
}

// The store itself on this thread, as the provider's reader runs it.
class StoreOnThisThread {
public:
    // The context is made the thread's default before the store exists, so that what the store
    // sets up through GLib is delivered here and not on the default main context. The store's
    // callback does nothing, since the test asks the store directly.
    StoreOnThisThread()
        : m_context(g_main_context_new())
        , m_lifetime(g_cancellable_new())
    {
        g_main_context_push_thread_default(m_context);
        store.emplace(m_lifetime, [] {});
    }
    // The order matters: the store goes first, while its context is still the thread's default,
    // then what it left queued is dispatched, and only then is the context taken down. The pop has
    // to happen on the thread that did the push.
    ~StoreOnThisThread()
    {
        store.reset();
        // Runs only work that is already waiting, without blocking, and at most 100 times, so that
        // a source that is always ready can't keep the test from ending.
        for (int turn = 0; turn < 100 && g_main_context_pending(m_context); ++turn)
            g_main_context_iteration(m_context, FALSE);
        g_main_context_pop_thread_default(m_context);
        g_object_unref(m_lifetime);
        g_main_context_unref(m_context);
    }

private:
    GMainContext* m_context;
    GCancellable* m_lifetime;

public:
    // Optional so that it can be built after the context has been pushed and destroyed before it
    // is popped, instead of at the times fixed by member order.
    std::optional<EdsCalendarStore> store;
};

// The cost of a read must follow the selection and not the number of calendars that exist. The
// store counts how often it opens a calendar, and that count would run into the thousands if
// listing opened them.
TEST(EdsCalendarStoreReading, AReadOfOneCalendarAmongThousandsOpensAndWatchesOnlyThatOne)
{
    REQUIRE_SESSION();
    SeededCalendar first(uniqueName("first"));
    first.add(allDayOffsite);
    SeededCalendar second(uniqueName("second"));
    // Enabled calendars of a backend that is not there: opening one would
    // fail at once, and is counted all the same.
    std::map<QString, QByteArray> fillers;
    for (int i = 0; i < 2000; ++i) {
        fillers.emplace(uniqueName("filler") + u'-' + QString::number(i),
            "[Data Source]\nDisplayName=Filler\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=pellmoor-filler\n");
    }
    // Declared before the store, so the store is gone again before the 2,000 fillers are removed
    // and doesn't have to follow each removal.
    const RawSources many(fillers);

    StoreOnThisThread thread;
    EdsCalendarStore& store = *thread.store;
    ASSERT_TRUE(store.open(nullptr).hasValue());
    // Reaching the store and learning its sources opens no calendar.
    EXPECT_EQ(store.openings(), 0u);
    const Instant from = at("2024-12-10T00:00:00Z");
    const Instant to = at("2024-12-26T00:00:00Z");

    const auto read = EventKitProvider::readSnapshot(store, from, to, QSet<QString>{first.uid}, nullptr);
    ASSERT_TRUE(read.hasValue());
    // The 2,000 fillers and the two seeded calendars; calendars from elsewhere in the session can
    // add to this, so it is only a lower bound.
    EXPECT_GE(read->calendars.size(), 2002u);
    EXPECT_EQ(read->events.size(), 1u);
    // One calendar was selected and one was opened, although all of them are listed.
    EXPECT_EQ(store.openings(), 1u);
    EXPECT_TRUE(store.watching(first.uid));

    // Another selection releases the calendar no longer read.
    ASSERT_TRUE(EventKitProvider::readSnapshot(store, from, to, QSet<QString>{second.uid}, nullptr).hasValue());
    // The count is a running total: one opening for each selection. The first calendar was
    // released, which lowers no count but ends the watching of it.
    EXPECT_EQ(store.openings(), 2u);
    EXPECT_FALSE(store.watching(first.uid));
    EXPECT_TRUE(store.watching(second.uid));
}

} // namespace
} // namespace tarnwick
