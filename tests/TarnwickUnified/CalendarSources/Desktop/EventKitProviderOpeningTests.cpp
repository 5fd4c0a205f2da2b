/*
 * Runs EventKitProvider::readSnapshot against an in-memory store, so the calendars a read opens
 * can be counted without a calendar service. Each row of the table gets a ManyCalendarsStore,
 * which makes one OpeningClient per opened calendar and keeps it in `opened`. That map is both the
 * store's cache and the record the test inspects. The row reads the same store twice, because the
 * second read relies on the clients the first one left there.
 */
#include "CalendarSources/Desktop/CalendarStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// A read over a store of many calendars, most of them empty: it says how
// many calendars it is about to open when they are many, opens only the
// selected ones, and brings the meetings of those that hold one.

namespace tarnwick {
namespace eventkit_opening_tests {

// The text needs its trailing Z: Qt takes an ISO time without an offset as local time, and the
// result would then depend on the machine.
Instant openingAt(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

class OpeningClient final : public CalendarStoreClient {
public:
    explicit OpeningClient(std::optional<std::string> event) : m_event(std::move(event)) {}

    QByteArray serviceName() const override { return "opening"; }
    std::optional<BackendProperties> properties(GCancellable*, eds::ErrorSlot&) override { return BackendProperties{}; }
    std::optional<std::vector<eds::ComponentPtr>> objects(const QByteArray& query, GCancellable*, eds::ErrorSlot&) override
    {
        std::vector<eds::ComponentPtr> components;
        // The meeting does not recur, so only the query that leaves out recurring objects gets it.
        // The rest of the query, such as a time range, is not evaluated.
        if (m_event && query.contains("(not (has-recurrences?))"))
            components.emplace_back(icalcomponent_new_from_string(m_event->c_str()));
        return components;
    }
    // The meeting's times are in UTC, so no zone has to be found.
    icaltimezone* timezone(const char*, GCancellable*) override { return nullptr; }

protected:
    bool askServerRefresh() override { return true; }

private:
    std::optional<std::string> m_event;
};

// `count` calendars "room-1" … of which every `count / 10`th holds one meeting.
class ManyCalendarsStore final : public CalendarStore {
public:
    explicit ManyCalendarsStore(int count) : m_count(count) {}

    CalendarResult<void> open(GCancellable*) override { return {}; }
    bool isOpen() const override { return true; }
    std::vector<Calendar> calendars(GCancellable*) override
    {
        std::vector<Calendar> listed;
        listed.reserve(size_t(m_count));
        for (int i = 0; i < m_count; ++i)
            listed.push_back({.description = {.uid = uid(i), .title = QStringLiteral("Room %1").arg(i),
                                  .accountID = QStringLiteral("rooms"), .backendName = QStringLiteral("local")}});
        return listed;
    }
    QSet<QString> userAddresses(GCancellable*) override { return {}; }
    // An id that is already open keeps its first client, since try_emplace leaves an existing
    // entry alone. The size of `opened` thus counts distinct calendars, not calls.
    void openClients(const std::vector<QString>& uids, GCancellable*) override
    {
        for (const QString& id : uids)
            opened.try_emplace(id, holdsMeeting(id) ? std::optional(meeting(id)) : std::nullopt);
    }
    // Opens the calendar on demand, so `at` always finds it. The pointer outlives later openings,
    // because a std::map does not move its entries when others are inserted.
    CalendarStoreClient* client(const QString& id, GCancellable* cancellable, eds::ErrorSlot&) override
    {
        openClients({id}, cancellable);
        return &opened.at(id);
    }
    void setReading(std::optional<QSet<QString>>) override {}
    std::uint64_t notifications() const override { return 0; }
    bool watching(const QString& id) const override { return opened.contains(id); }
    CalendarReadMemo& memo() override { return m_memo; }

    static QString uid(int i) { return QStringLiteral("room-%1").arg(i); }
    // Reads the number after the five characters of "room-". With 2'000 calendars the step is 200,
    // so rooms 0, 200, … 1'800 hold a meeting, ten in all. Below ten calendars the division gives
    // 0, and the maximum keeps the divisor at 1.
    bool holdsMeeting(const QString& id) const { return id.mid(5).toInt() % std::max(1, m_count / 10) == 0; }

    std::map<QString, OpeningClient> opened;

private:
    static std::string meeting(const QString& id)
    {
        return "BEGIN:VEVENT\r\nUID:" + id.toStdString() + "\r\nSUMMARY:Review\r\n"
               "DTSTART:20250107T090000Z\r\nDTEND:20250107T091500Z\r\nEND:VEVENT\r\n";
    }

    int m_count;
    CalendarReadMemo m_memo;
};

TEST(EventKitProviderOpening, AReadOfManyCalendarsSaysHowManyItOpensAndBringsTheirMeetings)
{
    struct Case {
        int calendars;
        std::optional<int> selected; // the first ones; none: every calendar
        std::vector<int> said;       // what the read says it opens
        size_t meetings;
    };
    // With 20'000 calendars the step is 2'000, so the first 5 or 500 include only one holder,
    // room-0.
    const Case cases[] = {
        {10, std::nullopt, {}, 10},
        {2'000, std::nullopt, {2'000}, 10},
        {20'000, std::nullopt, {20'000}, 10},
        // Only the selected calendars are opened: a few are not said.
        {20'000, 5, {}, 1},
        {20'000, 500, {500}, 1},
    };
    const Instant from = openingAt("2025-01-07T00:00:00Z");
    for (const Case& c : cases) {
        // A row without a selection is traced as -1.
        SCOPED_TRACE(testing::Message() << c.calendars << " calendars, " << c.selected.value_or(-1) << " selected");
        ManyCalendarsStore store(c.calendars);
        std::optional<QSet<QString>> selection;
        if (c.selected) {
            // The optional must hold a set before the loop inserts into it.
            selection.emplace();
            for (int i = 0; i < *c.selected; ++i)
                selection->insert(ManyCalendarsStore::uid(i));
        }
        std::vector<int> said;
        // The callback appends, so a count said twice would fail the comparison as well as a wrong
        // one.
        const auto read = EventKitProvider::readSnapshot(store, from, from + 86400.0, selection, nullptr,
            EventKitProvider::defaultServerRefreshInterval, {}, [&](int calendars) { said.push_back(calendars); });
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(said, c.said);
        // Calendars outside the selection are still listed, though not opened.
        EXPECT_EQ(read->calendars.size(), size_t(c.calendars));
        EXPECT_EQ(read->events.size(), c.meetings);
        EXPECT_EQ(store.opened.size(), size_t(c.selected.value_or(c.calendars)));

        // Read again, nothing is opened anew, so nothing is said.
        said.clear();
        ASSERT_TRUE(EventKitProvider::readSnapshot(store, from, from + 86400.0, selection, nullptr,
            EventKitProvider::defaultServerRefreshInterval, {}, [&](int calendars) { said.push_back(calendars); })
                        .hasValue());
        EXPECT_TRUE(said.empty());
    }
}

} // namespace eventkit_opening_tests
} // namespace tarnwick
