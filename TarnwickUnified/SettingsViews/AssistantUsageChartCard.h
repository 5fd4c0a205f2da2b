#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QTimeZone>

#include "SettingsViews/UsageCardSurface.h"

class QComboBox;
class QLabel;

namespace tarnwick {

class AssistantUsageChart;

// The usage page's chart card: the heading with the period picker (the last
// 7 or 30 days, 30 at first), the daily chart and how far the dated history
// reaches.
class AssistantUsageChartCard final : public UsageCard {
    Q_OBJECT

public:
    explicit AssistantUsageChartCard(QWidget* parent = nullptr);

    // Shows `usage` up to the day of `now`; what did not change is left as it is.
    void setUsage(const AssistantUsageSnapshot& usage, Instant now, const QTimeZone& zone);
    int dayCount() const { return m_dayCount; }

    QComboBox& periodPicker() { return *m_period; }
    AssistantUsageChart& chart() { return *m_chart; }
    QLabel& historyNote() { return *m_note; }

private:
    void present();

    AssistantUsageSnapshot m_usage;
    Instant m_now;
    QTimeZone m_zone;
    int m_dayCount = 30;
    QComboBox* m_period;
    AssistantUsageChart* m_chart;
    QLabel* m_note;
};

} // namespace tarnwick
