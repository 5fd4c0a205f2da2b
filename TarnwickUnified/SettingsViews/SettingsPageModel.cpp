/*
 * Builds the parameter structs of the settings pages from one AppModel, the larger ones nesting
 * the smaller. Long-lived parts are handed over as references, while values that can change or are
 * made late are wrapped in lambdas that ask the model on each call. Both kinds point into the
 * model, so it must outlive every struct built here and every copy of one.
 */
#include "SettingsViews/SettingsPageModel.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AppModel/AppModel.h"
#include "BriefViews/OnDeviceDiagnosticsSheet.h"
#include "Briefs/BriefFeatureControl.h"
#include "SettingsViews/AgentPrepSettings.h"
#include "SettingsViews/BriefSettingsView.h"
#include "SettingsViews/SettingsView.h"

namespace tarnwick {

// The one place of the settings window that reads the whole model, to hand
// its pages the few parts they follow.

SettingsPageModel SettingsPageModel::of(AppModel& model)
{
    // Designated initializers must follow the order in which the struct declares its fields, so
    // reordering the fields means reordering them here too.
    return {
        .settings = model.settingsPersistence(),
        .clock = model.presentationClock(),
        .zone = [&model] { return model.timeZone(); },
        .followChanges = [&model](const QObject* receiver, std::function<void()> react) {
            // The receiver is the connection's context object, so Qt drops the connection when it
            // is destroyed. The returned handle lets a caller disconnect earlier.
            return QObject::connect(&model, &AppModel::changes, receiver, std::move(react));
        },
        .demo = model.demo(),
        .checkRun = model.checkRun(),
    };
}

CalendarPageModel CalendarPageModel::of(AppModel& model)
{
    // The lambdas spell out their reference return types because a deduced type would be a value,
    // not the model's own object. The provider is looked up on each call, so a page follows a
    // change of source without being rebuilt.
    return {
        .connection = model.calendarConnection(),
        .state = model.calendarState(),
        .refresh = model.refreshPipeline(),
        .google = [&model]() -> GoogleCalendarProvider& { return model.google(); },
        .provider = [&model]() -> CalendarProvider& { return model.calendarProvider(); },
        .setupComplete = [&model] { return model.calendarSetupComplete(); },
    };
}

SettingsView::Model SettingsView::Model::of(AppModel& model)
{
    return {
        .page = SettingsPageModel::of(model),
        .calendars = CalendarPageModel::of(model),
        .widget = {.settings = model.settingsPersistence(),
            .navigation = model.navigation(),
            .subtitles = model.timelineContextSummaries(),
            .morningShortcut = model.morningShortcut()},
        .launchAtLogin = model.launchAtLogin(),
    };
}

AgentPrepSettings::Model AgentPrepSettings::Model::of(AppModel& model)
{
    // Two clocks are passed on: the nested page model carries the presentation clock, and the
    // clock field here carries the model's own.
    return {
        .page = SettingsPageModel::of(model),
        .agent = model.agentLifecycle(),
        .state = model.assistantState(),
        .checks = model.agentFeatures(),
        .services = model.agentServices(),
        .preparation = model.preparationLifecycle(),
        .adaptive = model.adaptiveLifecycle(),
        .adaptiveFeatures = model.adaptiveFeatures(),
        .clock = model.clock(),
        .briefsEnabled = [&model] { return model.briefFeature().enabled(); },
        .eligibleEvents = [&model]() -> const std::vector<Event>& { return model.eligibleEvents(); },
        .localAgentsAllowed = [&model] { return model.localAgentsAllowed(); },
        .intelligence = [&model]() -> MeetingIntelligence& { return model.intelligence(); },
        .recipeEditor = [&model](QWidget& host) { return AdaptiveSheetBinding::recipeEditor(host, model); },
    };
}

BriefSettingsView::Model BriefSettingsView::Model::of(AppModel& model)
{
    // The diagnostics are read when the sheet is requested, not when this struct is built, so each
    // new sheet starts from the model's state at that moment.
    return {
        .prep = AgentPrepSettings::Model::of(model),
        .calendars = model.calendarState(),
        .bindings = model.bindings(),
        .meetingContext = model.meetingContext(),
        .morning = model.morning(),
        .onDeviceSheet = [&model](QWidget* parent) { return new OnDeviceDiagnosticsSheet(OnDeviceDiagnosticsSources::read(model), std::nullopt, parent); },
    };
}

} // namespace tarnwick
