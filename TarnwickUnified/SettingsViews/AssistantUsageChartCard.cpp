/*
 * Puts the period picker, the daily chart and the history note on one card. setUsage() stores the
 * snapshot with its time and zone, and present() derives everything shown from those and the
 * chosen day count. A new period therefore redraws from the stored snapshot without asking for new
 * data.
 */
#include "SettingsViews/AssistantUsageChartCard.h"

#include "SettingsViews/AssistantUsageChart.h"
#include "SettingsViews/AssistantUsageFigures.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {

AssistantUsageChartCard::AssistantUsageChartCard(QWidget* parent) : UsageCard(16, 12, parent)
{
    auto* heading = new QHBoxLayout; // owned by the card's column
    heading->setSpacing(8);
    heading->addWidget(new UsageSymbol(QStringLiteral("\u2587"), SettingsStyle::accent(),
        TimelineTypeface::pointSize(TextStyle::title3), this)); // owned by the card
    auto* title = new QLabel(QStringLiteral("Preparation calls"), this); // owned by the card
    title->setTextFormat(Qt::PlainText);
    title->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addSpacing(4);
    m_period = new QComboBox(this); // owned by the card
    m_period->addItem(QStringLiteral("Last 7 days"), 7);
    m_period->addItem(QStringLiteral("Last 30 days"), 30);
    // Matches the initial m_dayCount of 30. It is set before the signal is connected, as present()
    // would otherwise run while m_chart and m_note have no widgets yet.
    m_period->setCurrentIndex(1);
    m_period->setFixedWidth(130);
    // The picker's label is not shown, so it names the picker for screen readers.
    m_period->setAccessibleName(QStringLiteral("Period"));
    heading->addWidget(m_period);
    content().addLayout(heading);

    m_chart = new AssistantUsageChart(this); // owned by the card
    content().addWidget(m_chart);
    m_note = SettingsStyle::caption({}, this);
    content().addWidget(m_note);

    connect(m_period, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The day count travels as the item's data, so the wording of the entries can change
        // freely.
        m_dayCount = m_period->itemData(index).toInt();
        present();
    });
}

void AssistantUsageChartCard::setUsage(const AssistantUsageSnapshot& usage, Instant now, const QTimeZone& zone)
{
    m_usage = usage;
    m_now = now;
    m_zone = zone;
    // Runs after all three values are stored, so the series never mixes a new snapshot with an old
    // day or zone.
    present();
}

void AssistantUsageChartCard::present()
{
    const QLocale locale;
    m_chart->setSeries(m_usage.dailySeries(m_dayCount, m_now, m_zone), m_dayCount, m_zone, locale);
    SettingsStyle::setText(*m_note, AssistantUsageFigures::historyNote(m_usage, m_zone, locale));
}

} // namespace tarnwick
