#pragma once

#include "MeetingDetails/MeetingCost.h"

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPainter;

namespace tarnwick {

// The "Est. cost $1,250" badge: amber, red from 13 participants.
struct MeetingCostBadge {
    MeetingCost cost;

    QColor color() const;
    QString text() const { return QStringLiteral("Est. cost ") + cost.formattedAmount(); }
    QString accessibilityLabel() const { return QStringLiteral("Estimated meeting cost, ") + cost.formattedAmount(); }
    QString accessibilityValue() const { return cost.explanation(); }
    static QString accessibilityHint() { return QStringLiteral("Show estimate details"); }

    // Horizontal padding 10, the label and an info symbol; 32 high.
    QSizeF size() const;
    void paint(QPainter& painter) const;
};

// The explanation under the badge: two lines, three with group membership.
// Amounts are always in US-dollar form; only the minutes follow the locale.
struct MeetingCostTooltipContent {
    MeetingCost cost;
    QLocale locale;

    static constexpr double width = 300;
    static constexpr double padding = 12;
    static constexpr double arrowHeight = 8;

    QStringList lines() const;
    // The content's height, lines wrapped in the width.
    double contentHeight() const;
    // The bubble with its arrow on the bottom edge, pointing at `arrowX`.
    void paint(QPainter& painter, double arrowX) const;
};

// The tooltip window: frameless, a tool tip to the window system, painted
// bubble and arrow on a transparent background.
class MeetingCostTooltipWindow : public QWidget {
    Q_OBJECT
public:
    explicit MeetingCostTooltipWindow(QWidget* parent = nullptr);

    void setContent(const MeetingCostTooltipContent& content);
    // Places the arrow tip at `globalTip` (the badge's top centre).
    void showAt(QPoint globalTip);

Q_SIGNALS:
    void hoverChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MeetingCostTooltipContent m_content;
    double m_arrowX = MeetingCostTooltipContent::width / 2;
};

// When the tooltip shows: a click toggles it, hovering the badge or the
// tooltip keeps it, and leaving both closes it after a 0.3 s grace.
class MeetingCostTooltipPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int graceMs = 300;

    explicit MeetingCostTooltipPresenter(QObject* parent = nullptr);

    bool isShowing() const { return m_showing; }
    bool dismissalPending() const { return m_dismissal.isActive(); }

    void updateHover(bool hovering);
    void toggle();
    void dismiss();

Q_SIGNALS:
    void showingChanged(bool showing);

private:
    void setShowing(bool showing);

    bool m_showing = false;
    QTimer m_dismissal;
};

} // namespace tarnwick
