#pragma once

#include "SettingsViews/AssistantUsageFigures.h"

#include <QColor>
#include <QWidget>

namespace tarnwick {

// One of the four summary cards of the usage page, painted on the card
// surface: its symbol in the card's tint, the title and the value. Screen
// readers meet the card as one element named by the title whose description
// is the value and the subtitle; the subtitle is shown nowhere else.
class AssistantUsageSummaryCard final : public QWidget {
    Q_OBJECT

public:
    AssistantUsageSummaryCard(QString symbol, QColor tint, QWidget* parent = nullptr);

    // Repaints only when the card's texts differ.
    void setCard(const AssistantUsageFigures::SummaryCard& card);
    const AssistantUsageFigures::SummaryCard& card() const { return m_card; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    AssistantUsageFigures::SummaryCard m_card;
};

} // namespace tarnwick
