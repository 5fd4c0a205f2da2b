#pragma once

#include "DomainModel/CalendarInfo.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QAbstractListModel>

#include <vector>

namespace tarnwick {

// The calendars of a list, one item each, with what each one's row shows
// read from the settings on every ask: the title, the swatch, shown or not
// (checkable) and the text a screen reader reads. Ticking an item writes the
// settings as the row's checkbox does; a settings change repaints every item.
class CalendarListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { calendarIDRole = Qt::UserRole + 1, shownRoleRole };

    explicit CalendarListModel(SettingsPageModel model, QObject* parent = nullptr);

    // One calendar more or fewer is an insertion or removal, so the views'
    // rows of the others stay; any other change resets the list.
    void setCalendars(std::vector<CalendarInfo> calendars);
    const std::vector<CalendarInfo>& calendars() const { return m_calendars; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    SettingsPageModel m_model;
    std::vector<CalendarInfo> m_calendars;
};

} // namespace tarnwick
