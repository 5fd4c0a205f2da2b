#pragma once

#include "Briefs/BriefFeature.h"
#include "AppModel/ModelCollaborators.h"
#include "AssistantRuntimes/AgentProcessGroups.h"
#include "Briefs/MemoryBriefReminderCenter.h"
#include "Briefs/TimelineContextCaching.h"
#include "Morning/MorningBriefFeature.h"
#include "Platform/KeychainReading.h"
#include "SettingsViews/BriefSettingsServices.h"
#include "TarnwickUnified/SettingsViews/SettingsPagesFixture.h"
#include "AppModel/MorningFeatures.h"

#include <QStringList>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// A settings model whose meeting briefs are the real feature: nothing is read
// or saved (a check run), the installed assistants are those the test lists,
// and the desktop's alert, file browser and folder dialog are stand-ins that
// record what they were asked.
struct BriefSettingsModel {
    // Beyond a check run: the keyring the private summary cache's key is
    // read from, and the timeline summaries' cache; none: a check run.
    struct PrivateCache {
        std::shared_ptr<KeychainReading> keyring;
        std::function<std::unique_ptr<TimelineContextCaching>()> timelineContextCache;
        QString briefFolder; // where the agent briefs are sealed
    };

    // `reminders`: the notification centre the model hands the feature; none
    // keeps it without one, so asking for permission fails. `agentProcesses`
    // (outliving the model) lets agent commands start; none: none starts.
    explicit BriefSettingsModel(Settings settings = {}, BriefFeature::Injections injections = {},
        std::shared_ptr<MemoryBriefReminderCenter> reminders = nullptr,
        std::optional<PrivateCache> privateCache = std::nullopt,
        std::function<std::unique_ptr<MeetingContextController>(std::optional<QString>, ManualPersistenceBarrier&)>
            meetingContext = nullptr,
        AgentProcessGroups* agentProcesses = nullptr)
    {
        if (!injections.installationScan)
            injections.installationScan = [this](std::stop_token) { return installed; };
        store = new MemorySettingsStore(settings); // owned by the model
        model = std::make_unique<AppModel>(std::make_unique<FixedCalendarSource>(),
            ModelCollaborators{.store = std::unique_ptr<SettingsStore>(store),
                .clock = std::make_unique<FixedClock>(TimelineModel::start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .features = {.briefFeature =
                                 [this, injections](auto) {
                                     return std::make_unique<BriefFeature>(model->briefHost(),
                                         std::make_unique<BriefDiagnosticLog>(std::nullopt), injections);
                                 },
                    .meetingContext = std::move(meetingContext),
                    .timelineContextCache = privateCache ? privateCache->timelineContextCache : nullptr,
                    .briefFolder = privateCache ? privateCache->briefFolder : QString()},
                .checkRun = !privateCache,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; },
                .contextKeyring = privateCache ? privateCache->keyring : nullptr,
                .agents = {.groups = agentProcesses,
                    .profiles = [this] { return storedProfiles; },
                    .saveProfiles =
                        [this](const std::vector<ContextProfile>& profiles) {
                            storedProfiles = profiles;
                            ++profileSaves;
                            return true;
                        }},
                .reminders = std::move(reminders)});
        model->systemTimeZoneChanged(QTimeZone::utc());
    }

    BriefFeature& feature() { return dynamic_cast<BriefFeature&>(model->briefFeature()); }
    // The model's own morning brief controller; its ledger lives in the
    // check run's store in memory.
    MorningBriefFeature& morning() { return *model->morning().controller(); }
    // One selected calendar under a verified account, which the morning brief
    // needs before it reads or writes its ledger.
    void selectAccountCalendar()
    {
        changeSettings([](Settings& s) { s.roles[QStringLiteral("work")] = CalendarRole::meeting; });
        model->setCalendars({CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work"),
            .account = QStringLiteral("Work"), .accountID = QStringLiteral("acct-work"), .color = QStringLiteral("AA0000")}});
    }
    const Settings& settings() const { return model->settings(); }
    void changeSettings(const std::function<void(Settings&)>& change)
    {
        Settings next = model->settings();
        change(next);
        model->setSettings(next);
    }
    void changeConfiguration(const std::function<void(BriefConfiguration&)>& change)
    {
        BriefConfiguration next = feature().configuration();
        change(next);
        feature().setConfiguration(next);
    }

    // The desktop as the pages see it: `consent` answers the alert, `chosen`
    // the folder dialog; what was asked is recorded.
    BriefSettingsServices services()
    {
        return BriefSettingsServices{
            .askSharingConsent = [this](QWidget*) { ++consentAsked; return consent; },
            .openFolder = [this](const QString& path) { opened << path; },
            .chooseFolder = [this](QWidget*) { ++folderAsked; return chosen; },
            .chooseFile = [this](QWidget*) { ++fileAsked; return chosenFile; },
            .chooseDirectory = [this](QWidget*) { ++directoryAsked; return chosenDirectory; },
            .confirm =
                [this](QWidget*, const QString& message, const QString& informative, const QString& confirmTitle) {
                    alerts.push_back({message, informative, confirmTitle});
                    return confirmAnswer;
                },
            .inform = [this](QWidget*, const QString& message,
                          const QString& informative) { alerts.push_back({message, informative, QStringLiteral("Done")}); },
            // Only the test's own folders, whatever the machine has installed.
            .agentMachineFolders = {},
        };
    }

    std::vector<AssistantInstallation> installed;
    bool consent = false;
    int consentAsked = 0;
    std::optional<QString> chosen;
    int folderAsked = 0;
    QStringList opened;
    // The file and folder dialogs, and the alerts with their first button.
    std::optional<QString> chosenFile;
    int fileAsked = 0;
    std::optional<QString> chosenDirectory;
    int directoryAsked = 0;
    struct Alert {
        QString message;
        QString informative;
        QString button;
    };
    std::vector<Alert> alerts;
    bool confirmAnswer = false;
    // The reviewed agent profiles as the model saved them last.
    std::vector<ContextProfile> storedProfiles;
    int profileSaves = 0;

    MemorySettingsStore* store = nullptr;
    std::unique_ptr<AppModel> model;
};

} // namespace tarnwick::testing
