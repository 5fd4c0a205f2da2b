#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/SettingsPageModel.h"
#include "SettingsViews/SettingsServices.h"

class QLabel;
class QPushButton;

namespace tarnwick {

class MorningFeatures;
class BriefFeature;
class MorningBriefFeature;
class SettingsGroup;
class SettingsSwitch;

// The morning brief's overview page: the switch, what was prepared last, when
// the next brief is prepared and the ways to the instructions and the saved
// briefs. It owns no data; the switch writes the model's settings and the
// buttons only navigate.
class MorningOverviewSettings final : public BriefSettingsSection {
    Q_OBJECT

public:
    // `briefs` gives the automatic preparation and the weekday time.
    MorningOverviewSettings(SettingsPageModel model, MorningFeatures& morning, BriefFeature& briefs, MorningBriefFeature& feature,
        SettingsServices::Navigate navigate, QWidget* parent = nullptr);
    ~MorningOverviewSettings() override;

    void refresh() override;

    // "Prepared on weekdays at 07:15 while Pellmoor is running." or the
    // sentence of automatic preparation being off.
    QString scheduleText() const;
    // The configured weekday time on the model's current day, in its zone and
    // the user's short time style.
    QString morningTimeText() const;

    SettingsSwitch& enabledSwitch() { return *m_enabled; }

protected:
    // Each visit loads the stored ledger again.
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* navigationButton(const QString& text, SettingsPage to, QWidget* parent);

    SettingsPageModel m_model;
    MorningFeatures& m_morning;
    BriefFeature& m_briefs;
    MorningBriefFeature& m_feature;
    const SettingsServices::Navigate m_navigate;

    SettingsSwitch* m_enabled = nullptr;
    QWidget* m_preparedRows = nullptr; // the rows shown while preparation is on
    QWidget* m_busyRow = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_lastRow = nullptr;
    QLabel* m_lastPrepared = nullptr;
    QLabel* m_schedule = nullptr;
    QLabel* m_message = nullptr;
    SettingsGroup* m_customize = nullptr;
};

} // namespace tarnwick
