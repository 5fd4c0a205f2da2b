#pragma once

#include "SettingsViews/BriefSettingsSection.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: meeting preparation on or off and the second click on an open meeting.
class MeetingPrepSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    MeetingPrepSection(AppModel& model, BriefFeature& feature, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
