/*
 * Seeds calendars in a real store, reads them once over D-Bus and once through the client library,
 * and expects equal results; a second test expects change notices through the library. The folders
 * handed to EventKitProvider steer the route: ServiceFolder offers service names that lead it to
 * the library, and the status note shows which route was taken. readOurs connects and then reads
 * one fixed window, so the seeded dates and expected counts hang on that window. Each test
 * declares its ServiceFolder before the provider, so the folder is still there while the provider
 * lives.
 */
#include "TestSupport/EdsTestCalendars.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Skips.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

// The reader that goes through the store's client library, against the real
// Evolution Data Server of the private session (scripts/with-session.sh),
// compared with the D-Bus reader on the same calendars. Tests run in parallel
// in that one session, so each works in calendars of its own.

// Its own namespace: its helpers share names, not bodies, with those of other
// files of this folder, which may be compiled in one batch with it.
namespace tarnwick::eds_library_store {
namespace {

using namespace std::chrono_literals;
using testing::ChangeCounter;
using testing::RegistrySource;
using testing::SeededCalendar;
using testing::uniqueName;

// The if has no braces and no closing semicolon: the place of use supplies the semicolon. It has
// to stand in the test body, before anything is seeded, because the calendars need the session's
// own store.
#define REQUIRE_SESSION()                                                                                              \
    if (!qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER"))                                                          \
    PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh"

// Compared word for word with the status note of a read. The bus reader leaves that note empty, so
// this text tells the two routes apart.
const QString libraryNote = QStringLiteral("read through the desktop calendar service’s client library");

// The text must end in Z: without an offset Qt takes an ISO date and time as local, and the
// expected instants would shift with the machine's zone.
Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

// A folder whose dbus-1/services holds a service file for each name, as a
// store of another release installs them.
class ServiceFolder {
public:
    // Writes one small service file per name. Each file is closed, and so flushed, when its loop
    // round ends, which means the folder is complete once the constructor returns.
    explicit ServiceFolder(std::initializer_list<const char*> names)
    {
        const QString services = m_root.path() + QStringLiteral("/dbus-1/services");
        QDir().mkpath(services);
        for (const char* name : names) {
            QFile file(services + u'/' + QLatin1String(name) + QStringLiteral(".service"));
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("the service file cannot be written");
            // The command is /bin/false, so a bus that tried to start one of these services would
            // get a process that ends at once with failure. Only the names matter here.
            file.write(QByteArray("[D-BUS Service]\nName=") + name + "\nExec=/bin/false\n");
        }
    }
    QStringList folders() const { return {m_root.path()}; }

private:
    // Removes the folder and the service files in it when the object goes, so the path from
    // folders() is good only for the object's lifetime.
    QTemporaryDir m_root;
};

// Connects first and hands a connection error on as the result, so a caller checks one value for
// both steps. The window is 10 to 26 December 2024; an event seeded outside it does not count. The
// second test calls this repeatedly on one provider, so connecting again must work.
CalendarResult<CalendarReadResult> readOurs(EventKitProvider& provider, const QSet<QString>& calendars)
{
    const auto connected = testing::await(provider.connect());
    if (!connected.hasValue())
        return Failure{connected.error()};
    return testing::await(provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-26T00:00:00Z"), calendars, {}));
}

// A read may also list calendars that other tests keep in the shared session. The list is taken by
// value, so the caller's result stays whole, and the order of what remains is kept.
std::vector<CalendarInfo> only(std::vector<CalendarInfo> calendars, const QSet<QString>& ids)
{
    std::erase_if(calendars, [&](const CalendarInfo& c) { return !ids.contains(c.id); });
    return calendars;
}

// The readers may return events in different orders. Sorting both lists by identifier lines them
// up for a comparison index by index.
std::vector<Event> byID(std::vector<Event> events)
{
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.id < b.id; });
    return events;
}

// What a failed comparison names of an event.
std::string described(const Event& event)
{
    return QStringLiteral("%1 \"%2\" %3–%4").arg(event.id, event.title).arg(event.start.unixSeconds(), 0, 'f', 0)
        .arg(event.end.unixSeconds(), 0, 'f', 0).toStdString();
}

// Matches the whole title, so "Standup" does not find "Standup (moved)". The pointer leads into
// the given vector: that vector must outlive it and must not change meanwhile.
const Event* titled(const std::vector<Event>& events, const char* title)
{
    const auto found = std::find_if(events.begin(), events.end(),
        [&](const Event& event) { return event.title == QLatin1String(title); });
    return found == events.end() ? nullptr : &*found;
}

// A zone of the calendar's own, unknown to the system's database: only the
// calendar's stored definition places its times.
const std::string harbourZone = "BEGIN:VTIMEZONE\r\nTZID:Pellmoor Harbour Time\r\n"
                                "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\n"
                                "TZOFFSETTO:+0530\r\nTZNAME:PHT\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

const std::string seriesWithGuests =
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Standup\r\n"
    "DTSTART;TZID=Europe/Berlin:20241211T080000\r\nDTEND;TZID=Europe/Berlin:20241211T083000\r\n"
    "RRULE:FREQ=WEEKLY\r\nORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
    "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
    "ATTENDEE;CN=Room 4;CUTYPE=ROOM;PARTSTAT=ACCEPTED:mailto:room4@example.com\r\n"
    "ATTENDEE;PARTSTAT=TENTATIVE:mailto:two@example.com\r\n"
    "DESCRIPTION:Dial in at https://meet.google.com/abc-defg-hij\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Standup\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n";

TEST(EdsLibraryStore, ReadsTheSameCalendarsAndEventsAsTheBusReader)
{
    REQUIRE_SESSION();
    // The user's identity, with an alias that only its display name wraps.
    const RegistrySource identity(uniqueName("identity"), [](ESource* source) {
        auto* mail = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY));
        e_source_mail_identity_set_address(mail, "Me@Example.com");
        e_source_mail_identity_set_aliases(mail, "Second Me <two@example.com>");
    });
    const RegistrySource account(uniqueName("account"), [](ESource* source) {
        e_source_set_display_name(source, "Work");
        auto* authentication = e_source_get_extension(source, E_SOURCE_EXTENSION_AUTHENTICATION);
        e_source_authentication_set_user(E_SOURCE_AUTHENTICATION(authentication), "Ada@Example.org");
    });
    // The three calendars differ in parent (an account made here, local-stub, none) and in the
    // notation of their colour, so the comparison of CalendarInfo covers these variants too.
    SeededCalendar work(uniqueName("work"), account.uid(), "#62a0ea");
    SeededCalendar home(uniqueName("home"), QStringLiteral("local-stub"), "rgb(222,221,218)");
    SeededCalendar loose(uniqueName("loose"), QString(), "#abc");

    work.add(seriesWithGuests);
    // One occurrence moved within the read, another out of it.
    work.detach("BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Standup (moved)\r\n"
                "RECURRENCE-ID;TZID=Europe/Berlin:20241218T080000\r\n"
                "DTSTART;TZID=Europe/Berlin:20241218T100000\r\nDTEND;TZID=Europe/Berlin:20241218T103000\r\n"
                "END:VEVENT\r\n");
    // The occurrence of 25 December lies in the window but its replacement of 15 January does not,
    // so neither may appear. A reader that overlooked the replacement would return one standup too
    // many.
    work.detach("BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Standup (January)\r\n"
                "RECURRENCE-ID;TZID=Europe/Berlin:20241225T080000\r\n"
                "DTSTART;TZID=Europe/Berlin:20250115T100000\r\nDTEND;TZID=Europe/Berlin:20250115T103000\r\n"
                "END:VEVENT\r\n");
    // 09:00 in Sydney is 22:00 UTC of the day before, as summer time there is eleven hours ahead.
    // The end comes from a DURATION instead of a DTEND.
    work.add("BEGIN:VEVENT\r\nUID:sydney-1\r\nSUMMARY:Sydney sync\r\nDTSTART;TZID=Australia/Sydney:20241216T090000\r\n"
             "DURATION:PT45M\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:ada@example.org\r\nEND:VEVENT\r\n");
    // The rule gives 13, 14 and 15 December and the EXDATE takes out the 14th, which leaves two
    // reviews.
    work.add("BEGIN:VEVENT\r\nUID:ny-1\r\nSUMMARY:New York review\r\nDTSTART;TZID=America/New_York:20241213T160000\r\n"
             "DTEND;TZID=America/New_York:20241213T170000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
             "EXDATE;TZID=America/New_York:20241214T160000\r\nEND:VEVENT\r\n");
    home.addZone(harbourZone);
    home.add("BEGIN:VEVENT\r\nUID:harbour-1\r\nSUMMARY:Harbour call\r\n"
             "DTSTART;TZID=Pellmoor Harbour Time:20241217T090000\r\nDTEND;TZID=Pellmoor Harbour Time:20241217T100000\r\n"
             "ORGANIZER:mailto:me@example.com\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\r\nEND:VEVENT\r\n");
    // The end date of an all-day event is exclusive: this one covers 12 and 13 December and counts
    // as one event.
    home.add("BEGIN:VEVENT\r\nUID:offsite-1\r\nSUMMARY:Offsite\r\nTRANSP:TRANSPARENT\r\n"
             "DTSTART;VALUE=DATE:20241212\r\nDTEND;VALUE=DATE:20241214\r\nEND:VEVENT\r\n");
    home.add("BEGIN:VEVENT\r\nUID:floating-1\r\nSUMMARY:Dinner\r\nDTSTART:20241219T200000\r\nDTEND:20241219T220000\r\n"
             "END:VEVENT\r\n");
    // DTSTART and the two RDATEs make three occurrences without any rule. They are cancelled, yet
    // the expected count includes them.
    loose.add("BEGIN:VEVENT\r\nUID:rdate-1\r\nSUMMARY:Clinic\r\nDTSTART:20241211T130000Z\r\nDTEND:20241211T140000Z\r\n"
              "RDATE:20241218T150000Z,20241220T150000Z\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\n");
    const QSet<QString> ours{work.uid, home.uid, loose.uid};

    // Where the session bus looks, the installed store serves what the D-Bus reader speaks.
    EventKitProvider overTheBus;
    const ServiceFolder otherRelease{"org.gnome.evolution.dataserver.Sources6", "org.gnome.evolution.dataserver.Calendar9"};
    EventKitProvider throughTheLibrary(nullptr, otherRelease.folders());

    const auto bus = readOurs(overTheBus, ours);
    const auto library = readOurs(throughTheLibrary, ours);
    // Stops here on failure, since the lines below reach into both results. The error is asked for
    // only when the check fails, as gtest evaluates the streamed part only then.
    ASSERT_TRUE(bus.hasValue()) << bus.error().localizedDescription().toStdString();
    ASSERT_TRUE(library.hasValue()) << library.error().localizedDescription().toStdString();
    EXPECT_EQ(bus->statusNote, std::nullopt);
    EXPECT_EQ(library->statusNote, libraryNote);

    const auto calendars = only(library->calendars, ours);
    ASSERT_EQ(calendars.size(), 3u);
    // These lists are filtered but not sorted, so both readers must also give the calendars in the
    // same order.
    EXPECT_EQ(calendars, only(bus->calendars, ours));

    const auto events = byID(library->events);
    const auto expected = byID(bus->events);
    // Has to be fatal: the loop uses one index for both lists and would run past the end of the
    // shorter one.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], expected[i]) << "through the library: " << described(events[i]) << "; over the bus: " << described(expected[i]);

    // What was compared is a whole read of every kind of event, not two empty ones.
    EXPECT_EQ(events.size(), 11u); // 2 standups, 2 reviews, a call, a sync, the offsite, dinner, 3 clinics
    const Event* moved = titled(events, "Standup (moved)");
    const Event* harbour = titled(events, "Harbour call");
    const Event* sydney = titled(events, "Sydney sync");
    ASSERT_TRUE(moved && harbour && sydney);
    // 10:00 in Berlin is 09:00 UTC. The occurrence it replaces began at 07:00 UTC, so the new time
    // must have won.
    EXPECT_EQ(moved->start, at("2024-12-18T09:00:00Z"));
    // 09:00 in a zone five and a half hours ahead is 03:30 UTC.
    EXPECT_EQ(harbour->start, at("2024-12-17T03:30:00Z"));
    EXPECT_EQ(harbour->organizerIsCurrentUser, true);
    EXPECT_EQ(sydney->attendance, Attendance::accepted); // through the account's sign-in
    const Event* standup = titled(events, "Standup");
    ASSERT_TRUE(standup && standup->attendees);
    EXPECT_EQ(standup->attendees->at(2).isCurrentUser, true); // through the identity's alias
}

TEST(EdsLibraryStore, ChangesToEventsAndToTheRegistryArriveThroughTheLibrary)
{
    REQUIRE_SESSION();
    const RegistrySource account(uniqueName("account"), [](ESource* source) { e_source_set_display_name(source, "Old job"); });
    // The calendar hangs under the account, which lets the second half of the test make it vanish
    // by switching off the account alone.
    SeededCalendar calendar(uniqueName("calendar"), account.uid(), "#62a0ea");
    const ServiceFolder otherRelease{"org.gnome.evolution.dataserver.Sources6", "org.gnome.evolution.dataserver.Calendar9"};
    EventKitProvider provider(nullptr, otherRelease.folders());
    const auto first = readOurs(provider, {calendar.uid});
    ASSERT_TRUE(first.hasValue()) << first.error().localizedDescription().toStdString();
    EXPECT_TRUE(first->events.empty());

    // Let the notices of the calendar's own arrival pass first.
    ChangeCounter changes(provider);
    // The result is ignored on purpose: whether a late notice comes or the time runs out, the
    // counter is set to zero next, so that only later changes count.
    changes.wait(1500ms);
    changes.count = 0;
    calendar.add("BEGIN:VEVENT\r\nUID:review-1\r\nSUMMARY:Review\r\n"
                 "DTSTART:20241212T100000Z\r\nDTEND:20241212T110000Z\r\nEND:VEVENT\r\n");
    // The store batches its view's notices, seconds late.
    EXPECT_TRUE(changes.count > 0 || changes.wait(15000ms));
    // The notice only says that something changed; a fresh read has to show the new event.
    const auto added = readOurs(provider, {calendar.uid});
    ASSERT_TRUE(added.hasValue());
    ASSERT_EQ(added->events.size(), 1u);
    EXPECT_EQ(added->events.front().title, QStringLiteral("Review"));

    changes.count = 0;
    // Changes only this process's object. The write below carries the change to the registry, and
    // the calendar itself is never switched off.
    e_source_set_enabled(account.source(), FALSE);
    eds::ErrorSlot error;
    ASSERT_TRUE(e_source_write_sync(account.source(), nullptr, error.out())) << error.message().toStdString();
    // Looks at the count first, because a notice that came in before this line would otherwise be
    // waited for in vain.
    EXPECT_TRUE(changes.count > 0 || changes.wait(15000ms));
    const auto switchedOff = readOurs(provider, {calendar.uid});
    ASSERT_TRUE(switchedOff.hasValue());
    EXPECT_TRUE(std::none_of(switchedOff->calendars.begin(), switchedOff->calendars.end(),
        [&](const CalendarInfo& c) { return c.id == calendar.uid; }));
    EXPECT_TRUE(switchedOff->events.empty());
}

} // namespace
} // namespace tarnwick::eds_library_store
