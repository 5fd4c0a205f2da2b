/*
 * Checks which colour an event gets, how those colours are cached, and how titles that no rule
 * places are put to an on-device model and the answers learned. A small world of plain fields
 * stands behind the lookup's services: tests change a field, then clear the cache or refresh so
 * that the lookup acts on it. Refinement is asynchronous, so tests wait for a condition before
 * they check. A refresh draws up a plan, the refiner asks about its titles, and accepted kinds are
 * saved into the settings, which later colours read. The last tests follow the same path through
 * the application model.
 */
#include "AppModel/PreferencesStore.h"
#include "AppModel/TitleColorLookup.h"
#include "CalendarSources/CalendarProvider.h"
#include "OnDevice/SyntheticMeetingIntelligence.h"
#include "TitleColorPolicy/TitleColorCacheKey.h"

#include "AppModelFixture.h"
#include "SyntheticIntelligence.h"
#include "AppModel/ModelLifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr Instant colourNow = Instant::fromUnixSeconds(1741597200); // 2025-03-10 09:00 UTC

// A lookup over state the test sets directly: every condition of the
// refinement holds, with the facade over the synthetic model as intelligence.
struct ColourLookupWorld {
    Settings settings = [] {
        Settings s;
        s.assistantEnabled = true;
        s.meetingTypeColorAI = true;
        s.roles = {{"work", CalendarRole::meeting}};
        return s;
    }();
    bool demo = false;
    bool stopped = false;
    bool backgroundStarted = true;
    bool preparing = false;
    bool lastKnown = false;
    // The one enabled calendar, also named in the roles above and carried by the events the helper
    // makes; a plan drops events from other calendars.
    QSet<QString> enabled{QStringLiteral("work")};
    QString permission = CalendarPermission::fullAccess;
    std::vector<Event> events;
    QSet<QString> hidden;
    SyntheticIntelligence synthetic;
    std::shared_ptr<MeetingIntelligence> intelligence = synthetic.make();
    // Holds each learned map handed over for saving, in order, so an empty list means nothing was
    // learned.
    std::vector<std::map<QString, QString>> saved;
    // Last, because its services read the fields above: they are ready when it is built, and it is
    // destroyed before them. The services hold this object's address, so a world has to stay where
    // it was made.
    std::unique_ptr<TitleColorLookup> lookup = std::make_unique<TitleColorLookup>(services());

    // The tests that delay an answer pass 1 in place of 1000, so that the delay is not cut short.
    explicit ColourLookupWorld(int alarmScale = 1000) : synthetic(alarmScale) {}

    // Each service reads its field when called, so a test can change the world after the lookup
    // exists. Colours already cached are not affected by such a change until the cache is cleared.
    TitleColorLookup::Services services()
    {
        return {
            .settings = [this]() -> const Settings& { return settings; },
            .demo = [this] { return demo; },
            .stopped = [this] { return stopped; },
            .backgroundStarted = [this] { return backgroundStarted; },
            .preparingForUpdate = [this] { return preparing; },
            .showingLastKnownEvents = [this] { return lastKnown; },
            .enabledCalendarIDs = [this] { return enabled; },
            .permission = [this] { return permission; },
            .events = [this]() -> const std::vector<Event>& { return events; },
            .hidden = [this]() -> const QSet<QString>& { return hidden; },
            .now = [] { return colourNow; },
            .intelligence = [this] { return intelligence; },
            // As the model does: saved, then the caches dropped.
            .saveLearned =
                [this](std::map<QString, QString> learned) {
                    // Copied into the settings before the map is moved away on the next line. The
                    // cache goes last, so that the colours built afterwards already see the new
                    // kinds.
                    settings.learnedMeetingTypeColors = learned;
                    saved.push_back(std::move(learned));
                    lookup->clearCache();
                },
        };
    }
};

// A half-hour timed event in the enabled calendar. It carries a colour of its own, so a test can
// tell that colour from an override or a kind.
Event colourEvent(QString id, QString title, Instant start, QString color = QStringLiteral("112233"))
{
    return Event{.id = std::move(id), .calendarID = QStringLiteral("work"), .title = std::move(title), .start = start,
        .end = start + 1800, .color = std::move(color)};
}

const QString ownColour = QStringLiteral("112233");
const QString overrideColour = QStringLiteral("ABCDEF");

} // namespace

// ---- Colour of one event --------------------------------------------------------------------

TEST(TitleColorLookup, GoogleWithEventColorsKeepsEveryEventsOwnColour)
{
    for (const MeetingBlockStyle style : allCases<MeetingBlockStyle>()) {
        SCOPED_TRACE(rawText(style).toStdString());
        ColourLookupWorld world;
        world.settings.calendarSource = CalendarSourceName::google;
        world.settings.meetingBlockStyle = style;
        // An override is set for the event's calendar, yet the event's own colour is expected in
        // every style.
        world.settings.colorOverrides = {{"work", overrideColour}};
        EXPECT_EQ(world.lookup->color(colourEvent("a", "Daily standup", colourNow)), ownColour);
        EXPECT_TRUE(world.lookup->usesGoogleEventColors());
    }
}

TEST(TitleColorLookup, GoogleWithoutEventColorsShowsTheOverrideOrTheEventColourAndStopsRefinement)
{
    ColourLookupWorld world;
    world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
    world.synthetic.answerTitleKind(QStringLiteral("people"));
    world.lookup->refresh();
    // Something has to be refined first; otherwise the empty values below would not show that
    // anything was stopped.
    ASSERT_TRUE(settleUntil([&] { return !world.lookup->refiner().values().empty(); }));

    world.settings.calendarSource = CalendarSourceName::google;
    world.settings.useEventColors = false;
    // Changing the settings fields alone stops nothing here; the refresh finds that refinement is
    // no longer allowed and drops both its values and its task.
    world.lookup->refresh();
    EXPECT_TRUE(world.lookup->refiner().values().empty()) << "the refinement is stopped";
    EXPECT_FALSE(world.lookup->refiner().task());
    EXPECT_FALSE(world.lookup->usesGoogleEventColors());
    EXPECT_TRUE(world.lookup->usesGoogleCalendarSource());

    // Title colours need the desktop store: no rule, learned or refined kind.
    EXPECT_EQ(world.lookup->color(colourEvent("b", "Daily standup", colourNow)), ownColour);
    world.settings.colorOverrides = {{"work", overrideColour}};
    // The call above cached the event's own colour, which would be returned again without looking
    // at the new override.
    world.lookup->clearCache();
    EXPECT_EQ(world.lookup->color(colourEvent("b", "Daily standup", colourNow)), overrideColour);
}

// In this style the override comes first and the model's findings have no say: a learned kind does
// not colour a title that the rules cannot place.
TEST(TitleColorLookup, TheCategoryStyleTakesTheOverrideThenTheRulesThenTheEventColour)
{
    struct Case {
        const char* label;
        QString title;
        bool withOverride;
        QString expected;
    } cases[] = {
        {"the override wins over the rules", "Daily standup", true, overrideColour},
        {"a placed title takes its kind", "Daily standup", false, hex(TitleColorKind::daily)},
        {"an unplaceable title keeps the event colour, learned or not", "Garden chat", false, ownColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColourLookupWorld world;
        world.settings.meetingBlockStyle = MeetingBlockStyle::categoryInspired;
        // Set in every case, so the last one shows that the learned "people" is passed over and
        // the event's own colour is used.
        world.settings.learnedMeetingTypeColors = {{titleColorCacheKey(QStringLiteral("Garden chat")), QStringLiteral("people")}};
        if (c.withOverride)
            world.settings.colorOverrides = {{"work", overrideColour}};
        EXPECT_EQ(world.lookup->color(colourEvent("a", c.title, colourNow)), c.expected);
    }
}

// With title colours the user's rule comes first, then a learned kind if its stored text is a
// valid one, then the refiner's default. "Garden chat weekly" contains "weekly" and so becomes
// lunch, although "focus" was learned for it.
TEST(TitleColorLookup, TitleColoursTakeTheRulesThenValidLearnedKindsThenTheRefinersColour)
{
    struct Case {
        const char* label;
        QString title;
        QString learned; // for the title; empty: none
        QString expected;
    } cases[] = {
        {"the user's rule", "Garden chat weekly", "focus", hex(TitleColorKind::lunch)},
        {"a learned kind", "Garden chat", "people", hex(TitleColorKind::people)},
        {"a capitalised learned value is ignored", "Garden chat", "People", hex(TitleColorKind::work)},
        {"nothing known: the refiner's default", "Garden chat", "", hex(TitleColorKind::work)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColourLookupWorld world;
        world.settings.meetingTypeColorRules = {{"lunch", "weekly"}};
        // Present in every case and expected in none: here a title colour ranks above the
        // calendar's override, the reverse of the category style.
        world.settings.colorOverrides = {{"work", overrideColour}};
        if (!c.learned.isEmpty())
            world.settings.learnedMeetingTypeColors = {{titleColorCacheKey(c.title), c.learned}};
        EXPECT_EQ(world.lookup->color(colourEvent("a", c.title, colourNow)), c.expected);
    }
}

TEST(TitleColorLookup, WithoutTitleColoursTheOverrideOrTheEventColourShows)
{
    struct Case {
        const char* label;
        void (*change)(ColourLookupWorld&);
    } cases[] = {
        {"demo", [](ColourLookupWorld& w) { w.demo = true; }},
        {"title colours off", [](ColourLookupWorld& w) { w.settings.meetingTypeColors = false; }},
        {"no enabled calendar", [](ColourLookupWorld& w) { w.enabled.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColourLookupWorld world;
        c.change(world);
        // A title the rules would place as daily, so getting the event's own colour proves that
        // the title was not consulted.
        const Event standup = colourEvent("a", "Daily standup", colourNow);
        EXPECT_EQ(world.lookup->color(standup), ownColour);
        world.settings.colorOverrides = {{"work", overrideColour}, {"home", QString()}};
        world.lookup->clearCache();
        EXPECT_EQ(world.lookup->color(standup), overrideColour);
    }
}

// ---- Cache ----------------------------------------------------------------------------------

TEST(TitleColorLookup, AnAbsentAndAFalseExplicitFlagAreCachedUnderTwoKeys)
{
    ColourLookupWorld world;
    // The flag can be unset, true or false. Unset and false give two entries here even though the
    // events are otherwise the same.
    Event absent = colourEvent("a", "Garden chat", colourNow);
    Event unset = absent;
    unset.hasExplicitEventColor = false;
    world.lookup->color(absent);
    world.lookup->color(unset);
    EXPECT_EQ(world.lookup->cachedCount(), 2);
    EXPECT_EQ(world.lookup->presentationColorBuildCount(), 2);

    Event other = absent;
    other.id = QStringLiteral("b"); // the id is no part of the key
    // Finds the entry made for the first event, and the next call finds the one with the false
    // flag, so the build count stays at 2.
    world.lookup->color(other);
    world.lookup->color(unset);
    EXPECT_EQ(world.lookup->presentationColorBuildCount(), 2) << "both answered from the cache";
}

TEST(TitleColorLookup, TheFiveHundredThirteenthKeyEmptiesTheCacheFirst)
{
    ColourLookupWorld world;
    // Each title is a key of its own, so this fills the cache to exactly its limit of 512.
    for (int i = 0; i < 512; ++i)
        world.lookup->color(colourEvent("e", QStringLiteral("Topic %1").arg(i), colourNow));
    EXPECT_EQ(world.lookup->cachedCount(), 512);
    world.lookup->color(colourEvent("e", QStringLiteral("Topic 512"), colourNow));
    // The full cache is emptied as a whole and not entry by entry, so the count goes from 512 to
    // 1.
    EXPECT_EQ(world.lookup->cachedCount(), 1);
    EXPECT_EQ(world.lookup->presentationColorBuildCount(), 513);
    world.lookup->color(colourEvent("e", QStringLiteral("Topic 0"), colourNow));
    EXPECT_EQ(world.lookup->presentationColorBuildCount(), 514) << "the emptied entries are computed again";
}

// ---- Refinement plan ------------------------------------------------------------------------

TEST(TitleColorLookup, RefinementIsEnabledOnlyWhenEveryConditionHolds)
{
    // Each entry breaks a single condition in a world where refinement would otherwise be enabled,
    // so a failure points at the one check that is missing.
    struct Case {
        const char* label;
        void (*change)(ColourLookupWorld&);
    } cases[] = {
        {"assistants off", [](ColourLookupWorld& w) { w.settings.assistantEnabled = false; }},
        {"update being prepared", [](ColourLookupWorld& w) { w.preparing = true; }},
        {"demo", [](ColourLookupWorld& w) { w.demo = true; }},
        {"stopped", [](ColourLookupWorld& w) { w.stopped = true; }},
        {"background not started", [](ColourLookupWorld& w) { w.backgroundStarted = false; }},
        {"title colours off", [](ColourLookupWorld& w) { w.settings.meetingTypeColors = false; }},
        {"the Google source", [](ColourLookupWorld& w) { w.settings.calendarSource = CalendarSourceName::google; }},
        {"no enabled calendar", [](ColourLookupWorld& w) { w.enabled.clear(); }},
        {"model colours off", [](ColourLookupWorld& w) { w.settings.meetingTypeColorAI = false; }},
        {"model unavailable",
            [](ColourLookupWorld& w) {
                w.synthetic.model->modelAvailability.unavailable = LanguageModelUnavailability::deviceNotEligible;
            }},
        {"no full access", [](ColourLookupWorld& w) { w.permission = CalendarPermission::denied; }},
        {"last-known events", [](ColourLookupWorld& w) { w.lastKnown = true; }},
    };
    {
        ColourLookupWorld world;
        EXPECT_TRUE(world.lookup->plan().enabled) << "the world as made allows it";
        // Event colours matter for the Google source; with the desktop source the plan stays
        // enabled when they are off.
        world.settings.useEventColors = false;
        EXPECT_TRUE(world.lookup->plan().enabled) << "the policy is asked with event colours on";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColourLookupWorld world;
        // A title that no rule places, so there would be something to ask if the condition were
        // ignored.
        world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
        c.change(world);
        EXPECT_FALSE(world.lookup->plan().enabled);
        world.lookup->refresh();
        // Gives a wrongly started question the time to reach the model before the empty request
        // list is checked.
        settle();
        EXPECT_TRUE(world.synthetic.model->requests.empty()) << "nothing is asked";
    }
}

TEST(TitleColorLookup, ThreeHundredCandidatesHandTheTwoHundredFiftySixEarliestTitles)
{
    ColourLookupWorld world;
    std::vector<Event> events;
    for (int i = 0; i < 300; ++i) {
        // Pairs share a start, so the id decides between them.
        const Instant start = colourNow + 60.0 * (i / 2);
        // Odd numbers get an "a" id and even ones a "b" id, so within a pair the id order is the
        // reverse of the number order: "Topic 1", "Topic 0", "Topic 3", "Topic 2" and so on.
        events.push_back(colourEvent(QStringLiteral("id-%1").arg(i % 2 ? 'a' : 'b') + QString::number(i), QStringLiteral("Topic %1").arg(i), start));
    }
    std::vector<Event> shuffled = events;
    // Shuffled with a fixed seed, so the input order differs from the expected one in the same way
    // on each run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    world.events = shuffled;

    QStringList expected;
    std::vector<Event> sorted = events;
    std::sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    // 256 titles are 128 whole pairs, so the cut falls between two start times.
    for (int i = 0; i < 256; ++i)
        expected << sorted[std::size_t(i)].title;
    const TitleColorLookup::Plan plan = world.lookup->plan();
    EXPECT_EQ(plan.titles, expected);
    EXPECT_EQ(plan.titles.front(), "Topic 1") << "\"id-a1\" sorts before \"id-b0\" at the same start";
}

TEST(TitleColorLookup, OnlyUpcomingShownTimedOpenTitlesAreCandidates)
{
    ColourLookupWorld world;
    Event allDay = colourEvent("allDay", "All day", colourNow + 600);
    allDay.allDay = true;
    // Starts an hour before now and lasts half an hour, so it was over 1800 s ago.
    Event ended = colourEvent("ended", "Ended", colourNow - 3600);
    Event elsewhere = colourEvent("elsewhere", "Elsewhere", colourNow + 600);
    elsewhere.calendarID = QStringLiteral("home");
    Event declined = colourEvent("declined", "Declined", colourNow + 600);
    declined.attendance = Attendance::declined;
    world.events = {allDay, ended, elsewhere, declined, colourEvent("hidden", "Hidden", colourNow + 600),
        colourEvent("placed", "Daily standup", colourNow + 600), colourEvent("open", "Garden chat", colourNow + 600),
        colourEvent("again", "Garden chat", colourNow + 900)};
    world.hidden = {QStringLiteral("hidden")};
    // A learned title remains a candidate; what was learned is handed over beside the titles.
    world.settings.learnedMeetingTypeColors = {{titleColorCacheKey(QStringLiteral("Garden chat")), QStringLiteral("focus")}};

    const TitleColorLookup::Plan plan = world.lookup->plan();
    EXPECT_EQ(plan.titles, (QStringList{"Garden chat", "Garden chat"})) << "duplicates stay";
    // Keyed by the lower-case title, unlike the learned settings, which use the cache key. The two
    // maps cannot be swapped for each other.
    EXPECT_EQ(plan.known, (std::map<QString, TitleColorKind>{{QStringLiteral("garden chat"), TitleColorKind::focus}}));
}

TEST(TitleColorLookup, ARuleAddedAfterATitleWasSeenPlacesItInThePlanAndTheColour)
{
    ColourLookupWorld world;
    const Event chat = colourEvent("a", "Garden chat weekly", colourNow + 600);
    world.events = {chat};
    EXPECT_EQ(world.lookup->plan().titles, QStringList{"Garden chat weekly"});
    EXPECT_EQ(world.lookup->color(chat), hex(TitleColorKind::work)) << "the refiner's default";

    world.settings.meetingTypeColorRules = {{"lunch", "weekly"}};
    // The default colour was cached just above and would hide the new rule.
    world.lookup->clearCache();
    EXPECT_TRUE(world.lookup->plan().titles.isEmpty()) << "a placed title is no candidate";
    EXPECT_EQ(world.lookup->color(chat), hex(TitleColorKind::lunch));
}

// ---- Learning -------------------------------------------------------------------------------

TEST(TitleColorLookup, ARefinedKindIsLearnedAndColoursTheTitle)
{
    ColourLookupWorld world;
    world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
    // An entry for another title with a value that is not a valid kind. Learning has to carry it
    // over unchanged: new kinds are merged into the map, which is neither replaced nor tidied.
    world.settings.learnedMeetingTypeColors = {{QStringLiteral("stale"), QStringLiteral("Work")}};
    // Caches the default colour before anything is learned, so the last check also shows that
    // saving dropped that entry.
    EXPECT_EQ(world.lookup->color(world.events[0]), hex(TitleColorKind::work));
    world.synthetic.answerTitleKind(QStringLiteral("people"));

    world.lookup->refresh();
    ASSERT_TRUE(settleUntil([&] { return !world.saved.empty(); }));
    ASSERT_EQ(world.synthetic.model->requests.size(), 1U);
    EXPECT_EQ(world.synthetic.model->requests[0].prompt, "garden chat") << "the title key is asked about";
    EXPECT_EQ(world.saved.back(), (std::map<QString, QString>{{QStringLiteral("stale"), QStringLiteral("Work")},
                                      {titleColorCacheKey(QStringLiteral("Garden chat")), QStringLiteral("people")}}));
    EXPECT_EQ(world.lookup->color(world.events[0]), hex(TitleColorKind::people)) << "the dropped cache is built again";
}

TEST(TitleColorLookup, LearnedKindsKeepTheFiveHundredTwelveKeysThatSortFirst)
{
    ColourLookupWorld world;
    std::map<QString, QString> many;
    // Numbers written in hexadecimal and padded with zeros to 64 digits, so sorting them as text
    // is the same as sorting them by value.
    for (int i = 0; i < 600; ++i)
        many[QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'))] = QStringLiteral("work");
    world.settings.learnedMeetingTypeColors = many;
    world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
    world.synthetic.answerTitleKind(QStringLiteral("people"));

    world.lookup->refresh();
    ASSERT_TRUE(settleUntil([&] { return !world.saved.empty(); }));
    const std::map<QString, QString>& learned = world.saved.back();
    ASSERT_EQ(learned.size(), 512U);
    std::map<QString, QString> all = many;
    // The new key takes part in the same sorting as the old ones and has no priority, so a kind
    // learned just now can itself be cut. Working out the limits from a sorted map keeps the test
    // right either way.
    all[titleColorCacheKey(QStringLiteral("Garden chat"))] = QStringLiteral("people");
    EXPECT_EQ(learned.begin()->first, all.begin()->first);
    // 601 keys compete for 512 places, so the last one kept is the one 511 steps after the first.
    EXPECT_EQ(learned.rbegin()->first, std::next(all.begin(), 511)->first);
}

// The conditions are checked again when an answer arrives. Each case changes the world without a
// refresh, so nothing stops the running question and only that second check can keep its answer
// from being saved.
TEST(TitleColorLookup, NothingIsLearnedWhenTheCalendarIsNotLive)
{
    struct Case {
        const char* label;
        void (*change)(ColourLookupWorld&);
    } cases[] = {
        {"demo", [](ColourLookupWorld& w) { w.demo = true; }},
        {"stopped", [](ColourLookupWorld& w) { w.stopped = true; }},
        {"title colours off", [](ColourLookupWorld& w) { w.settings.meetingTypeColors = false; }},
        {"the Google source", [](ColourLookupWorld& w) { w.settings.calendarSource = CalendarSourceName::google; }},
        {"no full access", [](ColourLookupWorld& w) { w.permission = CalendarPermission::writeOnly; }},
        {"last-known events", [](ColourLookupWorld& w) { w.lastKnown = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColourLookupWorld world(1);
        world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
        // The 50 ms delay lets the change below happen while the question is still open.
        world.synthetic.answerTitleKind(QStringLiteral("people"), std::chrono::milliseconds(50));
        world.lookup->refresh();
        // The answer arrives after the change, as a late answer would.
        c.change(world);
        // An empty script alone would only mean that the answer had been handed to a question;
        // with nothing running, the call is over as well.
        ASSERT_TRUE(settleUntil([&] { return world.synthetic.model->script.empty() && world.synthetic.model->running == 0; }));
        settle();
        EXPECT_FALSE(world.lookup->learnedAfterRefinement());
        EXPECT_TRUE(world.saved.empty());
    }
}

TEST(TitleColorLookup, AClassificationInFlightWhenTheLookupGoesEndsWithoutReachingIt)
{
    ColourLookupWorld world(1); // real limits: the answer is held for a while
    world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
    world.synthetic.answerTitleKind(QStringLiteral("people"), std::chrono::milliseconds(2000));
    world.lookup->refresh();
    // The question has to be with the model before the lookup goes, or there would be nothing in
    // flight to end.
    ASSERT_TRUE(settleUntil([&] { return world.synthetic.model->running == 1; }));

    // From here the save service would call through an empty pointer, so a late answer must not
    // reach it.
    world.lookup.reset();
    world.intelligence.reset(); // the classification keeps its own
    ASSERT_TRUE(settleUntil([&] { return world.synthetic.model->running == 0; })) << "the model call is stopped, not awaited to its end";
    settle();
    // Nothing may be saved: the lookup that would have learned the kind no longer exists.
    EXPECT_TRUE(world.saved.empty());
}

TEST(TitleColorLookup, APlanThatEndsTheRunningOneStopsItsQuestion)
{
    // Each action ends the running plan and tells when its work is over.
    struct Case {
        const char* label;
        // Does two things: the outer function ends the running plan, and the one it returns is
        // polled until the work is over.
        std::function<std::function<bool()>(ColourLookupWorld&)> end;
    } cases[] = {
        {"a new title set",
            [](ColourLookupWorld& w) -> std::function<bool()> {
                w.events = {colourEvent("b", "Pond walk", colourNow + 600)};
                w.lookup->refresh();
                // Two requests show that the new title was asked about as well; nothing running
                // shows that the first question ended too. Either condition alone could hold too
                // early.
                return [&w] { return w.synthetic.model->requests.size() == 2 && w.synthetic.model->running == 0; };
            }},
        {"the assistant turned off",
            [](ColourLookupWorld& w) -> std::function<bool()> {
                w.settings.assistantEnabled = false;
                // A changed setting has no effect on the running question by itself; the refresh
                // draws up the new plan and ends the old one.
                w.lookup->refresh();
                return [&w] { return w.synthetic.model->running == 0; };
            }},
        {"the Google source",
            [](ColourLookupWorld& w) -> std::function<bool()> {
                w.settings.calendarSource = CalendarSourceName::google;
                w.lookup->refresh();
                return [&w] { return w.synthetic.model->running == 0; };
            }},
        {"an update being prepared",
            [](ColourLookupWorld& w) -> std::function<bool()> {
                // The task can only be moved, while std::function needs something it can copy, so
                // it is kept behind a shared pointer. That also keeps the draining task alive for
                // as long as it is polled.
                auto draining = std::make_shared<QCoro::Task<>>(w.lookup->pauseAndDrain());
                return [draining] { return draining->isReady(); };
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColourLookupWorld world(1); // real limits: the answer is held for a while
        world.events = {colourEvent("a", "Garden chat", colourNow + 600)};
        world.synthetic.answerTitleKind(QStringLiteral("people"), std::chrono::milliseconds(3000));
        world.lookup->refresh();
        ASSERT_TRUE(settleUntil([&] { return world.synthetic.model->running == 1; }));

        QElapsedTimer waited;
        waited.start();
        const std::function<bool()> over = c.end(world);
        ASSERT_TRUE(settleUntil(over));
        // The scripted answer takes 3000 ms, so being done in under 2000 ms is possible only if
        // the question was cut off.
        EXPECT_LT(waited.elapsed(), 2000) << "the question is stopped, not answered";
        settle();
        EXPECT_TRUE(world.saved.empty());
    }
}

TEST(TitleColorLookup, TheProgramsIntelligenceAndTheCheckStandInNeverEnableRefinement)
{
    ColourLookupWorld world;
    // The rest of the world still allows refinement, so these two disabled plans come from the
    // intelligence alone: first the synthetic one, then the native one over a model that is
    // unavailable.
    world.intelligence = std::make_shared<SyntheticMeetingIntelligence>();
    EXPECT_FALSE(world.lookup->plan().enabled);
    world.intelligence = std::make_shared<NativeMeetingIntelligence>(
        OnDeviceAccess::make(std::make_shared<UnavailableLanguageModel>(), world.synthetic.guard));
    EXPECT_FALSE(world.lookup->plan().enabled);
}

// ---- Through the model --------------------------------------------------------------------

TEST_F(AppModelTest, ALearnedTitleKindIsSavedInThePreferencesFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.json"));
    SyntheticIntelligence synthetic;
    synthetic.answerTitleKind(QStringLiteral("celebration"));
    Settings stored;
    stored.assistantEnabled = true;
    stored.meetingTypeColorAI = true;
    stored.roles = {{"work", CalendarRole::meeting}};
    // Written through a store of its own, so the model has to load these settings from the file as
    // it would at a normal start.
    ASSERT_TRUE(PreferencesStore(PreferenceDomain(path)).save(stored));
    AppModel& model = make({.store = std::make_unique<PreferencesStore>(PreferenceDomain(path)),
        .features = {.intelligence = synthetic.factory()}});
    m_source->permissionState = CalendarPermission::fullAccess;
    const Event party = colourEvent("a", "Garden party", start + 3600);
    m_source->result = calendarWith({party});

    model.lifecycle().start();
    // Waits on the settings and not on the model call, because the kind is saved only after the
    // answer has been taken in.
    ASSERT_TRUE(settleUntil([&] { return !model.settings().learnedMeetingTypeColors.empty(); }));
    EXPECT_EQ(model.titleColors().color(model.calendarState().events().at(0)), hex(TitleColorKind::celebration));
    // Stopped before the file is opened again, so the read below comes after the model's work and
    // not during it.
    model.lifecycle().stop();

    // A new store on the same path, so the learned kind has to come from the disk and not from
    // anything the model still holds.
    const SettingsReadBack reopened = PreferencesStore(PreferenceDomain(path)).load();
    EXPECT_EQ(reopened.settings.learnedMeetingTypeColors,
        (std::map<QString, QString>{{titleColorCacheKey(QStringLiteral("Garden party")), QStringLiteral("celebration")}}));
}

TEST_F(AppModelTest, TheModelDropsItsColourCacheWithItsPresentationCaches)
{
    AppModel& model = make();
    model.setCalendars(calendarWith({}).calendars);
    const Event event = colourEvent("a", "Garden chat", start);
    // Called only to fill the cache; the colour itself does not matter here.
    model.titleColors().color(event);
    EXPECT_EQ(model.titleColors().cachedCount(), 1);
    model.invalidatePresentationCaches();
    EXPECT_EQ(model.titleColors().cachedCount(), 0);
}

TEST_F(AppModelTest, StoppingTheModelEndsTheTitleRefinementAndItsQuestion)
{
    SyntheticIntelligence synthetic(1); // real limits: the answer is held for a while
    synthetic.answerTitleKind(QStringLiteral("celebration"), std::chrono::milliseconds(3000));
    Settings stored;
    stored.assistantEnabled = true;
    stored.meetingTypeColorAI = true;
    stored.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make({.stored = stored, .features = {.intelligence = synthetic.factory()}});
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = calendarWith({colourEvent("a", "Garden party", start + 3600)});
    model.lifecycle().start();
    // Waits until the question is really with the model, as stopping earlier would leave nothing
    // to interrupt.
    ASSERT_TRUE(settleUntil([&] { return synthetic.model->running == 1; }));

    QElapsedTimer waited;
    waited.start();
    model.lifecycle().stop();
    // The refiner gives up its task during the stop itself, while the model call may need a moment
    // to notice, so only the latter is waited for.
    EXPECT_FALSE(model.titleColors().refiner().task());
    ASSERT_TRUE(settleUntil([&] { return synthetic.model->running == 0; }));
    EXPECT_LT(waited.elapsed(), 2000) << "the question is stopped, not answered";
    // Lets work that is still queued run before the check that the cut-off question taught
    // nothing.
    settle();
    EXPECT_TRUE(model.settings().learnedMeetingTypeColors.empty());
}
