#pragma once

#include "DomainModel/CalendarInfo.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QListView>

#include <functional>
#include <vector>

namespace tarnwick {

class CalendarListModel;
class CalendarSelectionRow;

// A list of calendars that makes a row widget holding a
// `CalendarSelectionRow` only for the rows in sight (and one either side),
// so thousands of calendars cost what a dozen do. The rows keep every control of their own; the view's items carry
// the title, the swatch and a checkbox, so the arrow keys and Space move
// through and tick the whole list and a screen reader reads every item. It
// grows with its calendars up to `tallestRows` rows, then scrolls itself.
class CalendarListView final : public QListView {
    Q_OBJECT

public:
    static constexpr int tallestRows = 12;

    // Makes the widget of one calendar's row; `last`: the list's last row.
    using MakeRow = std::function<QWidget*(const CalendarInfo& calendar, bool last, QWidget* parent)>;

    // `gap`: the space between two rows, half above and half below each.
    CalendarListView(SettingsPageModel model, MakeRow makeRow, int gap, QWidget* parent = nullptr);

    void setCalendars(std::vector<CalendarInfo> calendars);
    const std::vector<CalendarInfo>& calendars() const;
    CalendarListModel& listModel() const { return *m_list; }

    // The rows made now, top to bottom.
    std::vector<CalendarSelectionRow*> rows() const;
    // One row's height, its gap included.
    int rowHeight() const { return m_rowHeight; }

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
};

} // namespace tarnwick
