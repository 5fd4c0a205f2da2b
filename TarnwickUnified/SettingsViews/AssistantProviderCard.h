#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"

#include "SettingsViews/UsageCardSurface.h"

#include <QAbstractButton>
#include <QTimeZone>

#include <optional>
#include <vector>

class QLabel;

namespace tarnwick {

class UsageFigureRow;

// The header of a provider card, a plain button over its whole area: the
// assistant's symbol, title and badge ("Used" or "Not used") and a chevron.
// Screen readers hear "<Title> reporting details"; its description, which
// AT-SPI reads, is "Expanded" or "Collapsed".
class AssistantProviderHeader final : public QAbstractButton {
    Q_OBJECT

public:
    AssistantProviderHeader(BriefWriter writer, QWidget* parent = nullptr);

    void setState(bool used, bool expanded);
    bool used() const { return m_used; }
    bool expanded() const { return m_expanded; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BriefWriter m_writer;
    bool m_used = false;
    bool m_expanded = false;
};

// One assistant's card of the usage page: its header, the summary rows and,
// while expanded, the full figures. A click on the header expands or
// collapses this card alone; the card stays as it was across refreshes.
class AssistantProviderCard final : public UsageCard {
    Q_OBJECT

public:
    explicit AssistantProviderCard(BriefWriter writer, QWidget* parent = nullptr);

    // Shows the writer's figures against `now`; only what differs changes.
    void setFigures(const AssistantUsageTotals& totals, std::optional<Instant> lastUsed, Instant now,
        const QTimeZone& zone);

    BriefWriter writer() const { return m_writer; }
    bool expanded() const { return m_header->expanded(); }
    AssistantProviderHeader& header() { return *m_header; }
    const std::vector<UsageFigureRow*>& summaryRows() const { return m_rows; }
    // The rows of the expanded figures that are shown now.
    std::vector<const UsageFigureRow*> detailRows() const;
    QWidget& details() { return *m_details; }
    QLabel& footnote() { return *m_footnote; }

private:
    void present();

    BriefWriter m_writer;
    AssistantUsageTotals m_totals;
    std::optional<Instant> m_lastUsed;
    Instant m_now;
    QTimeZone m_zone;
    AssistantProviderHeader* m_header;
    std::vector<UsageFigureRow*> m_rows;
    QWidget* m_details;
    std::vector<UsageFigureRow*> m_detailRows;
    QLabel* m_footnote;
};

} // namespace tarnwick
