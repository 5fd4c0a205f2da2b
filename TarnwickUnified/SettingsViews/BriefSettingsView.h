#pragma once

#include "SettingsViews/BriefSettingsServices.h"
#include "SettingsViews/SettingsPage.h"
#include "SettingsViews/SettingsServices.h"
#include "Support/DateTimeText.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnwick {

class AgentLifecycle;
class AppModel;
class BriefFeature;
class BriefSettingsSection;
class SettingsGroup;

// The assistant and preparation pages of the settings window: the sections of
// one page between the "AI Assistant is off" notice and the feature's message
// line. It owns no data; every control writes through the model or the
// feature, and the page follows their changes by updating its rows in place.
class BriefSettingsView final : public QWidget {
    Q_OBJECT

public:
    BriefSettingsView(AppModel& model, BriefFeature& feature, SettingsPage destination,
        SettingsServices::Navigate navigate, BriefSettingsServices services = BriefSettingsServices::desktop(),
        QWidget* parent = nullptr);
    ~BriefSettingsView() override;

    // The pages whose content this view is: the assistant pages and the three
    // morning pages.
    static bool serves(SettingsPage page);

    SettingsPage destination() const { return m_destination; }
    // Reads the model and the feature now; their changes ask for this once
    // per event-loop turn while the page is shown.
    void refresh();

    // "Check availability": the agent profiles, then one re-check of
    // the assistants; nothing while the feature's work slot is taken.
    static void checkAssistantConnection(AgentLifecycle& agent, BriefFeature& feature);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void addSection(BriefSettingsSection* section, QWidget* host);
    // A morning page fills the column itself, its groups included.
    void addMorningPage(BriefSettingsSection* page, QVBoxLayout& column);
    QPushButton* navigationButton(const QString& text, SettingsPage to);
    void requestRefresh();

    AppModel& m_model;
    BriefFeature& m_feature;
    const SettingsPage m_destination;
    const SettingsServices::Navigate m_navigate;
    const BriefSettingsServices m_services;
    std::vector<BriefSettingsSection*> m_sections;
    SettingsGroup* m_notice = nullptr;
    QPushButton* m_checkConnection = nullptr; // on the advanced page only
    QLabel* m_checkResult = nullptr;          // what the last check found, under it
    DateTimeText::ShortTimeFormat m_clock;    // names the last check's time
    QLabel* m_message = nullptr;
    bool m_refreshPending = false;
};

} // namespace tarnwick
