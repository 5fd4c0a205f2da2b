#pragma once

#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/SettingsStore.h"
#include "AppModel/TaskScheduler.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace tarnwick::testing {

// A model for the settings pages: settings in memory, its login entry in a
// folder of the test's own, in UTC, with no calendar read.
struct SettingsPagesModel {
    explicit SettingsPagesModel(Settings settings = {})
    {
        store = new MemorySettingsStore(settings); // owned by the model
        model = std::make_unique<AppModel>(std::make_unique<FixedCalendarSource>(),
            ModelCollaborators{.store = std::unique_ptr<SettingsStore>(store),
                .clock = std::make_unique<FixedClock>(TimelineModel::start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); }},
                .checkRun = true,
                .random = [] { return 0.5; },
                .loginItem = SMAppService(entryPath(), QStringLiteral("/usr/bin/pellmoor-calendar")),
                .screenScale = [] { return 1.0; }});
        model->systemTimeZoneChanged(QTimeZone::utc());
    }

    QString entryPath() const { return autostart.filePath(QStringLiteral("pellmoor-calendar.desktop")); }
    const Settings& settings() const { return model->settings(); }

    QTemporaryDir autostart; // outlives the model
    MemorySettingsStore* store = nullptr;
    std::unique_ptr<AppModel> model;
};

} // namespace tarnwick::testing
