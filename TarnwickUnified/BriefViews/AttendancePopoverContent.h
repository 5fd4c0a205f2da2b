#pragma once

#include "MeetingDetails/CalendarResponseSummary.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tarnwick {

// What the attendance details show, at a fixed width: the heading, one row
// per supporting line (long names shortened, at most three lines, the whole
// line in its tool tip and accessible name), then below a divider the
// calendar action and the notes on how current the answers are. A snapshot:
// it is built once and never follows a changed summary. The window that
// hosts it belongs to the surface.
class AttendancePopoverContent final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 16;
    static constexpr int spacing = 9;
    static constexpr int maximumRowLines = 3;
    static constexpr int longNameCharacters = 48;
    static constexpr int shortenedNameCharacters = 22;

    AttendancePopoverContent(CalendarResponseSummary summary, bool actionAvailable, int width,
                             QWidget* parent = nullptr);

    // The visible width of the screen less 40, kept within 240...320; 300
    // without a screen.
    static int popoverWidth(std::optional<double> visibleScreenWidth);
    // The calendar action shows when it is available and the user still has
    // to answer or the meeting was declined.
    static bool actionShown(const CalendarResponseSummary& summary, bool actionAvailable);
    // Every distinct attendee name longer than 48 characters, longest first,
    // replaced in `line` by its first 22 characters and "…".
    static QString shortenLongNames(QString line, const QList<Attendee>& people);

    const CalendarResponseSummary& summary() const { return m_summary; }
    // The "Respond in Calendar" or "Open in Calendar" button; null when not shown.
    QAbstractButton* calendarButton() const { return m_calendarButton; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void openCalendar();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    void addText(const QString& objectName, const QString& text, const QFont& font, bool secondary);

    CalendarResponseSummary m_summary;
    QVBoxLayout* m_column = nullptr;
    QAbstractButton* m_calendarButton = nullptr;
    QList<QLabel*> m_secondaryLabels;
};

} // namespace tarnwick
