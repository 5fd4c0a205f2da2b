/*
 * Bundles the model's feature states, as references, with callbacks that ask the model again at
 * each call, so a brief sees current values and not those of the moment it was made.
 */
#include "AppModel/LiveBriefSources.h"

#include "AppModel/AppModel.h"

namespace tarnwick {

LiveBriefSources LiveBriefSources::read(AppModel& model)
{
    return {.calendar = model.calendarState(),
        .preparation = model.preparationState(),
        .assistant = model.assistantState(),
        .clock = model.presentationClock(),
        .settings = model.settingsPersistence(),
        .preparationLifecycle = model.preparationLifecycle(),
        .hooks = model.windowHooks(),
        .followChanges =
            [&model](const QObject* context, std::function<void()> changed) {
                // With `context` as receiver, Qt drops the connection once that object is
                // destroyed.
                return QObject::connect(&model, &AppModel::changes, context, std::move(changed));
            },
        .demo = [&model] { return model.demo(); },
        .showingLastKnownEvents = [&model] { return model.isShowingLastKnownEvents(); },
        .openCalendarLink = [&model](const Event& event) { model.openCalendarLink(event); }};
}

} // namespace tarnwick
