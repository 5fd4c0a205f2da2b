#include "CalendarSources/Google/GoogleEventMapping.h"

#include "Support/LocalTime.h"

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

namespace tarnwick {
namespace {

using testing::webLink;

template <class T>
T decoded(const QString& json)
{
    auto result = json::decode<T>(json.toStdString());
    EXPECT_TRUE(result) << json.toStdString() << ": " << (result ? "" : result.error().description().toStdString());
    return result ? *result : T{};
}

GoogleEventMapping::CalendarContext context()
{
    const auto palette = decoded<GooglePalette>(
        QStringLiteral(R"({"event":{"5":{"background":"#a1b2c3"},"6":{"background":"#abc"}}})"));
    return {
        .calendar = decoded<GoogleCalendarRecord>(QStringLiteral(
            R"({"id":"team@example.com","timeZone":"Asia/Tokyo","defaultReminders":[{"method":"popup","minutes":10}]})")),
        .eventColors = palette.event,
        .labelColors = {{"L1", "00FF00"}},
        .binding = QStringLiteral("B"),
        .calendarColor = QStringLiteral("7B9FC2"),
    };
}

// A timed record with the given extra members.
QString record(const QString& extra = {})
{
    QString json = QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-06-01T10:00:00Z"},)"
                                  R"("end":{"dateTime":"2024-06-01T11:00:00Z"})");
    if (!extra.isEmpty())
        json += u',' + extra;
    return json + u'}';
}

std::vector<Event> mapped(const std::vector<QString>& records,
    const GoogleEventMapping::CalendarContext& ctx = context())
{
    std::vector<GoogleEventRecord> decodedRecords;
    for (const auto& json : records)
        decodedRecords.push_back(decoded<GoogleEventRecord>(json));
    auto events = GoogleEventMapping::events(decodedRecords, ctx);
    EXPECT_TRUE(events);
    return events ? *events : std::vector<Event>{};
}

std::optional<Event> mappedOne(const QString& json, const GoogleEventMapping::CalendarContext& ctx = context())
{
    auto events = mapped({json}, ctx);
    if (events.empty())
        return std::nullopt;
    return events.front();
}

Event one(const QString& json)
{
    auto event = mappedOne(json);
    EXPECT_TRUE(event) << json.toStdString();
    return event.value_or(Event{});
}

Instant utc(const char* iso)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

TEST(GoogleEventMapping, DropsCancelledAndUntimedRecords)
{
    const struct {
        QString json;
        bool shown;
    } cases[] = {
        {record(R"("status":"cancelled")"), false},
        {record(R"("status":"Cancelled")"), true},
        {record(R"("status":"tentative")"), true},
        {record(), true},
        {QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-06-01T10:00:00Z"},"end":{"dateTime":"2024-06-01T10:00:00Z"}})"), true},
        {QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-06-01T10:00:00Z"},"end":{"dateTime":"2024-06-01T09:59:59Z"}})"), false},
        {QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-06-01T10:00:00Z"},"end":{}})"), false},
        {QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-06-01T10:00:00Z"}})"), false},
        {QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-02-30T10:00:00Z"},"end":{"dateTime":"2024-06-01T11:00:00Z"}})"), false},
        // A wall-clock time needs the object's own zone; the calendar's is not used.
        {QStringLiteral(R"({"id":"E","start":{"dateTime":"2024-06-01T10:00:00"},"end":{"dateTime":"2024-06-01T11:00:00Z"}})"), false},
    };
    for (const auto& c : cases) {
        const auto event = mappedOne(c.json);
        EXPECT_EQ(event.has_value(), c.shown) << c.json.toStdString();
        if (event) {
            EXPECT_FALSE(event->cancelled);
        }
    }
}

TEST(GoogleEventMapping, ReadsAllDayDatesInTheRightZone)
{
    const QDate june1(2024, 6, 1);
    const QDate june2(2024, 6, 2);
    const auto tokyo = QTimeZone("Asia/Tokyo");
    const auto event = one(QStringLiteral(R"({"id":"E","start":{"date":"2024-06-01"},"end":{"date":"2024-06-02"}})"));
    EXPECT_TRUE(event.allDay);
    EXPECT_EQ(event.start, LocalTime::startOfDay(june1, tokyo));
    EXPECT_EQ(event.end, LocalTime::startOfDay(june2, tokyo)) << "the end stays exclusive";

    const auto ownZone = one(QStringLiteral(
        R"({"id":"E","start":{"date":"2024-06-01","timeZone":"Europe/Berlin"},"end":{"date":"2024-06-02","timeZone":"Europe/Berlin"}})"));
    EXPECT_EQ(ownZone.start, LocalTime::startOfDay(june1, QTimeZone("Europe/Berlin")));

    // Both texts: the timestamp decides the instant, the date makes it all-day.
    const auto both = one(QStringLiteral(
        R"({"id":"E","start":{"date":"2024-06-01","dateTime":"2024-06-01T10:00:00Z"},"end":{"dateTime":"2024-06-01T11:00:00Z"}})"));
    EXPECT_TRUE(both.allDay);
    EXPECT_EQ(both.start, utc("2024-06-01T10:00:00Z"));
    EXPECT_FALSE(mappedOne(QStringLiteral(
        R"({"id":"E","start":{"date":"2024-06-01","dateTime":"2024-06-01T25:00:00Z"},"end":{"date":"2024-06-02"}})")));

    // No zone anywhere, or only names that are no zone: the device's zone.
    auto noZone = context();
    noZone.calendar.timeZone.reset();
    const auto device = QTimeZone::systemTimeZone();
    for (const QString& json : {
             QStringLiteral(R"({"id":"E","start":{"date":"2024-06-01"},"end":{"date":"2024-06-02"}})"),
             QStringLiteral(R"({"id":"E","start":{"date":"2024-06-01","timeZone":"Nowhere/Else"},"end":{"date":"2024-06-02"}})"),
         }) {
        const auto event = mappedOne(json, noZone);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->start, LocalTime::startOfDay(june1, device)) << json.toStdString();
    }
    for (const char* bad : {"2024-02-30", "2024-6-1", "20240601", "2024-06-01T00:00", ""}) {
        const auto moment = GoogleEventRecord::Moment{.date = QString::fromLatin1(bad)};
        EXPECT_FALSE(GoogleEventMapping::date(moment, QStringLiteral("UTC"))) << bad;
    }
    EXPECT_FALSE(GoogleEventMapping::date(std::nullopt, QStringLiteral("UTC")));
}

TEST(GoogleEventMapping, IdentifiesEventsSeriesAndMovedInstances)
{
    const auto plain = one(record(R"("iCalUID":"uid@google.com")"));
    EXPECT_EQ(plain.id, QStringLiteral("B|google:team@example.com|E"));
    EXPECT_EQ(plain.calendarID, QStringLiteral("google:team@example.com"));
    EXPECT_EQ(plain.providerEventID, QStringLiteral("E"));
    EXPECT_EQ(plain.calendarUID, QStringLiteral("uid@google.com"));
    EXPECT_FALSE(plain.seriesID);

    const auto moved = one(record(
        R"("recurringEventId":"R","originalStartTime":{"dateTime":"2024-06-01T10:00:00Z"},"recurrence":["RRULE:FREQ=WEEKLY;INTERVAL=2"])"));
    EXPECT_EQ(moved.id, QStringLiteral("B|google:team@example.com|E|1717236000.0"));
    EXPECT_EQ(moved.seriesID, QStringLiteral("B|google:team@example.com|R"));
    EXPECT_EQ(moved.recurrenceWeeks, 2);

    const auto fractional = one(record(R"("originalStartTime":{"dateTime":"2024-06-01T10:00:00.5Z"})"));
    EXPECT_EQ(fractional.id, QStringLiteral("B|google:team@example.com|E|1717236000.5"));
    // An all-day original start is the calendar zone's midnight.
    const auto allDayOriginal = one(record(R"("originalStartTime":{"date":"2024-06-01"})"));
    EXPECT_EQ(allDayOriginal.id, QStringLiteral("B|google:team@example.com|E|1717167600.0"));
    const auto unconvertible = one(record(R"("originalStartTime":{"dateTime":"yesterday"})"));
    EXPECT_EQ(unconvertible.id, QStringLiteral("B|google:team@example.com|E"));
}

TEST(GoogleEventMapping, TheSelfAttendeeDecidesTheEventAttendance)
{
    const struct {
        const char* attendees;
        Attendance attendance;
    } cases[] = {
        {R"([{"self":true,"responseStatus":"accepted"}])", Attendance::accepted},
        {R"([{"self":true,"responseStatus":"declined"}])", Attendance::declined},
        {R"([{"self":true,"responseStatus":"tentative"}])", Attendance::pending},
        {R"([{"self":true,"responseStatus":"needsAction"}])", Attendance::pending},
        {R"([{"self":true,"responseStatus":"maybe"}])", Attendance::unknown},
        {R"([{"self":true}])", Attendance::unknown},
        {R"([{"email":"a@x","responseStatus":"accepted"}])", Attendance::unknown},
        // The first self entry wins.
        {R"([{"self":false,"responseStatus":"accepted"},{"self":true,"responseStatus":"declined"},{"self":true,"responseStatus":"accepted"}])",
            Attendance::declined},
        {"[]", Attendance::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one(record(QStringLiteral(R"("attendees":)") + QString::fromLatin1(c.attendees))).attendance, c.attendance)
            << c.attendees;
    // Being the organizer says nothing about the response.
    EXPECT_EQ(one(record(R"("organizer":{"self":true,"email":"me@x"})")).attendance, Attendance::unknown);
}

TEST(GoogleEventMapping, MapsEveryAttendee)
{
    const auto event = one(record(R"("attendees":[
        {"email":"room@resource.calendar.google.com","resource":true,"responseStatus":"accepted"},
        {"displayName":"Ada","email":"ada@x","id":"1234","organizer":true,"responseStatus":"tentative"},
        {"email":"bob@x","responseStatus":"needsAction"},
        {"responseStatus":"declined","self":true},
        {"displayName":"","responseStatus":"somethingNew"}],
        "organizer":{"email":"ada@x","self":false},"attendeesOmitted":true)"));
    ASSERT_TRUE(event.attendees);
    const auto& people = *event.attendees;
    ASSERT_EQ(people.size(), 5u);
    const struct {
        const char* id;
        const char* name;
        InvitationResponse response;
        Attendance attendance;
        std::optional<bool> isCurrentUser;
    } expected[] = {
        {"participant-0", "room@resource.calendar.google.com", InvitationResponse::accepted, Attendance::accepted, false},
        {"participant-1", "Ada", InvitationResponse::tentative, Attendance::pending, false},
        {"participant-2", "bob@x", InvitationResponse::pending, Attendance::pending, false},
        {"participant-3", "Unnamed participant", InvitationResponse::declined, Attendance::declined, true},
        {"participant-4", "", InvitationResponse::unknown, Attendance::unknown, false},
    };
    for (qsizetype i = 0; i < people.size(); ++i) {
        EXPECT_EQ(people[i].id, QString::fromLatin1(expected[i].id));
        EXPECT_EQ(people[i].name, QString::fromLatin1(expected[i].name)) << i;
        EXPECT_EQ(people[i].response, expected[i].response) << i;
        EXPECT_EQ(people[i].attendance, expected[i].attendance) << i;
        EXPECT_EQ(people[i].isCurrentUser, expected[i].isCurrentUser) << i;
        EXPECT_FALSE(people[i].isGroup || people[i].members || people[i].membershipNote) << i;
    }
    EXPECT_EQ(people[0].isResource, true);
    EXPECT_EQ(people[1].googleProfileID, QStringLiteral("1234"));
    EXPECT_EQ(people[1].organizer, true);
    EXPECT_EQ(people[1].email, QStringLiteral("ada@x"));
    EXPECT_FALSE(people[2].organizer);
    EXPECT_EQ(event.organizerEmail, QStringLiteral("ada@x"));
    EXPECT_EQ(event.organizerIsCurrentUser, false);
    EXPECT_EQ(event.responsesPartial, true);

    // Nobody is known to be the user: isCurrentUser stays absent, unless the
    // organizer is the user.
    const auto unknown = one(record(R"("attendees":[{"email":"a@x"}])"));
    EXPECT_FALSE(unknown.attendees->front().isCurrentUser);
    EXPECT_FALSE(unknown.organizerEmail);
    EXPECT_FALSE(unknown.responsesPartial);
    const auto organizerIsUser = one(record(R"("attendees":[{"email":"a@x"}],"organizer":{"self":true})"));
    EXPECT_EQ(organizerIsUser.attendees->front().isCurrentUser, false);
    EXPECT_FALSE(one(record()).attendees) << "no list stays absent";
    EXPECT_EQ(one(record(R"("attendees":[])")).attendees, QList<Attendee>{});
}

TEST(GoogleEventMapping, TheMeetingsOfOneCalendarShareTheTextsOfTheirGuests)
{
    const QString guests = QStringLiteral(R"("attendees":[{"displayName":"Ada","email":"ada@x"}],"organizer":{"email":"ada@x"})");
    QString second = record(guests);
    second.replace(QStringLiteral(R"("id":"E")"), QStringLiteral(R"("id":"F")"));
    const auto events = mapped({record(guests), second});
    ASSERT_EQ(events.size(), 2u);
    const Attendee& first = events[0].attendees->at(0);
    const Attendee& again = events[1].attendees->at(0);
    EXPECT_EQ(first.name, QStringLiteral("Ada"));
    EXPECT_EQ(again.name.constData(), first.name.constData());
    EXPECT_EQ(again.id.constData(), first.id.constData());
    EXPECT_EQ(again.email->constData(), first.email->constData());
    EXPECT_EQ(events[1].organizerEmail->constData(), first.email->constData());
}

TEST(GoogleEventMapping, FindsConferenceAndOtherLinks)
{
    const auto event = one(record(R"(
        "location":"Room 4 https://zoom.us/j/123456",
        "description":"Agenda: https://docs.example.com/agenda and https://meet.google.com/abc-defg-hij",
        "hangoutLink":"https://meet.google.com/abc-defg-hij",
        "conferenceData":{"entryPoints":[
            {"entryPointType":"video","uri":"https://teams.microsoft.com/l/meetup-join/xyz"},
            {"entryPointType":"more","uri":"https://tel.meet/more"},
            {"entryPointType":"video"}]})"));
    const std::vector<WebLink> conference{webLink("https://zoom.us/j/123456"), webLink("https://meet.google.com/abc-defg-hij"),
        webLink("https://teams.microsoft.com/l/meetup-join/xyz")};
    EXPECT_EQ(event.links, conference);
    EXPECT_EQ(event.otherLinks, std::vector<WebLink>{webLink("https://docs.example.com/agenda")});
    EXPECT_EQ(event.location, QStringLiteral("Room 4 https://zoom.us/j/123456"));
    const auto none = one(record(R"("description":"http://meet.google.com/abc-defg-hij")"));
    EXPECT_TRUE(none.links.empty() && none.otherLinks.empty());
}

TEST(GoogleEventMapping, WritesDialInLines)
{
    const auto event = one(record(R"("conferenceData":{"entryPoints":[
        {"entryPointType":"phone","uri":"tel:+1-555-0100","pin":"123456"},
        {"entryPointType":"phone","uri":"tel:+44-20-7946-0000","label":"+44 20 7946 0000"},
        {"entryPointType":"phone","uri":"tel:+1-555-0101;tel:x"},
        {"entryPointType":"phone","uri":"TEL:+1-555-0102"},
        {"entryPointType":"phone","uri":"sip:123@example.com"},
        {"entryPointType":"phone","label":"no uri"},
        {"entryPointType":"sip","uri":"tel:+1-555-0103"}]})"));
    EXPECT_EQ(event.dialIn, (QStringList{QString::fromUtf8("+1-555-0100 · PIN: 123456"), "+44 20 7946 0000", "+1-555-0101;x"}));
    EXPECT_TRUE(one(record()).dialIn.isEmpty());
}

TEST(GoogleEventMapping, WritesReminderLines)
{
    const struct {
        const char* reminders;
        QStringList lines;
    } cases[] = {
        {R"({"useDefault":true,"overrides":[{"minutes":5}]})", {"10 minutes before"}},
        {R"({"useDefault":false})", {}},
        {R"({"overrides":[{"method":"email","minutes":0},{"method":"popup","minutes":1},{"minutes":-5},{"method":"email"},{"method":"Email","minutes":30}]})",
            {QString::fromUtf8("At start · Email"), "1 minute before", "30 minutes before"}},
        {R"({})", {}},
        // Whole minutes beyond 32 bits are still whole minutes.
        {R"({"overrides":[{"minutes":3000000000}]})", {"3000000000 minutes before"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one(record(QStringLiteral(R"("reminders":)") + QString::fromLatin1(c.reminders))).reminders, c.lines)
            << c.reminders;
    EXPECT_TRUE(one(record()).reminders.isEmpty());
    auto noDefaults = context();
    noDefaults.calendar.defaultReminders.reset();
    EXPECT_TRUE(mappedOne(record(R"("reminders":{"useDefault":true})"), noDefaults)->reminders.isEmpty());
}

TEST(GoogleEventMapping, KeepsOnlySafeAttachments)
{
    const QString longTitle(200, u'x');
    const auto event = one(record(QStringLiteral(R"("attachments":[
        {"fileId":"f1","title":"Plan","fileUrl":"https://drive.google.com/file/d/1","mimeType":"application/pdf"},
        {"fileUrl":"https://drive.google.com/file/d/2"},
        {"title":"%1","fileUrl":"https://drive.google.com/file/d/3"},
        {"title":"plain http","fileUrl":"http://drive.google.com/file/d/4"},
        {"title":"user","fileUrl":"https://ada@drive.google.com/file/d/5"},
        {"title":"port","fileUrl":"https://drive.google.com:8443/file/d/6"},
        {"title":"port 443","fileUrl":"https://drive.google.com:443/file/d/7"},
        {"title":"not a url","fileUrl":"https://"},
        {"title":"no url"}])").arg(longTitle)));
    ASSERT_TRUE(event.attachments);
    const auto& files = *event.attachments;
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0], (EventAttachment{.id = "f1", .title = "Plan", .url = webLink("https://drive.google.com/file/d/1"),
                            .mimeType = QStringLiteral("application/pdf")}));
    EXPECT_EQ(files[1].id, QStringLiteral("https://drive.google.com/file/d/2"));
    EXPECT_EQ(files[1].title, QStringLiteral("Attachment"));
    EXPECT_FALSE(files[1].mimeType);
    EXPECT_EQ(files[2].title, longTitle.left(160));
    EXPECT_EQ(files[3].url, webLink("https://drive.google.com:443/file/d/7"));
    EXPECT_EQ(one(record()).attachments, std::vector<EventAttachment>{});
}

TEST(GoogleEventMapping, ChoosesLabelThenEventThenCalendarColors)
{
    const struct {
        const char* members;
        const char* color;
        bool explicitColor;
    } cases[] = {
        {R"("colorId":"5")", "A1B2C3", true},
        {R"("colorId":"6")", "7B9FC2", false}, // not six digits
        {R"("colorId":"99")", "7B9FC2", false},
        {R"("eventLabelId":"L1","colorId":"5")", "00FF00", true},
        {R"("eventLabelId":"L2","colorId":"5")", "A1B2C3", true},
        {R"("summary":"plain")", "7B9FC2", false},
    };
    for (const auto& c : cases) {
        const auto event = one(record(QString::fromLatin1(c.members)));
        EXPECT_EQ(event.color, QString::fromLatin1(c.color)) << c.members;
        EXPECT_EQ(event.hasExplicitEventColor, c.explicitColor) << c.members;
    }
    auto noPalette = context();
    noPalette.eventColors.reset();
    noPalette.calendarColor = QStringLiteral("123456");
    const auto event = mappedOne(record(R"("colorId":"5")"), noPalette);
    EXPECT_EQ(event->color, QStringLiteral("123456"));
    EXPECT_EQ(event->hasExplicitEventColor, false);
}

TEST(GoogleEventMapping, LinksOnlySecureCalendarPages)
{
    const struct {
        const char* link;
        bool kept;
    } cases[] = {
        {"https://www.google.com/calendar/event?eid=abc", true},
        {"http://www.google.com/calendar/event?eid=abc", false},
        {"HTTPS://www.google.com/calendar/event?eid=abc", false},
        {"https://WWW.google.com/calendar/event?eid=abc", false},
        {"https://calendar.google.com/calendar/event?eid=abc", false},
        {"https://www.google.com.evil.example/calendar", false},
        {"not a link", false},
    };
    for (const auto& c : cases) {
        const auto event = one(record(QStringLiteral(R"("htmlLink":"%1")").arg(QString::fromLatin1(c.link))));
        EXPECT_EQ(event.calendarURL.has_value(), c.kept) << c.link;
        if (c.kept) {
            EXPECT_EQ(event.calendarURL, webLink(QString::fromLatin1(c.link)));
        }
    }
}

TEST(GoogleEventMapping, FillsTheRemainingFields)
{
    const auto bare = one(record());
    EXPECT_EQ(bare.title, QStringLiteral("Busy"));
    EXPECT_EQ(bare.category, Category::meeting);
    EXPECT_EQ(bare.availability, Availability::busy);
    EXPECT_EQ(bare.location, QString());
    EXPECT_FALSE(bare.detail);
    EXPECT_FALSE(bare.demoJoinable);
    EXPECT_FALSE(bare.allDay);
    EXPECT_EQ(bare.start, utc("2024-06-01T10:00:00Z"));
    EXPECT_EQ(bare.end, utc("2024-06-01T11:00:00Z"));

    EXPECT_EQ(one(record(R"("summary":"")")).title, QString());
    for (const char* type : {"focusTime", "workingLocation", "outOfOffice"})
        EXPECT_EQ(one(record(QStringLiteral(R"("eventType":"%1")").arg(type))).category, Category::context) << type;
    EXPECT_EQ(one(record(R"("eventType":"default")")).category, Category::meeting);
    EXPECT_EQ(one(record(R"("transparency":"transparent")")).availability, Availability::free);
    EXPECT_EQ(one(record(R"("transparency":"opaque")")).availability, Availability::busy);

    const QString longDescription = QString(40000, u'd');
    const auto described = one(record(QStringLiteral(R"("description":"%1")").arg(longDescription)));
    EXPECT_EQ(described.detail, longDescription.left(32768));
    EXPECT_EQ(one(record(R"("description":"")")).detail, QString());
}

TEST(GoogleEventMapping, StopsWhenCancelled)
{
    std::stop_source source;
    source.request_stop();
    const std::vector<GoogleEventRecord> records{decoded<GoogleEventRecord>(record())};
    EXPECT_FALSE(GoogleEventMapping::events(records, context(), source.get_token()));
    const auto empty = GoogleEventMapping::events({}, context(), source.get_token());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(GoogleEventRecord, DecodesStrictlyButTolerantly)
{
    const auto tolerant = json::decode<GoogleEventRecord>(
        R"({"id":"E","summary":null,"kind":"calendar#event","start":{"dateTime":"x","extra":1},"attendees":[{"email":"a@x","comment":"hi"}]})");
    ASSERT_TRUE(tolerant);
    EXPECT_FALSE(tolerant->summary);
    EXPECT_EQ(tolerant->attendees->front().email, QStringLiteral("a@x"));

    for (const char* bad : {
             R"({"summary":"no id"})",
             R"({"id":5})",
             R"({"id":"E","start":{"dateTime":12}})",
             R"({"id":"E","attendees":[{"self":"yes"}]})",
             R"({"id":"E","recurrence":["RRULE:FREQ=WEEKLY",null]})",
             R"({"id":"E","reminders":{"overrides":[{"minutes":1.5}]}})",
             R"({"id":"E","conferenceData":{"entryPoints":{}}})",
             R"({"id":"E","attendeesOmitted":"true"})",
         })
        EXPECT_FALSE(json::decode<GoogleEventRecord>(bad)) << bad;
}

} // namespace
} // namespace tarnwick
