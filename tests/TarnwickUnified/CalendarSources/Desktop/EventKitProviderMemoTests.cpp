#include "CalendarSources/Desktop/CalendarStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The reader's memo of unchanged calendars, over a store that lists what it
// is given and counts how often it was asked.

namespace tarnwick {
namespace {

// The text needs its trailing Z: without it Qt would take the time as local, and the expected
// instants would shift with the machine's zone.
Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

class ListingClient final : public CalendarStoreClient {
public:
    explicit ListingClient(std::vector<std::string> events) : m_events(std::move(events)) {}

    QByteArray serviceName() const override { return "listing"; }
    std::optional<BackendProperties> properties(GCancellable*, eds::ErrorSlot&) override
    {
        return BackendProperties{.revision = revision};
    }
    std::optional<std::vector<eds::ComponentPtr>> objects(const QByteArray& query, GCancellable*, eds::ErrorSlot&) override
    {
        // Counted before any filtering, so a listing that matches nothing still shows as a
        // request.
        ++listings;
        // The singles' query asks for components without recurrences.
        const bool recurring = !query.contains("(not (has-recurrences?))");
        std::vector<eds::ComponentPtr> components;
        for (const std::string& text : m_events) {
            // Parsed afresh on every call, so the caller owns what it gets and no component is
            // shared between two listings.
            eds::ComponentPtr component(icalcomponent_new_from_string(text.c_str()));
            // Keeps a component when having an RRULE agrees with the query. The standup has none,
            // so the recurring query drops it (false against true) and the singles' query keeps
            // it; no event appears in both listings.
            if (bool(icalcomponent_get_first_property(component.get(), ICAL_RRULE_PROPERTY)) == recurring)
                components.push_back(std::move(component));
        }
        return components;
    }
    // No zone is needed: the events here give their times in UTC.
    icaltimezone* timezone(const char*, GCancellable*) override { return nullptr; }

    int listings = 0;
    QByteArray revision = "revision-1";

protected:
    bool askServerRefresh() override { return true; }

private:
    std::vector<std::string> m_events;
};

class OneCalendarStore final : public CalendarStore {
public:
    explicit OneCalendarStore(std::vector<std::string> events) : listing(std::move(events)) {}

    CalendarResult<void> open(GCancellable*) override { return {}; }
    bool isOpen() const override { return true; }
    std::vector<Calendar> calendars(GCancellable*) override
    {
        return {Calendar{.description = {.uid = QStringLiteral("team"), .title = QStringLiteral("Team"),
                             .accountID = QStringLiteral("team"), .backendName = QStringLiteral("local")}}};
    }
    QSet<QString> userAddresses(GCancellable*) override { return {}; }
    // The same client whatever the identifier, still owned by the store, so its count adds up over
    // all reads of that store.
    CalendarStoreClient* client(const QString&, GCancellable*, eds::ErrorSlot&) override { return &listing; }
    void setReading(std::optional<QSet<QString>>) override {}
    // Constant, so no read can see a change through notices; only the client's revision tells one.
    std::uint64_t notifications() const override { return 0; }
    bool watching(const QString&) const override { return true; }
    CalendarReadMemo& memo() override { return m_memo; }

    ListingClient listing;

private:
    CalendarReadMemo m_memo;
};

// Starts a year before the window and has neither COUNT nor UNTIL, so it fills every minute of any
// window used here.
const std::string everyMinute = "BEGIN:VEVENT\r\nUID:minutely\r\nSUMMARY:Every minute\r\n"
                                "DTSTART:20240106T000000Z\r\nDURATION:PT1M\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n";
const std::string standup = "BEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Standup\r\n"
                            "DTSTART:20250107T090000Z\r\nDTEND:20250107T091500Z\r\nEND:VEVENT\r\n";

// A series cut to the most one read holds is cut the same way by every read
// of the unchanged calendar, so the reread answers from the memo, still cut.
TEST(EventKitProviderMemo, AnUnchangedCalendarWithASeriesCutToTheCapIsReadOnceAndStaysCut)
{
    struct Case {
        const char* name;
        Instant to;
        bool cut;
    };
    const Instant from = at("2025-01-06T00:00:00Z");
    const Case cases[] = {
        {"two days, within the cap", from + 2 * 86400.0, false},
        {"three weeks, past the cap", from + 21 * 86400.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row starts with an empty memo, so the first row's read cannot
        // answer the second's.
        OneCalendarStore store({everyMinute, standup});
        const auto first = EventKitProvider::readSnapshot(store, from, c.to, std::nullopt, nullptr);
        ASSERT_TRUE(first.hasValue());
        // Taken as a baseline, so the test does not depend on how many queries one read makes.
        const int listings = store.listing.listings;
        EXPECT_EQ(first->truncated, c.cut);
        // One a minute for two days, and the standup.
        EXPECT_EQ(first->events.size(), 2u * 24 * 60 + 1);
        // Three weeks would hold 21 * 1440 = 30240 minutes. The size alone would not show which
        // were kept; this shows that the cut drops the later ones.
        EXPECT_TRUE(std::all_of(first->events.begin(), first->events.end(),
            [&](const Event& event) { return event.start < from + 2 * 86400.0; }));

        const auto again = EventKitProvider::readSnapshot(store, from, c.to, std::nullopt, nullptr);
        ASSERT_TRUE(again.hasValue());
        EXPECT_EQ(store.listing.listings, listings);
        EXPECT_EQ(again->truncated, c.cut);
        EXPECT_EQ(again->events, first->events);
    }
}

// The periodic re-read by a caller that holds the events of the last read:
// an unchanged calendar answers so without copying its events out again,
// while any other caller, or a changed calendar, gets them all.
TEST(EventKitProviderMemo, AnUnchangedReReadOfTheHeldRevisionCopiesNoEvents)
{
    const Instant from = at("2025-01-06T00:00:00Z");
    const Instant to = from + 2 * 86400.0;
    const auto read = [&](OneCalendarStore& store, const QByteArray& held) {
        return EventKitProvider::readSnapshot(
            store, from, to, std::nullopt, nullptr, EventKitProvider::defaultServerRefreshInterval, held);
    };
    OneCalendarStore store({everyMinute, standup});
    const auto first = read(store, {});
    ASSERT_TRUE(first.hasValue());
    // Must stop the test when absent, since the later reads dereference it.
    ASSERT_TRUE(first->revision.has_value());
    EXPECT_FALSE(first->unchanged);
    const int listings = store.listing.listings;

    const auto again = read(store, *first->revision);
    ASSERT_TRUE(again.hasValue());
    EXPECT_TRUE(again->unchanged);
    // Empty here means that the caller's own events still stand, not that the calendar has none;
    // `unchanged` tells the two apart.
    EXPECT_TRUE(again->events.empty());
    EXPECT_EQ(again->revision, first->revision);
    EXPECT_EQ(again->calendars, first->calendars);
    EXPECT_EQ(store.listing.listings, listings);

    const auto otherHolder = read(store, "another read");
    ASSERT_TRUE(otherHolder.hasValue());
    EXPECT_FALSE(otherHolder->unchanged);
    EXPECT_EQ(otherHolder->events, first->events);
    EXPECT_EQ(otherHolder->revision, first->revision);

    // The events stay the same, so the equal lists below and the higher count show that a new
    // revision alone forces a listing.
    store.listing.revision = "revision-2";
    const auto changed = read(store, *first->revision);
    ASSERT_TRUE(changed.hasValue());
    EXPECT_FALSE(changed->unchanged);
    EXPECT_EQ(changed->events, first->events);
    EXPECT_NE(changed->revision, first->revision);
    EXPECT_GT(store.listing.listings, listings);
}

// The periodic reader is handed the read's list itself, in timeline order,
// and the memo keeps that list rather than a copy: once the reader lets go of
// its earlier lists, one list of every event is left. Other callers still get
// their own events, from the shared list, listing nothing again.
TEST(EventKitProviderMemo, AHandedOverReadIsTheListTheMemoKeeps)
{
    const Instant from = at("2025-01-06T00:00:00Z");
    const Instant to = from + 2 * 86400.0;
    const auto read = [&](OneCalendarStore& store, const QByteArray& held, bool handOver) {
        return EventKitProvider::readSnapshot(
            store, from, to, std::nullopt, nullptr, EventKitProvider::defaultServerRefreshInterval, held, {}, handOver);
    };
    OneCalendarStore store({standup, everyMinute});
    const auto first = read(store, {}, true);
    ASSERT_TRUE(first.hasValue());
    ASSERT_TRUE(first->sharedEvents);
    EXPECT_TRUE(first->events.empty());
    const std::vector<Event>& handed = *first->sharedEvents;
    ASSERT_EQ(handed.size(), 2u * 24 * 60 + 1);
    EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end(), [](const Event& a, const Event& b) { return a.start < b.start; }));
    const int listings = store.listing.listings;
    // The memo holds the handed list and nothing of its own.
    EXPECT_EQ(first->sharedEvents.use_count(), 2);

    const auto again = read(store, *first->revision, true);
    ASSERT_TRUE(again.hasValue());
    EXPECT_TRUE(again->unchanged);
    EXPECT_FALSE(again->sharedEvents);

    const auto other = read(store, {}, false);
    ASSERT_TRUE(other.hasValue());
    EXPECT_EQ(store.listing.listings, listings);
    EXPECT_FALSE(other->sharedEvents);
    EXPECT_EQ(other->events, handed);

    // A read answered from the memo and handed over again is the list the
    // memo then keeps: the first is held by its reader alone.
    const auto handedAgain = read(store, "another read", true);
    ASSERT_TRUE(handedAgain.hasValue());
    EXPECT_EQ(*handedAgain->sharedEvents, handed);
    EXPECT_EQ(first->sharedEvents.use_count(), 1);
    EXPECT_EQ(handedAgain->sharedEvents.use_count(), 2);
    EXPECT_EQ(store.listing.listings, listings);
}

} // namespace
} // namespace tarnwick
