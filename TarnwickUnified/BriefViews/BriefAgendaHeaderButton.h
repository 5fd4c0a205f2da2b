#pragma once

// The header of one agenda row: number badge, heading and chevron.
//   auto* header = new BriefAgendaHeaderButton(position, item, openLink, row);
//   connect(header, &QAbstractButton::toggled, ...); // the row opened or shut

#include "BriefViews/BriefLinkOpener.h"
#include "MeetingBriefs/BriefAgendaItem.h"

#include <QAbstractButton>

namespace tarnwick {

class BriefMarkdownText;

// The whole header is one toggle: a click anywhere but on a link of the
// heading, or Space while focused, opens or shuts the row (`toggled`). It
// is disabled, links and all, when the item has nothing to show beneath it.
// For AT-SPI it is a toggle button, checked while the row is open.
// Main thread.
class BriefAgendaHeaderButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double badgeDiameter = 22;
    static constexpr int headingGap = 10;
    static constexpr int headingTopInset = 1;
    static constexpr int chevronTopInset = 5;

    BriefAgendaHeaderButton(int position, const BriefAgendaItem& item, OpenBriefLink openLink,
                            QWidget* parent = nullptr);

    // The title when there is one, otherwise the summary.
    static QString headingText(const BriefAgendaItem& item);
    static bool hasSupportingContent(const BriefAgendaItem& item);
    // "Item 2: " and the heading as stored.
    static QString accessibleLabel(int position, const BriefAgendaItem& item);
    // "Expanded" or "Collapsed"; empty with nothing beneath.
    static QString accessibleValue(bool expanded, bool hasSupportingContent);
    static QString accessibleHelp(bool hasSupportingContent);

    bool expanded() const { return isChecked(); }
    void setExpanded(bool on);
    BriefMarkdownText* heading() const { return m_heading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void followState();
    QRectF badgeRect() const;
    QRectF chevronRect() const;

    int m_position;
    bool m_hasSupport;
    BriefMarkdownText* m_heading;
};

} // namespace tarnwick
