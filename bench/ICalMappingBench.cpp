#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/EventKitMapping.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int occurrenceCount = 2500;

// 2,500 occurrences as the desktop store hands them over: 50 weekly series of
// 50 generated occurrences each (the series' properties plus the
// occurrence's RECURRENCE-ID), zoned, with an organizer, six guests, a
// description holding a conference link, and an alarm.
std::string occurrencesText()
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int series = 0; series < 50; ++series) {
        for (int week = 0; week < 50; ++week) {
            const QDate day = QDate(2026, 1, 5).addDays(7 * week + series % 5);
            const std::string date = day.toString(QStringLiteral("yyyyMMdd")).toStdString();
            const std::string hour = QStringLiteral("%1").arg(8 + series % 9, 2, 10, QLatin1Char('0')).toStdString();
            const std::string uid = "series-" + std::to_string(series);
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:Planning " + std::to_string(series) + "\r\n"
                + "DTSTART;TZID=Europe/Berlin:" + date + "T" + hour + "0000\r\n"
                + "DTEND;TZID=Europe/Berlin:" + date + "T" + hour + "3000\r\n"
                + "RECURRENCE-ID;TZID=Europe/Berlin:" + date + "T" + hour + "0000\r\n"
                + "RRULE:FREQ=WEEKLY;INTERVAL=" + std::to_string(1 + series % 2) + "\r\n"
                + "LOCATION:Room " + std::to_string(series % 12) + "\r\n"
                + "DESCRIPTION:Agenda\\n1. Status\\n2. Risks\\nJoin: https://meet.google.com/abc-defg-hij\\n"
                  "Notes: https://docs.example.com/notes/" + uid + "\r\n"
                + "ORGANIZER;CN=Ann Organizer:mailto:ann@example.com\r\n";
            for (int guest = 0; guest < 6; ++guest) {
                text += "ATTENDEE;CN=Guest " + std::to_string(guest) + ";PARTSTAT="
                    + (guest % 3 == 0 ? "ACCEPTED" : guest % 3 == 1 ? "TENTATIVE" : "NEEDS-ACTION")
                    + ":mailto:guest." + std::to_string(guest) + "@example.com\r\n";
            }
            text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
                    "END:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

std::vector<icalcomponent*> events(icalcomponent* root)
{
    std::vector<icalcomponent*> found;
    for (icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        found.push_back(event);
    return found;
}

const EventKitMapping::EventContext context{
    .accountID = QStringLiteral("local-stub"),
    .calendarID = QStringLiteral("calendar"),
    .color = QStringLiteral("62A0EA"),
    .userAddresses = {QStringLiteral("guest.1@example.com")},
};

std::vector<Event> mapAll(const std::vector<icalcomponent*>& components)
{
    // One resolver per read, as the store's reader makes it.
    ICalTimeResolver times(QTimeZone("Europe/Berlin"));
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    std::vector<Event> mapped;
    mapped.reserve(components.size());
    for (icalcomponent* component : components) {
        if (auto occurrence = EventKitMapping::occurrence(component, times))
            mapped.push_back(EventKitMapping::makeEvent(*occurrence, context, times, locale));
    }
    return mapped;
}

void BM_MapOccurrences(benchmark::State& state)
{
    const eds::ComponentPtr root(icalparser_parse_string(occurrencesText().c_str()));
    const auto components = events(root.get());
    if (components.size() != occurrenceCount)
        state.SkipWithError("unexpected fixture size");
    for (auto _ : state) {
        auto mapped = mapAll(components);
        benchmark::DoNotOptimize(mapped.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * occurrenceCount);
}
BENCHMARK(BM_MapOccurrences)->Unit(benchmark::kMillisecond);

void BM_ParseAndMapOccurrences(benchmark::State& state)
{
    const std::string text = occurrencesText();
    for (auto _ : state) {
        const eds::ComponentPtr root(icalparser_parse_string(text.c_str()));
        auto mapped = mapAll(events(root.get()));
        benchmark::DoNotOptimize(mapped.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * occurrenceCount);
}
BENCHMARK(BM_ParseAndMapOccurrences)->Unit(benchmark::kMillisecond);

} // namespace
