#pragma once

#include "MeetingDetails/CalendarResponseSummary.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

namespace tarnwick {

// The one line under a brief that sums up the invitation's answers: a
// hairline, a status symbol, the summary's title cut at the tail and a
// chevron. It takes the keyboard focus; Space presses it, and the surface
// opens the attendance details on `clicked`. Without a summary it draws
// nothing. Main thread only.
class AttendanceFooterButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int footerHeight = 40;
    // Room the surface keeps at the right for its respond button.
    static constexpr double respondButtonWidth = 84;

    enum class StatusTint { orange, red, ink };
    struct StatusSymbol {
        QString symbol;
        StatusTint tint = StatusTint::ink;
        bool operator==(const StatusSymbol&) const = default;
    };

    explicit AttendanceFooterButton(QWidget* parent = nullptr);

    // A declined decision owner warns, whatever the tone; then a declined,
    // a pending or any other tone.
    static StatusSymbol statusSymbol(const CalendarResponseSummary& summary);
    // max(width - 94 - actionWidth, 1).
    static double titleWidth(double width, double actionWidth);

    double actionWidth() const { return m_actionWidth; }
    void setActionWidth(double width);
    // The secondary text colour of the palette until the surface sets one.
    QColor ink() const;
    void setInk(const QColor& ink);
    const std::optional<CalendarResponseSummary>& summary() const { return m_summary; }
    // Sets the title, the accessible name ("<title>. Show invitation
    // details") and the tool tip (the title, as plain text).
    void setSummary(const std::optional<CalendarResponseSummary>& summary);
    const QString& title() const { return m_title; }

    QSize sizeHint() const override { return {320, footerHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_actionWidth = 0;
    std::optional<QColor> m_ink;
    std::optional<CalendarResponseSummary> m_summary;
    QString m_title;
};

} // namespace tarnwick
