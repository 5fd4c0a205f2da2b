/*
 * Pins down when the presentation clock and three feature states announce a change, and when they
 * stay silent. The signal tests attach countSignal() counters to a fresh object, write to it and
 * read the running totals, so a count includes everything emitted since the counter was attached.
 * Two kinds of write matter: setters that compare with the old value before sending a field's
 * signal, and writes that announce without comparing. A view that listens to these signals depends
 * on which kind it gets.
 */
#include "Briefs/AssistantAvailabilityState.h"
#include "AppModel/CalendarFeatureState.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PresentationClock.h"

#include "AppModelFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::countSignal;

TEST(PresentationClock, OnlyDisplayedMovesAreObserved)
{
    PresentationClock clock(Instant{100});
    EXPECT_EQ(clock.revision(), 0);
    EXPECT_EQ(clock.currentDate(), Instant{100});
    EXPECT_EQ(clock.displayedDate(), Instant{100});
    const auto revisions = countSignal(&clock, &PresentationClock::revisionChanged);
    const auto changes = countSignal(&clock, &PresentationClock::changes);

    clock.advance(Instant{101}, false);
    EXPECT_EQ(clock.currentDate(), Instant{101});
    EXPECT_EQ(clock.displayedDate(), Instant{100});
    EXPECT_EQ(*revisions, 0);

    // The date held back by the undisplayed move is skipped: the displayed date jumps from 100 to
    // 102, with one revision for it.
    clock.advance(Instant{102}, true);
    EXPECT_EQ(clock.displayedDate(), Instant{102});
    // set() raises the revision even when the date is the same. One displayed advance plus two
    // equal sets gives 3.
    clock.set(Instant{102});
    clock.set(Instant{102});
    EXPECT_EQ(clock.revision(), 3);
    EXPECT_EQ(*revisions, 3);
    EXPECT_EQ(*changes, 0); // the owner sends those
}

TEST(FeatureStates, StartValues)
{
    CalendarFeatureState calendar;
    PreparationFeatureState preparation;
    AssistantAvailabilityState availability;
    EXPECT_EQ(calendar.readState(), "Calendar not connected");
    EXPECT_EQ(calendar.renderRevision(), 0);
    EXPECT_EQ(calendar.eligibilityRevision(), 0);
    EXPECT_EQ(preparation.prepTemplateID(), "general");
    EXPECT_EQ(preparation.presentation(), PrepPanelPresentation{});
    EXPECT_EQ(availability.assistantDiscoverySummary(), "Checking installed assistants…");
}

TEST(FeatureStates, EveryWriteSignalsChangesButFieldsOnlyOnRealChange)
{
    CalendarFeatureState calendar;
    const auto changes = countSignal(&calendar, &CalendarFeatureState::changes);
    const auto readStates = countSignal(&calendar, &CalendarFeatureState::readStateChanged);
    const auto renders = countSignal(&calendar, &CalendarFeatureState::renderRevisionChanged);

    calendar.setReadState("Calendar ready");
    calendar.setReadState("Calendar ready");
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(*readStates, 1);

    // Zero is the start value, so this write sends nothing and only the step to 1 is counted.
    calendar.setRenderRevision(0);
    calendar.setRenderRevision(1);
    EXPECT_EQ(*renders, 1);
    EXPECT_EQ(*changes, 2); // revisions never send `changes`
}

TEST(FeatureStates, InPlaceChangesAlwaysAnnounce)
{
    AssistantAvailabilityState availability;
    const auto changes = countSignal(&availability, &AssistantAvailabilityState::changes);
    const auto checking = countSignal(&availability, &AssistantAvailabilityState::checkingChanged);
    availability.setChecking({BriefWriter::claude});
    // The set already holds claude, so the insert changes nothing, yet a second signal goes out:
    // an in-place change is announced without a comparison. The equal setChecking() below does
    // compare, and the count stays at 2.
    availability.modifyChecking([](auto& writers) { writers.insert(BriefWriter::claude); });
    EXPECT_EQ(*checking, 2);
    availability.setChecking({BriefWriter::claude});
    EXPECT_EQ(*checking, 2);
    EXPECT_EQ(*changes, 0);

    PreparationFeatureState preparation;
    // Docked before the counters are attached, so this write is not in the totals and the next
    // docking is a repeat.
    preparation.setPresentationDocked(true);
    const auto prepChanges = countSignal(&preparation, &PreparationFeatureState::changes);
    const auto presentations = countSignal(&preparation, &PreparationFeatureState::presentationChanged);
    preparation.setPresentationDocked(true); // already docked
    preparation.setPresentationHovered(true);
    EXPECT_EQ(*prepChanges, 2);
    EXPECT_EQ(*presentations, 2);
    EXPECT_TRUE(preparation.presentation().hovered());
}
