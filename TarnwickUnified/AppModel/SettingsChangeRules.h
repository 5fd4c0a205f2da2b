/*
 * Defines the steps a settings change can call for, the two facts about the running program that
 * the rules need besides the settings, and a name and label for each step. A caller asks for the
 * plan and then carries it out itself. Nothing here holds state or touches the model, so the same
 * arguments give the same plan.
 */
#pragma once

#include "DomainModel/Settings.h"
#include "Support/Enum.h"

#include <vector>

namespace tarnwick {

// The follow-up work one settings change owes, worked out from the previous
// and the new value alone, so that each rule can be checked without a model.
// The model runs the steps in the order given.
namespace SettingsChangeRules {

// The order of the enumerators does not set the running order; the order in which plan adds them
// does. A new step needs a rule there and an entry in the EnumTraits below.
enum class Step {
    resetPreparationState,
    startAssistantPreparation,
    refreshTimelineContexts,
    suspendPreparation,
    // Stands twice in a plan when the local meeting context is switched and preparation ends in
    // the same change.
    resetBriefRunState,
    clearMorningName,        // cancels the inference, forgets the name and the attempts
    inferMorningName,
    updateBriefReminders,
    cancelAgentTasks,
    resetMorningFeature,
    closeMorningPanelIfOpen,
    updateMorningBoundary,
    // A plan holds at most one of this and stopBriefFeature, since both come from the same
    // comparison.
    startBriefFeature,
    stopBriefFeature,
    invalidatePresentationCaches,
    refreshTitleColorRefinement,
    scheduleRefreshTask,
    saveNow,
    saveDebounced,
    placementChanged,
    startCameraTimer,
};

// The flags only hold steps back. Without backgroundStarted, startAssistantPreparation and
// scheduleRefreshTask are left out; with checkRun, startAssistantPreparation and both brief
// feature steps are.
struct Context {
    bool backgroundStarted = false;
    bool checkRun = false;
};

// Whether only the slider-edited appearance values differ.
bool drawingOnly(const Settings& old, const Settings& updated);

std::vector<Step> plan(const Settings& old, const Settings& updated, Context context);

} // namespace SettingsChangeRules

// Stands outside SettingsChangeRules because a template can be specialised only in a namespace
// that encloses it.
template <>
struct EnumTraits<SettingsChangeRules::Step> {
    using Step = SettingsChangeRules::Step;
    // The array takes its length from this list, so an added entry needs no count. The first text
    // repeats the enumerator, the second is worded freely: resetMorningFeature is labelled "Reset
    // morning brief".
    static constexpr std::array entries{
        EnumEntry<Step>{Step::resetPreparationState, "resetPreparationState", "Reset preparation"},
        EnumEntry<Step>{Step::startAssistantPreparation, "startAssistantPreparation", "Start assistant preparation"},
        EnumEntry<Step>{Step::refreshTimelineContexts, "refreshTimelineContexts", "Refresh timeline contexts"},
        EnumEntry<Step>{Step::suspendPreparation, "suspendPreparation", "Suspend preparation"},
        EnumEntry<Step>{Step::resetBriefRunState, "resetBriefRunState", "Reset brief run state"},
        EnumEntry<Step>{Step::clearMorningName, "clearMorningName", "Clear morning name"},
        EnumEntry<Step>{Step::inferMorningName, "inferMorningName", "Infer morning name"},
        EnumEntry<Step>{Step::updateBriefReminders, "updateBriefReminders", "Update brief reminders"},
        EnumEntry<Step>{Step::cancelAgentTasks, "cancelAgentTasks", "Cancel agent tasks"},
        EnumEntry<Step>{Step::resetMorningFeature, "resetMorningFeature", "Reset morning brief"},
        EnumEntry<Step>{Step::closeMorningPanelIfOpen, "closeMorningPanelIfOpen", "Close morning panel"},
        EnumEntry<Step>{Step::updateMorningBoundary, "updateMorningBoundary", "Update morning boundary"},
        EnumEntry<Step>{Step::startBriefFeature, "startBriefFeature", "Start briefs"},
        EnumEntry<Step>{Step::stopBriefFeature, "stopBriefFeature", "Stop briefs"},
        EnumEntry<Step>{Step::invalidatePresentationCaches, "invalidatePresentationCaches", "Invalidate caches"},
        EnumEntry<Step>{Step::refreshTitleColorRefinement, "refreshTitleColorRefinement", "Refresh title colours"},
        EnumEntry<Step>{Step::scheduleRefreshTask, "scheduleRefreshTask", "Schedule refresh"},
        EnumEntry<Step>{Step::saveNow, "saveNow", "Save now"},
        EnumEntry<Step>{Step::saveDebounced, "saveDebounced", "Save later"},
        EnumEntry<Step>{Step::placementChanged, "placementChanged", "Re-place the widget"},
        EnumEntry<Step>{Step::startCameraTimer, "startCameraTimer", "Start camera timer"},
    };
};

} // namespace tarnwick
