/*
 * Checks which meeting a brief feature shows, offers and writes back as the selection. A rig over
 * a fake host holds a fixed clock, a calendar role, a binding and two lists of meetings. The tests
 * change these host fields directly, ask the feature, and read `host->selection` and `host->pin`
 * to see what it wrote. The feature answers from the host's state at the time of the call, so a
 * field may change between two expectations without a new feature.
 */
#include "BriefFeatureHostFake.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Instants count seconds here: a meeting one hour ahead starts at 1,800,003,600 and ends at
// 1,800,005,400. With the clock fixed, two calls of selectionMeeting() with the same arguments
// give equal events, which the whole-event comparisons below rely on.
const Instant selectionNow{1'800'000'000};

// A meeting on the "work" calendar `hours` from now, for half an hour.
Event selectionMeeting(const QString& id, double hours)
{
    Event event;
    event.id = id;
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Review ") + id;
    event.start = selectionNow + hours * 3600;
    event.end = event.start + 1800;
    return event;
}

QStringList selectionIDs(const std::vector<Event>& events)
{
    QStringList ids;
    for (const Event& event : events)
        ids << event.id;
    return ids;
}

// Four meetings today; "work" is a meeting calendar. The eligible list is
// the loaded one without cancelled and declined meetings, as the model's.
struct SelectionRig : BriefFeatureRig {
    SelectionRig()
    {
        host->now = selectionNow;
        host->currentSettings.roles[QStringLiteral("work")] = CalendarRole::meeting;
        host->bindings[QStringLiteral("work")] = QStringLiteral("google:ada@example.com|work");
        load({selectionMeeting("m1", 1), selectionMeeting("m2", 2), selectionMeeting("m3", 3), selectionMeeting("m4", 4)});
        // Comes last, so that the feature finds the clock, role, binding and meetings in place
        // when it is created.
        make();
    }
    void load(std::vector<Event> events)
    {
        host->loaded = std::move(events);
        std::vector<Event> eligible;
        // Filters `host->loaded`, because `events` has been moved from by now. Both lists are
        // replaced together, so a meeting that is dropped or declined cannot linger in the
        // eligible one.
        std::copy_if(host->loaded.begin(), host->loaded.end(), std::back_inserter(eligible),
            [](const Event& event) { return event.eligible(); });
        host->eligible = eligible;
    }
    // The loaded meeting `id`, declined by the user.
    void decline(const QString& id)
    {
        // Changes a copy and goes back through load(): a change to `host->loaded` alone would
        // leave the undeclined meeting in `host->eligible`. An id that is not loaded changes
        // nothing.
        std::vector<Event> events = host->loaded;
        for (Event& event : events) {
            if (event.id == id)
                event.attendance = Attendance::declined;
        }
        load(events);
    }
};

} // namespace

TEST(BriefFeatureSelection, WithoutASelectionTheFirstOfTheNextThreeIsShownAndNothingWithoutMeetings)
{
    SelectionRig rig;
    // m4 is eligible as well, but falls outside the limit of three.
    EXPECT_EQ(selectionIDs(rig.feature->nextCandidates()), (QStringList{"m1", "m2", "m3"}));
    EXPECT_EQ(selectionIDs(rig.feature->eventsOfInterest()), (QStringList{"m1", "m2", "m3"}));
    EXPECT_EQ(rig.feature->selectedEvent(), selectionMeeting("m1", 1));

    rig.load({});
    EXPECT_EQ(rig.feature->selectedEvent(), std::nullopt);
    rig.feature->syncSelectedEvent();
    EXPECT_EQ(rig.host->selection, std::nullopt);
}

TEST(BriefFeatureSelection, AMeetingBeyondTheNextThreeIsShownAndKeptLoadedInFront)
{
    SelectionRig rig;
    rig.host->selection = selectionMeeting("m4", 4);
    // The selection comes on top of the three candidates, so the result can hold four meetings.
    EXPECT_EQ(selectionIDs(rig.feature->eventsOfInterest()), (QStringList{"m4", "m1", "m2", "m3"}));
    EXPECT_EQ(rig.feature->selectedEvent()->id, "m4");

    // One of the next three is not repeated.
    rig.host->selection = selectionMeeting("m2", 2);
    EXPECT_EQ(selectionIDs(rig.feature->eventsOfInterest()), (QStringList{"m1", "m2", "m3"}));
    EXPECT_EQ(rig.feature->selectedEvent()->id, "m2");
}

TEST(BriefFeatureSelection, AnEditedSelectionIsShownInItsCurrentVersion)
{
    SelectionRig rig;
    rig.host->selection = selectionMeeting("m4", 4);
    // Same id, other title: the selection on the host is now out of date and can be matched to the
    // loaded meeting by id, but not by comparing whole events.
    Event edited = selectionMeeting("m4", 4);
    edited.title = QStringLiteral("Moved review");
    rig.load({selectionMeeting("m1", 1), selectionMeeting("m2", 2), selectionMeeting("m3", 3), edited});

    EXPECT_EQ(rig.feature->eventsOfInterest().front(), edited);
    EXPECT_EQ(rig.feature->selectedEvent(), edited);
    // The queries above return the edited event while the host still holds the old one; this call
    // replaces the stored copy.
    rig.feature->syncSelectedEvent();
    EXPECT_EQ(rig.host->selection, edited);
}

TEST(BriefFeatureSelection, ADeclinedMeetingStaysWhileThePanelFloatsAndGoesWhenItIsDocked)
{
    SelectionRig rig;
    rig.host->selection = selectionMeeting("m4", 4);
    // m4 leaves the eligible list but stays in the loaded one, where the feature can still find
    // it. The selection on the host keeps its old attendance until the sync below.
    rig.decline("m4");
    Event declined = selectionMeeting("m4", 4);
    declined.attendance = Attendance::declined;

    EXPECT_EQ(rig.feature->selectedEvent(), declined);
    EXPECT_EQ(rig.feature->eventsOfInterest().front(), declined);
    rig.feature->syncSelectedEvent();
    EXPECT_EQ(rig.host->selection, declined);

    // Docking is the one change here, and it is enough to drop m4: the sync then falls back to m1,
    // the first candidate.
    rig.host->docked = true;
    EXPECT_EQ(rig.feature->cancelledOrDeclinedEvent("m4"), std::nullopt);
    EXPECT_EQ(selectionIDs(rig.feature->eventsOfInterest()), (QStringList{"m1", "m2", "m3"}));
    rig.feature->syncSelectedEvent();
    EXPECT_EQ(rig.host->selection, selectionMeeting("m1", 1));
}

TEST(BriefFeatureSelection, OnlyACancelledOrDeclinedVisibleMeetingOfAMeetingCalendarIsKept)
{
    struct Case {
        const char* name;
        std::function<void(Event&, SelectionRig&)> change;
        bool kept;
    } cases[] = {
        {"declined", [](Event& e, SelectionRig&) { e.attendance = Attendance::declined; }, true},
        {"cancelled", [](Event& e, SelectionRig&) { e.cancelled = true; }, true},
        {"still eligible", [](Event&, SelectionRig&) {}, false},
        {"hidden",
            [](Event& e, SelectionRig& rig) {
                e.cancelled = true;
                rig.host->hiddenIDs.insert(e.id);
            },
            false},
        {"a context entry",
            [](Event& e, SelectionRig&) {
                e.cancelled = true;
                e.category = Category::context;
            },
            false},
        {"a context calendar",
            [](Event& e, SelectionRig& rig) {
                e.cancelled = true;
                rig.host->currentSettings.roles[e.calendarID] = CalendarRole::context;
            },
            false},
        {"a calendar without a role",
            [](Event& e, SelectionRig&) {
                e.cancelled = true;
                e.calendarID = QStringLiteral("unlisted");
            },
            false},
    };
    for (const Case& c : cases) {
        // A new rig for each case, since some changes touch the host's roles or hidden ids and
        // would otherwise carry over into the next case.
        SelectionRig rig;
        Event event = selectionMeeting("m4", 4);
        // Runs before load(), which decides from the changed event whether it still belongs in the
        // eligible list.
        c.change(event, rig);
        rig.load({selectionMeeting("m1", 1), event});
        EXPECT_EQ(rig.feature->cancelledOrDeclinedEvent("m4"), c.kept ? std::optional(event) : std::nullopt) << c.name;
    }
}

TEST(BriefFeatureSelection, APinYieldsItsOccurrenceOrNothingNeverAnotherMeeting)
{
    const QString work = QStringLiteral("google:ada@example.com|work");
    SelectionRig rig;
    // A pin names a binding and an occurrence. Here they equal the host's binding for "work" and
    // the id of m3, and the pin wins over the selected m1.
    rig.host->pin = MeetingPresentationIdentity{.scopeID = work, .occurrenceID = QStringLiteral("m3")};
    rig.host->selection = selectionMeeting("m1", 1);
    EXPECT_EQ(rig.feature->selectedEvent()->id, "m3");

    // Declined while the panel floats: kept in the same binding.
    rig.decline("m3");
    EXPECT_EQ(rig.feature->selectedEvent()->id, "m3");
    // m1 is still selected and eligible, yet it does not step in for the pinned meeting.
    rig.host->docked = true;
    EXPECT_EQ(rig.feature->selectedEvent(), std::nullopt);

    // Moved to another binding: nothing, not the first meeting.
    rig.host->docked = false;
    // The panel floats again, so the new binding alone makes the pin miss: its scope no longer
    // equals that of the "work" calendar.
    rig.host->bindings[QStringLiteral("work")] = QStringLiteral("google:ada@example.com|personal");
    EXPECT_EQ(rig.feature->selectedEvent(), std::nullopt);
    // The sync clears the stored m1 too, as the selection follows what the pin yields, even when
    // that is nothing.
    rig.feature->syncSelectedEvent();
    EXPECT_EQ(rig.host->selection, std::nullopt);
}

TEST(BriefFeatureSelection, AStoppedModelOrMissingAccessLeavesNothingOfInterest)
{
    struct Case {
        const char* name;
        bool stopped;
        bool demo;
        QString permission;
        bool interest;
        bool accessUnavailable;
    } cases[] = {
        {"running with access", false, false, "fullAccess", true, false},
        {"stopped", true, false, "fullAccess", false, false},
        {"denied", false, false, "denied", false, true},
        {"write only", false, false, "writeOnly", false, true},
        {"demo without permission", false, true, "notDetermined", true, false},
    };
    for (const Case& c : cases) {
        SelectionRig rig;
        rig.host->stopped = c.stopped;
        rig.host->demoMode = c.demo;
        rig.host->permission = c.permission;
        EXPECT_EQ(rig.feature->eventsOfInterest().empty(), !c.interest) << c.name;
        EXPECT_EQ(rig.feature->calendarAccessUnavailable(), c.accessUnavailable) << c.name;
        // The listing of the command line asks regardless.
        EXPECT_EQ(rig.feature->nextCandidates().size(), 3u) << c.name;
    }
}

TEST(BriefFeatureSelection, AManualPreparationSelectsOnlyTheCurrentEventAndEndsThePin)
{
    SelectionRig rig;
    rig.host->pin = MeetingPresentationIdentity{.scopeID = QStringLiteral("google:ada@example.com|work"), .occurrenceID = "m3"};
    Event stale = selectionMeeting("m2", 2);
    stale.title = QStringLiteral("Before the edit");
    // The id matches, but the title differs from the loaded m2. The event is refused and the pin
    // survives, so a refusal leaves the host as it was.
    EXPECT_FALSE(rig.feature->resolveEventForPreparation(stale));
    EXPECT_TRUE(rig.host->pin.has_value());

    EXPECT_TRUE(rig.feature->resolveEventForPreparation(selectionMeeting("m2", 2)));
    EXPECT_EQ(rig.host->pin, std::nullopt);
    EXPECT_EQ(rig.host->selection, selectionMeeting("m2", 2));

    rig.host->stopped = true;
    // m1 is current and would be accepted by a running model; the earlier selection of m2 must
    // remain.
    EXPECT_FALSE(rig.feature->resolveEventForPreparation(selectionMeeting("m1", 1)));
    EXPECT_EQ(rig.host->selection, selectionMeeting("m2", 2));
}

TEST(BriefFeatureSelection, OnceTheModelIsGoneNothingIsSelectedOrWritten)
{
    SelectionRig rig;
    rig.end();
    EXPECT_TRUE(rig.feature->nextCandidates().empty());
    EXPECT_TRUE(rig.feature->calendarAccessUnavailable());
    EXPECT_EQ(rig.feature->selectedEvent(), std::nullopt);
    // There is no result to compare: the call just has to return without a model to write to. The
    // expectations after end() ask the feature alone and leave the host unread.
    rig.feature->syncSelectedEvent();
    EXPECT_FALSE(rig.feature->resolveEventForPreparation(selectionMeeting("m1", 1)));
}
