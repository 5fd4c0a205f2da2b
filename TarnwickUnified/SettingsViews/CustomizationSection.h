#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/BriefSettingsServices.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QPointer>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace tarnwick {

class BriefFeature;
class MorningModelSettings;
class OnDeviceDiagnosticsSheet;
class PreparationLifecycle;
class PrivateSummaryCacheSettings;
class SettingsSwitch;

// On the assistant pages: the on-device status, morning models, the summary cache and the prompt bank.
class CustomizationSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    // Makes the on-device status sheet with `parent`, which owns it.
    using MakeOnDeviceSheet = std::function<OnDeviceDiagnosticsSheet*(QWidget* parent)>;

    // `preparation` holds the summary cache.
    CustomizationSection(SettingsPageModel model, PreparationLifecycle& preparation, MakeOnDeviceSheet makeOnDeviceSheet,
        BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent = nullptr);

    void refresh() override;

    // The on-device model's status sheet, modal to the window; one at a time.
    void showOnDeviceStatus();
    // Prepares the briefs folder, writes the README where none is and shows
    // "prompts/user"; returns at once, the work goes on in a task.
    void openUserPrompts();
    // Archives the overrides and starts an empty "prompts/user".
    void resetPromptOverrides();

    QPushButton& onDeviceButton() { return *m_onDevice; }
    OnDeviceDiagnosticsSheet* onDeviceSheet() const;
    MorningModelSettings& morningModels() { return *m_morningModels; }
    SettingsSwitch& nextThreeSwitch() { return *m_nextThree; }
    PrivateSummaryCacheSettings& summaryCache() { return *m_summaryCache; }
    const std::vector<QLabel*>& meetingTypeRows() const { return m_meetingTypes; }
    QPushButton& openPromptsButton() { return *m_openPrompts; }
    QPushButton& resetPromptsButton() { return *m_resetPrompts; }

private:
    SettingsPageModel m_model;
    PreparationLifecycle& m_preparation;
    MakeOnDeviceSheet m_makeOnDeviceSheet;
    BriefFeature& m_feature;
    const BriefSettingsServices m_services;

    QPushButton* m_onDevice = nullptr;
    QPointer<OnDeviceDiagnosticsSheet> m_sheet;
    MorningModelSettings* m_morningModels = nullptr;
    SettingsSwitch* m_nextThree = nullptr;
    PrivateSummaryCacheSettings* m_summaryCache = nullptr;
    std::vector<QLabel*> m_meetingTypes;
    QPushButton* m_openPrompts = nullptr;
    QPushButton* m_resetPrompts = nullptr;
};

} // namespace tarnwick
