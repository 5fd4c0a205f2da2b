#include "CalendarSources/Google/GoogleEventMapping.h"
#include "Support/Json.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>

using namespace tarnwick;

namespace {

// One full events page as Google sends it for a busy shared calendar: 2,500
// single events with guests, Meet conference data with a phone entry,
// descriptions with links, reminders, some attachments, labels and colours,
// moved instances of series and a few cancelled occurrences.
std::string page()
{
    const qint64 monday = 1773014400; // 2026-03-09 00:00 UTC
    json::Value items = json::Value::array();
    for (int i = 0; i < 2500; ++i) {
        const qint64 start = monday + qint64(i / 12) * 86400 + (8 + i % 10) * 3600;
        const auto stamp = [](qint64 unix) {
            return QDateTime::fromSecsSinceEpoch(unix, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()
                + "Z";
        };
        json::Value attendees = json::Value::array();
        const int guests = 2 + i % 9;
        for (int g = 0; g < guests; ++g) {
            json::Value person = {
                {"email", "guest." + std::to_string(g) + "@example.com"},
                {"displayName", "Guest Number " + std::to_string(g)},
                {"responseStatus", g % 4 == 0 ? "accepted" : g % 4 == 1 ? "needsAction" : g % 4 == 2 ? "tentative" : "declined"},
            };
            if (g == 0)
                person["organizer"] = true;
            if (g == 1)
                person["self"] = true;
            if (g % 3 == 0)
                person["id"] = "10987654321" + std::to_string(g);
            attendees.push_back(person);
        }
        json::Value event = {
            {"kind", "calendar#event"},
            {"etag", "\"3181161784712000\""},
            {"id", "evt" + std::to_string(i) + "_20260309T090000Z"},
            {"status", i % 97 == 0 ? "cancelled" : "confirmed"},
            {"htmlLink", "https://www.google.com/calendar/event?eid=ZXZ0" + std::to_string(i)},
            {"summary", "Weekly planning " + std::to_string(i)},
            {"description",
                "Agenda:<br>1. Status since last week<br>2. Risks<br>Notes: https://docs.example.com/notes/" + std::to_string(i)
                    + "<br>Join: https://meet.google.com/abc-defg-hij"},
            {"location", i % 3 == 0 ? "Room 4.1" : ""},
            {"creator", {{"email", "guest.0@example.com"}}},
            {"organizer", {{"email", "guest.0@example.com"}, {"self", false}}},
            {"start", {{"dateTime", stamp(start)}, {"timeZone", "Europe/London"}}},
            {"end", {{"dateTime", stamp(start + 1800 + (i % 4) * 900)}, {"timeZone", "Europe/London"}}},
            {"iCalUID", "evt" + std::to_string(i) + "@google.com"},
            {"attendees", attendees},
            {"hangoutLink", "https://meet.google.com/abc-defg-hij"},
            {"conferenceData",
                {{"entryPoints",
                    {{{"entryPointType", "video"}, {"uri", "https://meet.google.com/abc-defg-hij"}, {"label", "meet.google.com/abc-defg-hij"}},
                        {{"entryPointType", "phone"}, {"uri", "tel:+44-20-7946-0321"}, {"label", "+44 20 7946 0321"}, {"pin", "4711"}},
                        {{"entryPointType", "more"}, {"uri", "https://tel.meet/abc-defg-hij?pin=4711"}}}},
                    {"conferenceSolution", {{"key", {{"type", "hangoutsMeet"}}}, {"name", "Google Meet"}}}}},
            {"reminders", i % 2 == 0 ? json::Value{{"useDefault", true}}
                                     : json::Value{{"useDefault", false},
                                           {"overrides", {{{"method", "popup"}, {"minutes", 10}}, {{"method", "email"}, {"minutes", 60}}}}}},
            {"eventType", i % 50 == 0 ? "focusTime" : "default"},
        };
        if (i % 4 == 0) {
            event["recurringEventId"] = "series" + std::to_string(i % 40);
            event["originalStartTime"] = {{"dateTime", stamp(start)}, {"timeZone", "Europe/London"}};
        }
        if (i % 7 == 0)
            event["colorId"] = std::to_string(1 + i % 11);
        if (i % 11 == 0)
            event["eventLabelId"] = "label-" + std::to_string(i % 3);
        if (i % 10 == 0)
            event["attachments"] = {{{"fileId", "file" + std::to_string(i)}, {"title", "Pre-read"},
                {"fileUrl", "https://drive.google.com/open?id=file" + std::to_string(i)}, {"mimeType", "application/pdf"}}};
        items.push_back(event);
    }
    return json::Value{{"kind", "calendar#events"}, {"items", items}}.dump();
}

GoogleEventMapping::CalendarContext context()
{
    std::map<QString, GooglePalette::Swatch> eventColors;
    for (int id = 1; id <= 11; ++id)
        eventColors.emplace(QString::number(id), GooglePalette::Swatch{QStringLiteral("#a4bdfc")});
    return {
        .calendar = {.id = QStringLiteral("team@group.calendar.google.com"), .timeZone = QStringLiteral("Europe/London"),
            .defaultReminders = std::vector<GoogleReminder>{{QStringLiteral("popup"), 10}}},
        .eventColors = eventColors,
        .labelColors = {{"label-0", "FF0000"}, {"label-1", "00FF00"}},
        .binding = QStringLiteral("google:account-v2:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
        .calendarColor = QStringLiteral("9FC6E7"),
    };
}

std::vector<GoogleEventRecord> decodedItems(const std::string& text)
{
    auto parsed = json::parse(text);
    auto items = json::fromValue<std::vector<GoogleEventRecord>>(parsed->at("items"));
    return std::move(items).value();
}

// JSON text of one page to core events: parse, decode the records, map them.
void BM_PageToEvents(benchmark::State& state)
{
    const std::string text = page();
    const auto ctx = context();
    for (auto _ : state) {
        auto events = GoogleEventMapping::events(decodedItems(text), ctx);
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = double(GoogleEventMapping::events(decodedItems(text), ctx)->size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PageToEvents)->Unit(benchmark::kMillisecond);

// The two halves apart.
void BM_DecodePage(benchmark::State& state)
{
    const std::string text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodedItems(text));
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

void BM_MapDecodedPage(benchmark::State& state)
{
    const auto records = decodedItems(page());
    const auto ctx = context();
    for (auto _ : state)
        benchmark::DoNotOptimize(GoogleEventMapping::events(records, ctx));
}
BENCHMARK(BM_MapDecodedPage)->Unit(benchmark::kMillisecond);

} // namespace
