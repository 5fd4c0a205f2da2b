#pragma once

#include "DomainModel/CalendarInfo.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QListView>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class CalendarListAccessibility;
class CalendarListModel;
class CalendarSelectionRow;
struct CalendarRowState;

// A list of calendars that makes a row widget holding a
// `CalendarSelectionRow` only for the rows in sight (and one either side),
// so thousands of calendars cost what a dozen do. The rows keep every control of their own; the view's items carry
// the title, the swatch and a checkbox, so the arrow keys and Space move
// through and tick the whole list, and a screen reader reads every
// calendar's row with all its controls, made or not
// (`CalendarListAccessibility`). It grows with its calendars up to
// `tallestRows` rows, then scrolls itself.
class CalendarListView final : public QListView {
    Q_OBJECT

public:
    static constexpr int tallestRows = 12;

    // Makes the widget of one calendar's row; `last`: the list's last row.
    using MakeRow = std::function<QWidget*(const CalendarInfo& calendar, bool last, QWidget* parent)>;

    // `gap`: the space between two rows, half above and half below each.
    // `accessibility`: shared by the lists a calendar moves between; none
    // gives the list its own.
    CalendarListView(SettingsPageModel model, MakeRow makeRow, int gap,
        std::shared_ptr<CalendarListAccessibility> accessibility = {}, QWidget* parent = nullptr);
    ~CalendarListView() override;

    void setCalendars(std::vector<CalendarInfo> calendars);
    const std::vector<CalendarInfo>& calendars() const;
    CalendarListModel& listModel() const { return *m_list; }

    // The rows made now, top to bottom.
    std::vector<CalendarSelectionRow*> rows() const;
    // One row's height, its gap included.
    int rowHeight() const { return m_rowHeight; }

    // The line under a calendar's title that its row shows, if any.
    void setAccountLine(std::function<QString(const CalendarInfo&)> line) { m_accountLine = std::move(line); }
    QString accountLine(const CalendarInfo& calendar) const { return m_accountLine ? m_accountLine(calendar) : QString(); }

    // Where the calendar is in the list; -1 when it is not.
    int rowOf(const QString& calendarID) const;
    CalendarRowState rowState(int row) const;
    // The row's widget and the one that holds it, when made.
    CalendarSelectionRow* madeRow(int row) const;
    QWidget* madeEntry(int row) const;
    // Some row whose widget is made; -1 when none is.
    int someMadeRow() const;
    // Where the row is drawn, in the viewport.
    QRect itemRect(int row) const;
    // Scrolls the row into sight and gives its widget.
    CalendarSelectionRow* bringIntoView(int row);
    CalendarListAccessibility& accessibility() const { return *m_accessibility; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void measureRows();
    void fitHeight();
    void showRowsInSight();

    SettingsPageModel m_model;
    MakeRow m_makeRow;
    int m_gap = 0;
    CalendarListModel* m_list = nullptr;
    int m_rowHeight = 0;
    std::vector<QPersistentModelIndex> m_open; // the rows whose widget is made
    std::unordered_map<QString, int> m_rows;   // each calendar's row
    std::function<QString(const CalendarInfo&)> m_accountLine;
    std::shared_ptr<CalendarListAccessibility> m_accessibility;
};

} // namespace tarnwick
