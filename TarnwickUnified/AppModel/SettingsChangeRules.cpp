/*
 * Compares the previous settings with the new ones and lists the follow-up steps without running
 * them. The plan asks once whether only drawing values differ and uses the answer for the caches,
 * the kind of save and the placement. The rules append to one list from top to bottom, so their
 * order in the code is the order of the steps. Repeats are kept: enabling the assistant and
 * changing the roles together lists refreshTimelineContexts twice.
 */
#include "AppModel/SettingsChangeRules.h"

namespace tarnwick::SettingsChangeRules {

bool drawingOnly(const Settings& old, const Settings& updated)
{
    // If the old settings with the new drawing values equal the updated ones, nothing else
    // differs. Any other compared setting that changed makes the result false, and two equal
    // settings give true.
    Settings candidate = old;
    candidate.hoverAppearance = updated.hoverAppearance;
    candidate.eventFontSize = updated.eventFontSize;
    candidate.eventCornerRadius = updated.eventCornerRadius;
    candidate.eventGradient = updated.eventGradient;
    candidate.currentTimeShadowOpacity = updated.currentTimeShadowOpacity;
    candidate.currentTimeLineThickness = updated.currentTimeLineThickness;
    candidate.currentTimeShadowBlur = updated.currentTimeShadowBlur;
    candidate.currentTimeGlowSpread = updated.currentTimeGlowSpread;
    candidate.currentTimeAppearance = updated.currentTimeAppearance;
    candidate.currentTimeAdaptiveContrast = updated.currentTimeAdaptiveContrast;
    return candidate == updated;
}

std::vector<Step> plan(const Settings& old, const Settings& updated, Context context)
{
    std::vector<Step> steps;
    const auto add = [&](Step step) { steps.push_back(step); };
    const bool onlyDrawing = drawingOnly(old, updated);

    if (old.meetingContextDomains != updated.meetingContextDomains
        || old.meetingCalendarContextChoices != updated.meetingCalendarContextChoices)
        add(Step::resetPreparationState);

    if (old.assistantEnabled != updated.assistantEnabled) {
        if (updated.assistantEnabled) {
            if (context.backgroundStarted && !context.checkRun)
                add(Step::startAssistantPreparation);
            add(Step::refreshTimelineContexts);
        } else {
            add(Step::suspendPreparation);
        }
    }

    if (old.localMeetingContextEnabled != updated.localMeetingContextEnabled) {
        add(Step::resetBriefRunState);
        // Clearing comes before inferring, because it also cancels an inference and would
        // otherwise stop the one just asked for.
        add(Step::clearMorningName);
        if (updated.localMeetingContextEnabled)
            add(Step::inferMorningName);
    }

    if (old.preparationEnabled() && !updated.preparationEnabled()) {
        add(Step::resetBriefRunState);
        add(Step::updateBriefReminders);
        add(Step::cancelAgentTasks);
    }

    if (old.morningPreparationEnabled() != updated.morningPreparationEnabled()) {
        // Switching off also resets the feature and closes its panel; the boundary is updated in
        // both directions.
        if (!updated.morningPreparationEnabled()) {
            add(Step::resetMorningFeature);
            add(Step::closeMorningPanelIfOpen);
        }
        add(Step::updateMorningBoundary);
    }

    if (old.assistantPreparationEnabled() != updated.assistantPreparationEnabled() && !context.checkRun)
        add(updated.assistantPreparationEnabled() ? Step::startBriefFeature : Step::stopBriefFeature);

    if (!onlyDrawing) {
        add(Step::invalidatePresentationCaches);
        add(Step::refreshTitleColorRefinement);
    }

    if (old.roles != updated.roles && context.backgroundStarted)
        add(Step::scheduleRefreshTask);

    // Each plan has exactly one save. Equal settings give a plan of saveDebounced alone, while
    // changed roles give saveNow. Drawing values can change many times in a row, so their saves
    // are gathered into one.
    add(onlyDrawing ? Step::saveDebounced : Step::saveNow);

    if (!onlyDrawing)
        add(Step::placementChanged);

    if (old.cameraPopover != updated.cameraPopover)
        add(Step::startCameraTimer);

    if (old.eventShowContext != updated.eventShowContext || old.timelineContextUseAI != updated.timelineContextUseAI
        || old.roles != updated.roles || old.contextRules != updated.contextRules
        || old.rulesEnabled != updated.rulesEnabled || old.pending != updated.pending
        || old.showAllDay != updated.showAllDay || old.calendarSource != updated.calendarSource
        || old.horizon != updated.horizon || old.dayMode != updated.dayMode)
        add(Step::refreshTimelineContexts);

    return steps;
}

} // namespace tarnwick::SettingsChangeRules
