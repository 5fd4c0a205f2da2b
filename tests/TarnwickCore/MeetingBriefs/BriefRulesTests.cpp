/*
 * Pins down how BriefRules turns a calendar event into content keys, a meeting type, cleaned
 * notes, a sort order and a list of next meetings. The tests build events in memory, pass them to
 * BriefRules and compare the result; many run a table whose row name is printed on failure. Small
 * helpers make a fresh event or guest list per call, so a change made for one row can't reach the
 * next. The current time is an argument, not read from the clock, and the only object the tests
 * share is the constant time zone.
 */
#include "MeetingBriefs/BriefRules.h"

#include "Support/Digest.h"
#include "Support/LocalTime.h"
#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Hashes the literal's bytes as they stand, so an expected document must be spelled exactly as the
// rules write it, down to key order, escapes and UTF-8 bytes.
QString hashOf(const char* json) { return hexDigest(sha256(QByteArray(json))); }

// The starting point for the key comparisons. Ben comes first although Ada sorts before him, and
// his organizer flag is unset while hers is true; the reordering and flag rows depend on both.
Event occurrence()
{
    return Event{
        .id = "e1",
        .title = "Design review",
        .location = "Room 4",
        .attendees = QList<Attendee>{
            Attendee{.id = "b", .name = "Ben", .email = "ben@example.com"},
            Attendee{.id = "a", .name = "Ada", .email = "ada@example.com", .organizer = true},
        },
        .detail = "Agenda",
        .attachments = std::vector<EventAttachment>{},
    };
}

} // namespace

TEST(BriefRules, ContentKeyHashesTheSortedEscapedDocument)
{
    // Each field holds something the key must clean: a double blank, a location of one blank, and
    // no detail at all.
    Event event{.id = "x", .title = "A/B  review", .location = " ", .attachments = std::vector<EventAttachment>{}};
    event.attendees = QList<Attendee>{Attendee{.id = "1", .name = " Zo\u00eb\n", .email = " Zoe@Example.COM "}};
    // In the hashed text the guest has lost its id, the name its outer whitespace, and the address
    // its blanks and capitals. The blank location and the absent detail both become empty strings,
    // the keys are in alphabetical order, and the slash is escaped. Changing any of this would
    // change the keys already computed for the same content.
    EXPECT_EQ(BriefRules::contentKey(event),
        "v2:" + hashOf("{\"attendees\":[{\"email\":\"zoe@example.com\",\"name\":\"Zo\xc3\xab\"}],"
                       "\"location\":\"\",\"notes\":\"\",\"title\":\"A\\/B review\"}"));
}

// The older key has no "v2:" prefix and cleans nothing, so it must stay byte for byte what it was
// for keys of that form to be recognised.
TEST(BriefRules, LegacyKeyHashesTheRawRecords)
{
    // Guest 2 stands before guest 1, and only guest 2 has an organizer flag, to show that order is
    // kept and an unset flag is left out.
    Event event{.id = "x", .title = "T ", .location = "a/b", .attachments = std::vector<EventAttachment>{}};
    event.attendees = QList<Attendee>{Attendee{.id = "2", .name = "Ben", .organizer = false}, Attendee{.id = "1", .name = "Ada"}};
    // The title keeps its trailing blank and the guests keep their ids, but the slash is escaped
    // here too. An explicit false is written out, unlike the unset flag of the second guest.
    EXPECT_EQ(BriefRules::legacyContentKey(event),
        hashOf(R"({"attendees":[{"id":"2","name":"Ben","organizer":false},{"id":"1","name":"Ada"}],"location":"a\/b","notes":"","title":"T "})"));
}

TEST(BriefRules, ContentKeyIgnoresOnlyWhatNormalisationRemoves)
{
    const QString base = BriefRules::contentKey(occurrence());
    EXPECT_TRUE(base.startsWith("v2:"));
    // Three characters of prefix and 64 hexadecimal digits of SHA-256.
    EXPECT_EQ(base.size(), 67);

    // Each row edits a copy of the same occurrence. With same set to true the edit must vanish in
    // normalisation; with false it must reach the key. Letter case shows the difference: it is
    // folded in addresses but counts in titles and guest names. An organizer flag going from unset
    // to false counts as a change as well.
    struct Case {
        const char* name;
        void (*change)(Event&);
        bool same;
    } cases[] = {
        {"guests reordered", [](Event& e) { std::swap((*e.attendees)[0], (*e.attendees)[1]); }, true},
        {"whitespace runs", [](Event& e) { e.title = "  Design\t\nreview "; e.detail = "Agenda\n"; }, true},
        {"address case and blanks", [](Event& e) { (*e.attendees)[0].email = " BEN@example.com"; }, true},
        {"ids and responses", [](Event& e) { (*e.attendees)[0].id = "z"; (*e.attendees)[0].response = InvitationResponse::declined; }, true},
        {"fields outside the content", [](Event& e) { e.start = Instant{5}; e.links = {tarnwick::testing::webLink("https://zoom.us/j/1")}; }, true},
        {"title", [](Event& e) { e.title = "Design Review"; }, false},
        {"guest name case", [](Event& e) { (*e.attendees)[0].name = "BEN"; }, false},
        {"organizer flag absent to false", [](Event& e) { (*e.attendees)[0].organizer = false; }, false},
        {"guest added", [](Event& e) { e.attendees->push_back(Attendee{.id = "c", .name = "Cy"}); }, false},
        {"description removed", [](Event& e) { e.detail.reset(); }, false},
        {"location", [](Event& e) { e.location = "Room 5"; }, false},
    };
    for (const auto& c : cases) {
        Event changed = occurrence();
        c.change(changed);
        EXPECT_EQ(BriefRules::contentKey(changed) == base, c.same) << c.name;
    }

    // The same visible text, once with a single code point for the accented letter and once with a
    // plain e and a combining accent. The current key treats them as equal; the older one hashes
    // the raw text and tells them apart.
    Event composed = occurrence();
    composed.location = "Salle \u00e9";
    Event decomposed = occurrence();
    decomposed.location = "Salle e\u0301";
    EXPECT_EQ(BriefRules::contentKey(composed), BriefRules::contentKey(decomposed));
    EXPECT_NE(BriefRules::legacyContentKey(composed), BriefRules::legacyContentKey(decomposed));
}

namespace {

// One guest per address; a null address is a guest without one.
QList<Attendee> guestsWith(std::initializer_list<const char*> addresses)
{
    QList<Attendee> guests;
    for (const char* address : addresses) {
        // The list's size before the append serves as id, so guests are numbered "0", "1" and so
        // on.
        Attendee guest{.id = QString::number(guests.size()), .name = "Guest"};
        // A null pointer must not reach fromUtf8 as if it were text: it leaves the address unset,
        // whereas "" sets an empty one. The classification table uses both.
        if (address)
            guest.email = QString::fromUtf8(address);
        guests.push_back(guest);
    }
    return guests;
}

// Makes guests with distinct addresses in one domain, for rows where the head count matters.
QList<Attendee> crowd(int count)
{
    QList<Attendee> guests;
    for (int i = 0; i < count; ++i)
        guests.push_back(Attendee{.id = QString::number(i), .name = "G", .email = QStringLiteral("g%1@pellmoor.example").arg(i)});
    return guests;
}

} // namespace

// Several rows satisfy more than one rule on purpose, so the expected type shows which rule comes
// first. Reordering the rules in classify breaks these rows even if each rule still works alone.
TEST(BriefRules, ClassifyTakesTheFirstRuleThatApplies)
{
    BriefConfiguration company;
    company.companyDomain = "Pellmoor.example";
    BriefConfiguration managed;
    managed.managerEmail = "Boss@pellmoor.example";
    // Ada and Cy share a team and Ben is in another, so adding or removing Ben decides whether a
    // meeting spans teams.
    const BriefRules::Teams teams{{"ada@pellmoor.example", "Core"}, {"ben@pellmoor.example", "Apps"}, {"cy@pellmoor.example", "Core"}};
    // The manager has declined, which leaves one guest who counts.
    auto declined = guestsWith({"boss@pellmoor.example", "me@pellmoor.example"});
    declined[0].attendance = Attendance::declined;
    // Thirteen invited but twelve counted, which is just inside the limit for an ordinary meeting.
    auto thirteenOneDeclined = crowd(13);
    thirteenOneDeclined[4].attendance = Attendance::declined;

    // Keywords match in any letter case and inside longer words, as "Screening" and "Asynchronous"
    // show. "Lunch sync" and "weekly 1:1" also contain a team sync word, but the earlier rule
    // wins. Guests who declined don't count: 13 guests titled "Chat" with one declined fall back
    // to unknown. The manager rule stops at two guests, and two guests make a one-to-one without a
    // title keyword only if the event has a series id.
    struct Case {
        const char* name;
        Event event;
        BriefConfiguration config;
        BriefMeetingType type;
    } cases[] = {
        {"context entry whatever its title", Event{.title = "Interview", .category = Category::context}, {}, BriefMeetingType::focus_block},
        {"lunch before sync", Event{.title = "Lunch sync"}, {}, BriefMeetingType::focus_block},
        {"debrief before interview", Event{.title = "Interview DEBRIEF"}, {}, BriefMeetingType::candidate_debrief},
        {"screen inside a word", Event{.title = "Screening call"}, {}, BriefMeetingType::hiring_interview},
        {"one-to-one before team sync", Event{.title = "weekly 1:1"}, {}, BriefMeetingType::one_on_one},
        {"sync inside a word", Event{.title = "Asynchronous updates"}, {}, BriefMeetingType::team_sync},
        {"no rule", Event{.title = "Chat"}, {}, BriefMeetingType::unknown},
        {"manager second of two, before 1:1", Event{.title = "1:1", .attendees = guestsWith({"me@pellmoor.example", "boss@Pellmoor.example"})},
         managed, BriefMeetingType::skip_level_or_manager},
        {"manager alone", Event{.title = "Chat", .attendees = guestsWith({"BOSS@pellmoor.example"})}, managed,
         BriefMeetingType::skip_level_or_manager},
        {"manager among three", Event{.title = "Chat", .attendees = guestsWith({"a@x", "b@x", "boss@pellmoor.example"})}, managed,
         BriefMeetingType::unknown},
        {"manager's address not trimmed", Event{.title = "Chat", .attendees = guestsWith({" boss@pellmoor.example"})}, managed,
         BriefMeetingType::unknown},
        {"manager declined", Event{.title = "Chat", .attendees = declined}, managed, BriefMeetingType::unknown},
        {"two in a series", Event{.title = "Chat", .attendees = guestsWith({"a@x", "b@x"}), .seriesID = "s"}, {}, BriefMeetingType::one_on_one},
        {"two outside a series", Event{.title = "Chat", .attendees = guestsWith({"a@x", "b@x"})}, {}, BriefMeetingType::unknown},
        {"12 guests", Event{.title = "Weekly", .attendees = crowd(12)}, {}, BriefMeetingType::team_sync},
        {"13 guests", Event{.title = "Weekly", .attendees = crowd(13)}, {}, BriefMeetingType::all_hands_or_large},
        {"13 guests, one declined", Event{.title = "Chat", .attendees = thirteenOneDeclined}, {}, BriefMeetingType::unknown},
        {"outside domain", Event{.title = "Sync", .attendees = guestsWith({"a@PELLMOOR.example", "b@other.example"})}, company,
         BriefMeetingType::external},
        {"address without @ counts as outside", Event{.title = "Chat", .attendees = guestsWith({"nohost"})}, company, BriefMeetingType::external},
        {"trailing @ dropped", Event{.title = "Chat", .attendees = guestsWith({"a@pellmoor.example@"})}, company, BriefMeetingType::unknown},
        {"no or empty address", Event{.title = "Chat", .attendees = guestsWith({nullptr, ""})}, company, BriefMeetingType::unknown},
        {"outsider declined", Event{.title = "Chat", .attendees = declined}, company, BriefMeetingType::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefRules::classify(c.event, c.config, teams), c.type) << c.name;

    // Two Core guests and one from Apps, with Ada's address capitalised to show that the team
    // lookup ignores case. The title alone would give team_sync, so cross_team has to be tested
    // before it.
    Event crossTeam{.title = "Weekly", .attendees = guestsWith({"Ada@pellmoor.example", "cy@pellmoor.example", "ben@pellmoor.example"})};
    EXPECT_EQ(BriefRules::classify(crossTeam, {}, teams), BriefMeetingType::cross_team);
    // Without a team map no guest has a known team, and the title decides.
    EXPECT_EQ(BriefRules::classify(crossTeam, {}), BriefMeetingType::team_sync);
    // Ben makes way for a guest without an address, who belongs to no team. Only Core is left, so
    // the meeting no longer crosses teams.
    crossTeam.attendees->pop_back();
    crossTeam.attendees->push_back(Attendee{.id = "d", .name = "Di"});
    EXPECT_EQ(BriefRules::classify(crossTeam, {}, teams), BriefMeetingType::team_sync);
    // Ada and Ben are in different teams, yet with a series id and a third guest who is in no team
    // the result is team_sync.
    crossTeam.seriesID = "s";
    crossTeam.attendees = guestsWith({"ada@pellmoor.example", "ben@pellmoor.example", "x@pellmoor.example"});
    EXPECT_EQ(BriefRules::classify(crossTeam, {}, teams), BriefMeetingType::team_sync);
}

TEST(BriefRules, NotesKeepOnlyTheLinesWorthReading)
{
    // Expected texts are exact, blanks included. The indent before "- Budget" survives, and each
    // of the four tags turns into one blank, which leaves two between "First" and "Second" and one
    // at either end. A line holding just a link or its placeholder is dropped, while a link inside
    // a sentence is replaced and the sentence kept. With limit 2, two accented letters remain
    // although they take four UTF-16 units.
    struct Case {
        const char* name;
        QString description;
        qsizetype limit;
        QString notes;
    } cases[] = {
        {"boilerplate and link lines", QStringLiteral("Agenda\n  - Budget\n\nJoin Zoom Meeting\nJOIN zoom meeting now\n---\n"
                                                      "https://zoom.us/j/1\n[link omitted]\nzoommtg://zoom.us/join\n"
                                                      "Video call link: meet\nDial in +1 555\nMeeting ID: 1"),
         600, QStringLiteral("Agenda\n  - Budget")},
        {"a link inside a line", QStringLiteral("Notes: https://docs.example/x"), 600, QStringLiteral("Notes: [link omitted]")},
        {"entities", QStringLiteral("Tom &amp; Jerry&nbsp;plan"), 600, QStringLiteral("Tom & Jerry plan")},
        {"tags become blanks", QStringLiteral("<p>First</p><p>Second</p>"), 600, QStringLiteral(" First  Second ")},
        {"Unicode separators and CRLF", QStringLiteral("One\u2028Two\u2029Three\r\nFour"), 600, QStringLiteral("One\nTwo\nThree\nFour")},
        {"limit in user-perceived characters", QStringLiteral("e\u0301e\u0301e\u0301"), 2, QStringLiteral("e\u0301e\u0301")},
        {"limit 0", QStringLiteral("Agenda"), 0, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefRules::notes(c.description, c.limit), c.notes) << c.name;

    // Cleaning keeps four bytes per character of the limit, never below
    // 2048, so notes after a long run of dropped lines are kept or lost.
    const auto after = [](int droppedLines) { return QStringLiteral("-\n").repeated(droppedLines) + QStringLiteral("Agenda"); };
    // Each dropped line is two bytes. For limit 10 the floor of 2048 applies: 1000 lines and
    // "Agenda" take 2006 bytes and fit, but after 1100 lines the word starts at byte 2200 and is
    // cut off. For limit 600 the allowance is 2400 bytes, so 2206 fit and a start at 2600 doesn't.
    EXPECT_EQ(BriefRules::notes(after(1000), 10), "Agenda");
    EXPECT_EQ(BriefRules::notes(after(1100), 10), "");
    EXPECT_EQ(BriefRules::notes(after(1100), 600), "Agenda");
    EXPECT_EQ(BriefRules::notes(after(1300), 600), "");
}

// The first two digests are written out in full, so a mistake in hexDigest or sha256 can't hide by
// being on both sides of the comparison.
TEST(BriefRules, FileKeyIsTheHexadecimalDigestOfTheText)
{
    EXPECT_EQ(BriefRules::fileKey(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(BriefRules::fileKey("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The expected side names the two UTF-8 bytes of the letter, so hashing the text in another
    // encoding would fail.
    EXPECT_EQ(BriefRules::fileKey("\u00e9"), hexDigest(sha256(QByteArray("\xc3\xa9"))));
}

TEST(BriefRules, PreparationIsEarliestFirstAndHistoryNewestFirst)
{
    // Two events start together and stand in reverse id order, with the earliest between them, so
    // neither result equals the input.
    const std::vector<Event> events{
        Event{.id = "b", .start = Instant{10}},
        Event{.id = "z", .start = Instant{5}},
        Event{.id = "a", .start = Instant{10}},
    };
    const auto ids = [](const std::vector<Event>& list) {
        QStringList out;
        for (const Event& event : list)
            out << event.id;
        return out.join(",");
    };
    auto preparation = events;
    // Equal starts are settled by id, which puts a before b and makes the result independent of
    // the input order, even with an unstable sort.
    std::sort(preparation.begin(), preparation.end(), BriefRules::preparationLess);
    EXPECT_EQ(ids(preparation), "z,a,b");
    auto history = events;
    // A stable sort keeps the input order of events the comparison holds equal, and b precedes a
    // in the input. A plain std::sort would promise nothing for such a tie.
    std::stable_sort(history.begin(), history.end(), BriefRules::historyLess);
    EXPECT_EQ(ids(history), "b,a,z");
}

namespace {

// A fixed zone with daylight saving keeps the results independent of the machine's own zone and
// provides days of 23 and 25 hours.
const QTimeZone nextZone("Europe/Berlin");

Instant nextLocal(QDate date, int hour, int minute) { return LocalTime::resolve(date, hour, minute, 0, nextZone); }

// The title "Review" is neutral, so a row is left out for the property it sets and not for its
// name. Instants count in seconds, hence the factor 60.
Event nextMeeting(const char* id, Instant start, double minutes = 30)
{
    return Event{.id = id, .title = "Review", .start = start, .end = start + minutes * 60};
}

QStringList nextIds(const std::vector<Event>& events)
{
    QStringList ids;
    for (const Event& event : events)
        ids.append(event.id);
    return ids;
}

} // namespace

TEST(BriefRulesNext, KeepsRunningAndComingTimedMeetingsUntilTheEndOfTomorrow)
{
    const QDate tuesday(2026, 1, 6);
    const Instant now = nextLocal(tuesday, 14, 0);
    // Midnight at the end of Wednesday, when seen from Tuesday afternoon.
    const Instant horizon = nextLocal(tuesday.addDays(2), 0, 0);
    // Takes the event by value, so a row can adjust a temporary and hand it on in one expression.
    const auto with = [](Event event, void (*change)(Event&)) {
        change(event);
        return event;
    };
    // Both bounds are exclusive: a meeting ending at now is over, and one starting at the horizon
    // is too late. The start decides at the far end, so the row one minute before it is kept
    // although it runs past midnight. The backwards row ends 599 seconds from now, so it is
    // dropped for its order of times, not for being over.
    struct Case {
        const char* name;
        Event event;
        bool kept;
    } cases[] = {
        {"running, ends in ten minutes", nextMeeting("running", now - 3600, 70), true},
        {"ended exactly now", nextMeeting("ended", now - 1800), false},
        {"a minute before the horizon", nextMeeting("late", horizon - 60), true},
        {"exactly at the horizon", nextMeeting("beyond", horizon), false},
        {"all day", with(nextMeeting("allday", now + 600), [](Event& e) { e.allDay = true; }), false},
        {"cancelled", with(nextMeeting("cancelled", now + 600), [](Event& e) { e.cancelled = true; }), false},
        {"declined", with(nextMeeting("declined", now + 600), [](Event& e) { e.attendance = Attendance::declined; }), false},
        {"ends before it starts", with(nextMeeting("backwards", now + 600), [](Event& e) { e.end = e.start - 1; }), false},
        {"focus block", with(nextMeeting("focus", now + 600), [](Event& e) { e.title = "Focus time"; }), false},
        {"context entry", with(nextMeeting("context", now + 600), [](Event& e) { e.category = Category::context; }), false},
    };
    const auto config = BriefConfiguration::initialDefaults();
    // Each event is passed alone with room for five, so the limit can't be what removes it.
    for (const auto& c : cases)
        EXPECT_EQ(BriefRules::next({c.event}, now, nextZone, config, 5).size(), c.kept ? 1u : 0u) << c.name;
}

// The horizon has to come from the calendar date, not from a fixed number of hours. From noon
// before the spring change it is 35 hours away, and before the autumn change 37. Counting 36 would
// let in the meeting at 00:30 in spring and lose the one at 23:45 in autumn.
TEST(BriefRulesNext, TheHorizonIsLocalMidnightAfterTomorrowWhateverTheDaysLength)
{
    const auto config = BriefConfiguration::initialDefaults();
    struct Case {
        const char* name;
        Instant now;
        QDate dayAfterTomorrow;
    } cases[] = {
        {"late evening", nextLocal(QDate(2026, 1, 6), 23, 30), QDate(2026, 1, 8)},
        // Tomorrow has 23 hours: 28 March 2026 ends a winter day, the clocks
        // go forward in the night to 30 March.
        {"before a spring-forward day", nextLocal(QDate(2026, 3, 28), 12, 0), QDate(2026, 3, 30)},
        // And 25 hours when they go back.
        {"before a fall-back day", nextLocal(QDate(2026, 10, 24), 12, 0), QDate(2026, 10, 26)},
    };
    for (const auto& c : cases) {
        const std::vector<Event> events{
            nextMeeting("last", nextLocal(c.dayAfterTomorrow.addDays(-1), 23, 45), 10),
            nextMeeting("first after", nextLocal(c.dayAfterTomorrow, 0, 30)),
        };
        EXPECT_EQ(nextIds(BriefRules::next(events, c.now, nextZone, config, 5)), QStringList{"last"}) << c.name;
    }
}

TEST(BriefRulesNext, EqualStartsComeInIdOrderUpToTheLimit)
{
    const QDate tuesday(2026, 1, 6);
    const Instant now = nextLocal(tuesday, 9, 0);
    // The latest meeting comes first and the tied pair is in reverse id order, so sorting must
    // happen before the list is cut to the limit.
    const std::vector<Event> events{
        nextMeeting("later", now + 7200),
        nextMeeting("b", now + 3600),
        nextMeeting("a", now + 3600),
    };
    const auto config = BriefConfiguration::initialDefaults();
    EXPECT_EQ(nextIds(BriefRules::next(events, now, nextZone, config, 2)), (QStringList{"a", "b"}));
    // A limit above the number of events returns them all.
    EXPECT_EQ(nextIds(BriefRules::next(events, now, nextZone, config, 9)), (QStringList{"a", "b", "later"}));
    EXPECT_TRUE(BriefRules::next(events, now, nextZone, config, 0).empty());
}

// The running meeting has to be removed before the limit is applied. Removing it from the finished
// list of two would leave just "soon" and never bring in "later".
TEST(BriefRulesNext, AheadLeavesOutMeetingsUnderWaySoTheyTakeNoPlace)
{
    const Instant now = nextLocal(QDate(2026, 1, 6), 9, 0);
    const std::vector<Event> events{
        nextMeeting("running", now - 600),
        nextMeeting("later", now + 7200),
        nextMeeting("soon", now + 600),
    };
    const auto config = BriefConfiguration::initialDefaults();
    EXPECT_EQ(nextIds(BriefRules::next(events, now, nextZone, config, 2)), (QStringList{"running", "soon"}));
    EXPECT_EQ(nextIds(BriefRules::nextAhead(events, now, nextZone, config, 2)), (QStringList{"soon", "later"}));
}
