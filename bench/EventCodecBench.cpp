#include "DomainModel/Event.h"
#include "Support/Json.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tarnwick;

namespace {

// A busy week: 500 events over seven days, with guests (some of them lists
// with members), conference and other links, descriptions, attachments and
// the optional provider fields a synced calendar fills in.
std::vector<Event> week()
{
    const Instant monday = Instant::fromUnixSeconds(1773014400); // 2026-03-09 00:00 UTC
    const QString detail = QStringLiteral(
        "Agenda:\n1. Status since last week\n2. Risks and dependencies\n3. Decisions needed\n\n"
        "Notes: https://docs.example.com/notes/weekly\nJoin by phone: +44 20 7946 0321 PIN 4711#\n"
        "Please read the pre-read before the meeting and add questions to the doc.");
    std::vector<Event> events;
    events.reserve(500);
    for (int i = 0; i < 500; ++i) {
        QList<Attendee> guests;
        const int guestCount = 2 + i % 9;
        for (int g = 0; g < guestCount; ++g) {
            guests.push_back(Attendee{
                .id = QStringLiteral("guest-%1").arg(g),
                .name = QStringLiteral("Guest Number %1").arg(g),
                .email = QStringLiteral("guest.%1@example.com").arg(g),
                .googleProfileID = g % 3 == 0 ? std::optional<QString>(QStringLiteral("1098%1").arg(g)) : std::nullopt,
                .response = InvitationResponse(g % 5),
                .organizer = g == 0,
                .isCurrentUser = g == 1,
            });
        }
        if (i % 5 == 0) {
            guests.push_back(Attendee{
                .id = "list",
                .name = "Platform team",
                .email = QStringLiteral("platform@example.com"),
                .isGroup = true,
                .members = QList<Attendee>{{.id = "m1", .name = "Member One", .email = QStringLiteral("m1@example.com")},
                    {.id = "m2", .name = "Member Two", .email = QStringLiteral("m2@example.com")}},
                .membershipNote = QStringLiteral("Expanded from the list"),
            });
        }
        const Instant start = monday + (i / 72) * 86400.0 + 8 * 3600.0 + (i % 72) * 600.0;
        events.push_back(Event{
            .id = QStringLiteral("evt-%1_20260309T%2").arg(i).arg(i * 7919 % 100000),
            .calendarID = i % 4 == 0 ? QStringLiteral("team@example.com") : QStringLiteral("robin@example.com"),
            .title = QStringLiteral("Weekly sync %1: roadmap, hiring and launch readiness").arg(i),
            .start = start,
            .end = start + 1800.0 + (i % 3) * 900.0,
            .attendance = Attendance(i % 4),
            .category = i % 10 == 0 ? Category::context : Category::meeting,
            .availability = i % 7 == 0 ? Availability::free : Availability::busy,
            .color = "4A94EB",
            .hasExplicitEventColor = i % 2 == 0,
            .location = QStringLiteral("Fjord room, 3rd floor"),
            .links = {*WebLink::parse(QStringLiteral("https://meet.google.com/abc-defg-%1").arg(i % 1000, 3, 10, QChar('0')))},
            .otherLinks = {*WebLink::parse(QStringLiteral("https://docs.example.com/notes/weekly")), *WebLink::parse(QStringLiteral("https://calendar.example.com/event?eid=abc"))},
            .attendees = std::move(guests),
            .detail = detail,
            .dialIn = {"+44 20 7946 0321 PIN 4711#"},
            .reminders = {"10 minutes before"},
            .recurrenceWeeks = i % 2 == 0 ? std::optional<int>(1) : std::nullopt,
            .seriesID = QStringLiteral("series-%1").arg(i % 40),
            .providerEventID = QStringLiteral("provider-%1").arg(i),
            .organizerEmail = QStringLiteral("guest.0@example.com"),
            .organizerIsCurrentUser = false,
            .calendarURL = WebLink::parse(QStringLiteral("https://calendar.example.com/event?eid=%1").arg(i)),
            .attachments = std::vector<EventAttachment>{
                {.id = "deck", .title = "Pre-read.pdf", .url = *WebLink::parse(QStringLiteral("https://files.example.com/pre-read.pdf")), .mimeType = QStringLiteral("application/pdf")}},
        });
    }
    return events;
}

void encodeWeek(benchmark::State& state)
{
    const auto events = week();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::encode(events);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["events/s"] = benchmark::Counter(double(state.iterations() * events.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(encodeWeek)->Unit(benchmark::kMillisecond);

void decodeWeek(benchmark::State& state)
{
    const auto events = week();
    const std::string text = *json::encode(events);
    for (auto _ : state) {
        auto decoded = json::decode<std::vector<Event>>(text);
        if (!decoded || decoded->size() != events.size())
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
    state.counters["events/s"] = benchmark::Counter(double(state.iterations() * events.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(decodeWeek)->Unit(benchmark::kMillisecond);

// Decoding with the round trip checked once: the week must come back equal.
void roundTripCheck(benchmark::State& state)
{
    const auto events = week();
    for (auto _ : state) {
        const auto decoded = json::decode<std::vector<Event>>(*json::encode(events));
        if (!decoded || *decoded != events)
            state.SkipWithError("round trip changed the events");
    }
}
BENCHMARK(roundTripCheck)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
