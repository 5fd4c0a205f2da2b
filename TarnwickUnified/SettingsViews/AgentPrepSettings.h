#pragma once

#include "PreparationContract/ContextProfile.h"
#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/AdaptivePrepSettings.h"
#include "SettingsViews/BriefSettingsServices.h"
#include "SettingsViews/SettingsPageModel.h"

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick {

class AdaptiveFeatures;
class AdaptiveLifecycle;
class AgentFeatureState;
class AgentFeatures;
class AgentLifecycle;
class AppModel;
class Clock;
class MeetingIntelligence;
class PreparationLifecycle;
class SettingsSwitch;
struct AgentServices;
struct Event;

// The work-context pane of the command-line assistant chosen for meeting
// preparation: its executable, trusted work folder, model, account label,
// runtime home and reviewed source inventory, and the checks of them.
//
// It edits one profile at a time, a draft of the selected assistant's stored
// profile, read again each time the pane is shown; only a save hands the
// draft to the model, and every save withdraws the last check.
class AgentPrepSettings final : public BriefSettingsSection {
    Q_OBJECT

public:
    // What the pane reads and changes: the settings, the agent's lifecycle,
    // state, checks and stores, the preparation and the adaptive block's
    // parts; what only the model works out, as functions.
    struct Model {
        SettingsPageModel page;
        AgentLifecycle& agent;
        AgentFeatureState& state;
        AgentFeatures& checks;
        const AgentServices& services;
        PreparationLifecycle& preparation;
        AdaptiveLifecycle& adaptive;
        AdaptiveFeatures& adaptiveFeatures;
        const Clock& clock;
        // Next-three briefs are on; the legacy preparation shows while they are not.
        std::function<bool()> briefsEnabled;
        std::function<const std::vector<Event>&()> eligibleEvents;
        std::function<bool()> localAgentsAllowed;
        std::function<MeetingIntelligence&()> intelligence;
        AdaptivePrepSettings::MakeEditorSheet recipeEditor;

        static Model of(AppModel& model);
    };

    AgentPrepSettings(Model model, BriefSettingsServices services, QWidget* parent = nullptr);

    void refresh() override;

    // The adaptive preparation block at the top, shown while next-three briefs are off.
    AdaptivePrepSettings& adaptiveBlock() const { return *m_adaptive; }

    const ContextProfile& draft() const { return m_draft; }
    // The selected assistant's stored profile, or a new one, for that assistant.
    void loadDraft();
    // Withdraws the last check and stores the draft.
    void saveDraft();

    // The pane's actions, as its buttons run them.
    void chooseLocation(bool directory);
    void chooseRuntimeHome();
    void showApprovedAccess();
    void importReviewedInventory();
    void resetConnection();
    void openTopicLibrarySuggestions();
    void clearMeetingPrep();
    void checkConnection(bool workContext);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeWorkContext();
    QWidget* makeConnectionConfiguration(QWidget* parent);
    void chooseAssistant(int index);
    void chooseExecutable(const QString& path);
    void chooseWorkFolder(const QString& path);
    // Bookmarks `path` into `field`; false, with the stage saying so, when
    // no bookmark can be made.
    bool bookmarkInto(std::optional<QByteArray>& field, const QString& path);
    // Why `path` may not be run as the assistant; none when it may.
    static std::optional<QString> executableRefusal(const QString& path);

    const Model m_model;
    BriefSettingsServices m_services;
    ContextProfile m_draft;

    AdaptivePrepSettings* m_adaptive = nullptr;
    QComboBox* m_assistant = nullptr;
    QLabel* m_demo = nullptr;
    QWidget* m_workContext = nullptr;
    QLabel* m_workFolder = nullptr;
    QPushButton* m_checkConnection = nullptr;
    QPushButton* m_checkWorkContext = nullptr;
    QLabel* m_readiness = nullptr;
    QLabel* m_executable = nullptr;
    QLineEdit* m_modelField = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_nativeProfile = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_unavailableWhy = nullptr;
    QLabel* m_claudeNote = nullptr;
    QWidget* m_background = nullptr;
    SettingsSwitch* m_backgroundSwitch = nullptr;
    QLabel* m_stage = nullptr;
    QLabel* m_onDevice = nullptr;
    QWidget* m_legacyButtons = nullptr;
};

} // namespace tarnwick
