/*
 * Declares the section that edits automatic preparation and reminders. It keeps no copy of the
 * configuration: edits go straight to the feature, and refresh() reads the stored values back into
 * the controls.
 */
#pragma once

#include "SettingsViews/BriefSettingsSection.h"

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace tarnwick {

class SettingsPersistence;
class BriefFeature;
struct BriefConfiguration;
class SettingsGroup;
class SettingsSwitch;

// On the assistant pages: automatic preparation, its schedule and the meeting reminders.
class AutomationSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    AutomationSection(const SettingsPersistence& settings, BriefFeature& feature, QWidget* parent = nullptr);

    void refresh() override;

private:
    // A labelled hours-and-minutes picker over a minute of the day.
    QTimeEdit* timePicker(const QString& label, QWidget* row, std::int64_t BriefConfiguration::*minutes);
    // Runs the edit on a copy of the current configuration, then stores that copy.
    void change(const std::function<void(BriefConfiguration&)>& edit);
    void showMinutes(QTimeEdit& picker, std::int64_t minutes);
    void showLeadOptions(std::int64_t current);

    // Both referenced objects must outlive the section, which uses them in refresh() and in its
    // signal handlers.
    const SettingsPersistence& m_settings;
    BriefFeature& m_feature;
    // Qt's widget tree owns the controls, and the constructor sets them all before the first
    // refresh().
    SettingsSwitch* m_automatic = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_retryStorage = nullptr;
    QLabel* m_note = nullptr;
    SettingsGroup* m_schedule = nullptr;
    QWidget* m_morningRow = nullptr;
    QTimeEdit* m_morning = nullptr;
    SettingsSwitch* m_tomorrowPreview = nullptr;
    QWidget* m_previewRow = nullptr;
    QTimeEdit* m_preview = nullptr;
    QLabel* m_scheduleNote = nullptr;
    SettingsSwitch* m_reminders = nullptr;
    QWidget* m_leadRow = nullptr;
    QComboBox* m_lead = nullptr;
};

} // namespace tarnwick
