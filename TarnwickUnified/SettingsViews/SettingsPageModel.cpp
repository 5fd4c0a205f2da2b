#include "SettingsViews/SettingsPageModel.h"

#include "AppModel/AppModel.h"
#include "SettingsViews/SettingsView.h"

namespace tarnwick {

// The one place of the settings window that reads the whole model, to hand
// its pages the few parts they follow.

SettingsPageModel SettingsPageModel::of(AppModel& model)
{
    return {
        .settings = model.settingsPersistence(),
        .clock = model.presentationClock(),
        .zone = [&model] { return model.timeZone(); },
        .followChanges = [&model](const QObject* receiver, std::function<void()> react) {
            return QObject::connect(&model, &AppModel::changes, receiver, std::move(react));
        },
        .demo = model.demo(),
        .checkRun = model.checkRun(),
    };
}

CalendarPageModel CalendarPageModel::of(AppModel& model)
{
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

} // namespace tarnwick
