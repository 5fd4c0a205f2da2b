#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/SettingsServices.h"

class QLabel;
class QPushButton;

namespace tarnwick {

class AgentLifecycle;
class MorningFeatures;
class SettingsPersistence;
class AssistantReadinessTitle;
class BriefDestinationRow;
class BriefFeature;

// On the assistant pages: the "AI Assistant" page's status summary: headline, explanation, one action and the two destination rows.
class AssistantStatusView final : public BriefSettingsSection {
    Q_OBJECT

public:
    AssistantStatusView(const SettingsPersistence& settings, MorningFeatures& morning, AgentLifecycle& agent, BriefFeature& feature,
        SettingsServices::Navigate navigate, QWidget* parent = nullptr);

    void refresh() override;

private:
    QPushButton* navigationButton(const QString& text, SettingsPage to);

    const SettingsPersistence& m_settings;
    MorningFeatures& m_morning;
    AgentLifecycle& m_agent;
    BriefFeature& m_feature;
    const SettingsServices::Navigate m_navigate;
    AssistantReadinessTitle* m_headline = nullptr;
    QLabel* m_explanation = nullptr;
    // At most one of the three actions is shown.
    QPushButton* m_retryStorage = nullptr;
    QPushButton* m_connectCalendar = nullptr;
    QPushButton* m_checkConnection = nullptr;
    BriefDestinationRow* m_meetingPrep = nullptr;
    BriefDestinationRow* m_morningBrief = nullptr;
};

} // namespace tarnwick
