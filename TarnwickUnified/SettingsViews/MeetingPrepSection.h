#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/SettingsPageModel.h"

class QLabel;

namespace tarnwick {

class BriefFeature;
class SettingsSwitch;

// On the assistant pages: meeting preparation on or off and the second click on an open meeting.
class MeetingPrepSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    MeetingPrepSection(SettingsPageModel model, BriefFeature& feature, QWidget* parent = nullptr);

    void refresh() override;

private:
    // Switching preparation on also enables the brief configuration;
    // switching it off leaves the configuration as it is.
    void setMeetingPrepEnabled(bool on);

    SettingsPageModel m_model;
    BriefFeature& m_feature;
    SettingsSwitch* m_enable = nullptr;
    // The rows that follow the assistant and meeting prep together.
    QWidget* m_preparationRows = nullptr;
    SettingsSwitch* m_repeatClick = nullptr;
    QLabel* m_howPrepared = nullptr;
    QWidget* m_demo = nullptr;
};

} // namespace tarnwick
