#include "AppModel/SettingsChangeRules.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "Briefs/MemoryMorningBriefFeature.h"

#include "AppModelFixture.h"
#include "Briefs/AgentLifecycle.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/ModelLifecycle.h"

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;
using SettingsChangeRules::Step;

namespace {

// Turns the steps into text so that a failed comparison prints their names. Order and duplicates
// are kept, so two lists match only when the same steps come in the same sequence.
QStringList names(const std::vector<Step>& steps)
{
    QStringList list;
    for (Step step : steps)
        list << rawText(step);
    return list;
}

// One change and the steps it must lead to. `before` edits the defaults to give the old value, and
// `change` edits a copy of that, so the two values differ only by what `change` does.
struct RuleCase {
    const char* name;
    std::function<void(Settings&)> before; // the previous value, from the defaults
    std::function<void(Settings&)> change;
    SettingsChangeRules::Context context;
    std::vector<Step> expected;
};

// A change that is not drawing-only: a rule's own steps, the cache
// invalidation, `beforeSave`, the immediate save and the re-placement, then
// `after`.
std::vector<Step> ordinary(std::vector<Step> own = {}, std::vector<Step> after = {}, std::vector<Step> beforeSave = {})
{
    // The third argument lands ahead of the second: `beforeSave` goes between the cache steps and
    // the save, `after` at the very end. For a role edit with the background started this gives
    // invalidatePresentationCaches, refreshTitleColorRefinement, scheduleRefreshTask, saveNow,
    // placementChanged, refreshTimelineContexts.
    own.insert(own.end(), {Step::invalidatePresentationCaches, Step::refreshTitleColorRefinement});
    own.insert(own.end(), beforeSave.begin(), beforeSave.end());
    own.insert(own.end(), {Step::saveNow, Step::placementChanged});
    own.insert(own.end(), after.begin(), after.end());
    return own;
}

} // namespace

TEST(SettingsChangeRules, EachRuleStartsExactlyItsWork)
{
    // Cases that start from `none` lean on the defaults: switching the assistant off needs it on
    // by default, and switching local context on needs it off. If such a default flipped, old and
    // new would be equal and the plan would shrink to the debounced save.
    const auto none = [](Settings&) {};
    // The context decides some steps. Without a started background, startAssistantPreparation and
    // scheduleRefreshTask drop out of the plan, and a check run leaves out both
    // startAssistantPreparation and startBriefFeature. The brief feature stops only when neither
    // preparation is left: switching meeting prep off adds stopBriefFeature if the morning brief
    // was off already, and not otherwise.
    const SettingsChangeRules::Context started{.backgroundStarted = true};
    const std::vector<RuleCase> cases{
        {"same value", none, none, started, {Step::saveDebounced}},
        {"slider only", none, [](Settings& s) { s.eventCornerRadius = 9; }, started, {Step::saveDebounced}},
        {"unrelated field", none, [](Settings& s) { s.width += 10; }, started, ordinary()},
        {"context domains", none, [](Settings& s) { s.meetingContextDomains["a"] = MeetingContextDomain::work; }, started,
            ordinary({Step::resetPreparationState})},
        {"assistant on, started", [](Settings& s) { s.assistantEnabled = false; }, [](Settings& s) { s.assistantEnabled = true; },
            started,
            ordinary({Step::startAssistantPreparation, Step::refreshTimelineContexts, Step::updateMorningBoundary,
                Step::startBriefFeature})},
        {"assistant on, not started", [](Settings& s) { s.assistantEnabled = false; },
            [](Settings& s) { s.assistantEnabled = true; }, {},
            ordinary({Step::refreshTimelineContexts, Step::updateMorningBoundary, Step::startBriefFeature})},
        {"assistant on, check run", [](Settings& s) { s.assistantEnabled = false; },
            [](Settings& s) { s.assistantEnabled = true; }, {.backgroundStarted = true, .checkRun = true},
            ordinary({Step::refreshTimelineContexts, Step::updateMorningBoundary})},
        {"assistant off", none, [](Settings& s) { s.assistantEnabled = false; }, started,
            ordinary({Step::suspendPreparation, Step::resetBriefRunState, Step::updateBriefReminders, Step::cancelAgentTasks,
                Step::resetMorningFeature, Step::closeMorningPanelIfOpen, Step::updateMorningBoundary, Step::stopBriefFeature})},
        {"local context on", none, [](Settings& s) { s.localMeetingContextEnabled = true; }, started,
            ordinary({Step::resetBriefRunState, Step::clearMorningName, Step::inferMorningName})},
        {"local context off", [](Settings& s) { s.localMeetingContextEnabled = true; },
            [](Settings& s) { s.localMeetingContextEnabled = false; }, started,
            ordinary({Step::resetBriefRunState, Step::clearMorningName})},
        {"meeting prep off", none, [](Settings& s) { s.meetingPrepEnabled = false; }, started,
            ordinary({Step::resetBriefRunState, Step::updateBriefReminders, Step::cancelAgentTasks})},
        {"meeting prep on", [](Settings& s) { s.meetingPrepEnabled = false; }, [](Settings& s) { s.meetingPrepEnabled = true; },
            started, ordinary()},
        {"morning brief off", none, [](Settings& s) { s.morningBriefEnabled = false; }, started,
            ordinary({Step::resetMorningFeature, Step::closeMorningPanelIfOpen, Step::updateMorningBoundary})},
        {"morning brief on", [](Settings& s) { s.morningBriefEnabled = false; }, [](Settings& s) { s.morningBriefEnabled = true; },
            started, ordinary({Step::updateMorningBoundary})},
        {"both preparations off", [](Settings& s) { s.morningBriefEnabled = false; },
            [](Settings& s) { s.meetingPrepEnabled = false; }, started,
            ordinary({Step::resetBriefRunState, Step::updateBriefReminders, Step::cancelAgentTasks, Step::stopBriefFeature})},
        {"roles, started", none, [](Settings& s) { s.roles["a"] = CalendarRole::meeting; }, started,
            ordinary({}, {Step::refreshTimelineContexts}, {Step::scheduleRefreshTask})},
        {"roles, not started", none, [](Settings& s) { s.roles["a"] = CalendarRole::meeting; }, {},
            ordinary({}, {Step::refreshTimelineContexts})},
        {"camera popover", none, [](Settings& s) { s.cameraPopover = !s.cameraPopover; }, started,
            ordinary({}, {Step::startCameraTimer})},
        {"horizon", none, [](Settings& s) { s.horizon = 120; }, started, ordinary({}, {Step::refreshTimelineContexts})},
        {"day mode and source together", none,
            [](Settings& s) {
                // Two fields change in one edit, yet the expected plan holds a single
                // refreshTimelineContexts.
                s.dayMode = true;
                s.calendarSource = "google";
            },
            started, ordinary({}, {Step::refreshTimelineContexts})},
    };
    for (const RuleCase& c : cases) {
        Settings old;
        c.before(old);
        // The copy is taken after `before` has run, so its edits are in both values and do not
        // count as part of the change.
        Settings updated = old;
        c.change(updated);
        EXPECT_EQ(names(SettingsChangeRules::plan(old, updated, c.context)), names(c.expected)) << c.name;
    }
}

TEST(SettingsChangeRules, TimelineContextFieldsEachRefreshOnce)
{
    const std::vector<std::function<void(Settings&)>> changes{
        [](Settings& s) { s.eventShowContext = !s.eventShowContext; },
        [](Settings& s) { s.timelineContextUseAI = !s.timelineContextUseAI; },
        [](Settings& s) { s.contextRules = "Other"; },
        [](Settings& s) { s.rulesEnabled = !s.rulesEnabled; },
        [](Settings& s) { s.pending = !s.pending; },
        [](Settings& s) { s.showAllDay = !s.showAllDay; },
        [](Settings& s) {
            // horizon and pending each call for a refresh when changed alone, so this combined
            // edit would show a step that is added once per field.
            s.horizon = 60;
            s.dayMode = true;
            s.pending = !s.pending;
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Settings old;
        Settings updated = old;
        changes[i](updated);
        const auto steps = SettingsChangeRules::plan(old, updated, {});
        // Only this one step is counted, so the test stays valid when a field gains other steps; a
        // count of 1 rules out both a missing refresh and a doubled one.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), Step::refreshTimelineContexts), 1) << i;
    }
}

TEST_F(AppModelTest, RoleEditsCoalesceIntoOneRefreshAfterTheBackgroundStart)
{
    AppModel& model = make();
    // Access is granted before the first edit, so a missing read cannot be put down to the
    // permission.
    m_source->permissionState = CalendarPermission::fullAccess;
    model.modifySettings([](Settings& s) { s.roles["a"] = CalendarRole::meeting; });
    m_scheduler->advance(1);
    EXPECT_EQ(m_source->reads, 0) << "no refresh before the background work started";

    model.refreshPipeline().setBackgroundStarted(true);
    model.modifySettings([](Settings& s) { s.roles["b"] = CalendarRole::meeting; });
    m_scheduler->advance(0.2);
    model.modifySettings([](Settings& s) { s.roles["c"] = CalendarRole::meeting; });
    // The edit of c starts the wait again. By now 0.2 + 0.34 = 0.54 s have passed since the edit
    // of b, but only 0.34 s since that of c, and nothing has been read. The read comes by 0.36 s
    // after the last edit.
    m_scheduler->advance(0.34);
    EXPECT_EQ(m_source->reads, 0);
    m_scheduler->advance(0.02);
    EXPECT_EQ(m_source->reads, 1);
    EXPECT_EQ(m_store->saves.size(), 3u) << "each role edit is saved at once";

    model.lifecycle().stop();
    model.modifySettings([](Settings& s) { s.roles["d"] = CalendarRole::meeting; });
    m_scheduler->advance(1);
    EXPECT_EQ(m_source->reads, 1) << "a stopped model schedules no refresh";
}

TEST_F(AppModelTest, PreparationSwitchesReachTheFeatures)
{
    // The check run is switched off because the plan leaves out startBriefFeature in such a run,
    // and the last expectation waits for a start.
    AppModel& model = make({.checkRun = false});
    // The casts are to references, so they throw std::bad_cast if the model was built with other
    // features than these recording ones.
    auto& brief = dynamic_cast<RecordingBriefFeature&>(model.briefFeature());
    auto& morning = dynamic_cast<MemoryMorningBriefFeature&>(model.morning().feature());
    // The panel is opened first, since otherwise the later check that it is closed would hold
    // without any work being done.
    model.morning().setPanelOpen(true);
    const qint64 agents = model.agentLifecycle().generation();

    model.modifySettings([](Settings& s) { s.assistantEnabled = false; });
    EXPECT_EQ(brief.stops, 2) << "the suspension and the switch each stop it; the second finds nothing to do";
    EXPECT_EQ(brief.runStateResets, 1);
    EXPECT_EQ(brief.reminderUpdates, 1);
    EXPECT_EQ(morning.resets, 2) << "the suspension resets what depends on the calendar, the switch the feature";
    EXPECT_FALSE(model.morning().panelOpen());
    EXPECT_GT(model.agentLifecycle().generation(), agents);

    // A name is planted so that the clearing can be seen: switching local context on must drop a
    // name inferred under the old setting.
    model.preparationLifecycle().setInferredMorningName(std::pair<QString, QString>{"Ann", "key"});
    model.modifySettings([](Settings& s) { s.localMeetingContextEnabled = true; });
    EXPECT_EQ(model.preparationLifecycle().inferredMorningName(), std::nullopt);

    model.modifySettings([](Settings& s) { s.assistantEnabled = true; });
    EXPECT_EQ(brief.starts, 1);
}
