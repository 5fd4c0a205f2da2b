#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnwick {

struct AgentServices;
class AssistantGuardView;
class AssistantProviderCard;
class AssistantUsageChartCard;
class AssistantUsageSummaryCard;

// The Activity page: what the assistants did on this computer, from the
// usage record every assistant call updates. While the page is shown it reads
// the record every 3 seconds; in demo mode, in check runs and with a fixture
// it never reads it. Everything is counted here; nothing comes from an
// assistant's account or bill.
class AssistantUsageView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pollMilliseconds = 3000;
    static constexpr std::size_t listedCalls = 20;

    // `fixture`: shown from the start and never replaced. `openLimits` opens
    // the usage limits page.
    AssistantUsageView(SettingsPageModel model, const AgentServices& agents, std::optional<AssistantUsageSnapshot> fixture, std::function<void()> openLimits,
        QWidget* parent = nullptr);

    // One read of the record, as the poll does it; nothing without a store,
    // with a fixture, in demo mode or in a check run.
    void readStore();

    const AssistantUsageSnapshot& usage() const { return m_usage; }
    bool polling() const { return m_poll.isActive(); }
    AssistantGuardView& guardView() { return *m_guard; }
    QPushButton& limitsButton() { return *m_limits; }
    QLabel& emptyText() { return *m_empty; }
    // The listed calls' rows, newest first.
    const std::vector<QWidget*>& recentRows() const { return m_recentRows; }
    QWidget& figures() { return *m_figures; }
    const std::array<AssistantUsageSummaryCard*, 4>& summaryCards() const { return m_summary; }
    AssistantUsageChartCard& chartCard() { return *m_chart; }
    const std::array<AssistantProviderCard*, 3>& providerCards() const { return m_providers; }
    QLabel& closingNote() { return *m_note; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool readsStore() const;
    void setUsage(AssistantUsageSnapshot usage);
    // Brings every part up to the snapshot on screen, leaving alone what did not change.
    void present();
    void presentRecent();
    // The model changed: its date may have moved on a minute, which ages the
    // relative times; a hidden page catches up when shown.
    void followModel();
    std::int64_t presentedMinuteNow() const;

    SettingsPageModel m_model;
    const AgentServices& m_agents;
    std::optional<AssistantUsageSnapshot> m_fixture;
    std::function<void()> m_openLimits;
    AssistantUsageSnapshot m_usage;
    QTimer m_poll;
    std::optional<std::int64_t> m_presentedMinute; // none: to present again

    AssistantGuardView* m_guard;
    QPushButton* m_limits;
    QLabel* m_empty;
    QVBoxLayout* m_recentColumn;
    std::vector<AssistantUsageCall> m_listed; // the calls the rows show
    std::vector<QWidget*> m_recentRows;
    QWidget* m_figures;
    std::array<AssistantUsageSummaryCard*, 4> m_summary{};
    AssistantUsageChartCard* m_chart;
    std::array<AssistantProviderCard*, 3> m_providers{};
    QLabel* m_note;
};

} // namespace tarnwick
