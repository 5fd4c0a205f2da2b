/*
 * Presents a flat list of calendars to Qt's views, combining the stored calendars with row state
 * computed from the settings at each request. Ticks go into the settings through setData(), and
 * the settingsChanged signal comes back as dataChanged, so no checked state is cached here.
 * setCalendars() replaces the list itself and picks the smallest notification it can prove
 * correct.
 */
#include "SettingsViews/CalendarListModel.h"

#include "AppModel/SettingsPersistence.h"
#include "SettingsViews/CalendarSelectionRow.h"
#include "TimelineViews/TimelineColor.h"

#include <algorithm>

namespace tarnwick {

CalendarListModel::CalendarListModel(SettingsPageModel model, QObject* parent)
    : QAbstractListModel(parent), m_model(std::move(model))
{
    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, [this] {
        // An empty list has no first or last index to name. The signal lists no roles, which tells
        // views that any of them may have changed.
        if (!m_calendars.empty())
            Q_EMIT dataChanged(index(0), index(int(m_calendars.size()) - 1));
    });
}

void CalendarListModel::setCalendars(std::vector<CalendarInfo> calendars)
{
    const std::vector<CalendarInfo>& longer = calendars.size() > m_calendars.size() ? calendars : m_calendars;
    const std::vector<CalendarInfo>& shorter = calendars.size() > m_calendars.size() ? m_calendars : calendars;
    if (longer.size() == shorter.size() + 1) {
        // Finds the first difference, then checks that the rest matches once one element of the
        // longer list is skipped. From A, B, C to A, X, B, C, `at` is 1 and B, C matches B, C, so
        // row 1 is inserted. If another calendar also differs, the check fails and the list
        // resets.
        const auto at = size_t(std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin());
        if (std::equal(shorter.begin() + long(at), shorter.end(), longer.begin() + long(at) + 1)) {
            const int row = int(at);
            if (calendars.size() > m_calendars.size()) {
                beginInsertRows({}, row, row);
                m_calendars.insert(m_calendars.begin() + row, calendars[at]);
                endInsertRows();
            } else {
                beginRemoveRows({}, row, row);
                m_calendars.erase(m_calendars.begin() + row);
                endRemoveRows();
            }
            return;
        }
    }
    // Also taken when the sizes are equal, even if the contents are too.
    beginResetModel();
    m_calendars = std::move(calendars);
    endResetModel();
}

int CalendarListModel::rowCount(const QModelIndex& parent) const
{
    // Items have no children, so only the invalid root index reports rows.
    return parent.isValid() ? 0 : int(m_calendars.size());
}

QVariant CalendarListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CalendarInfo& calendar = m_calendars[size_t(index.row())];
    // These roles depend on the calendar alone and are answered before any row state is read from
    // the settings.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return calendar.title;
    case Qt::AccessibleTextRole:
        return QStringLiteral("Show ") + calendar.title + QStringLiteral(" calendar");
    case calendarIDRole:
        return calendar.id;
    default:
        break;
    }
    const CalendarRowState state = CalendarRowState::read(m_model.settings.settings(), calendar, m_model.demo);
    switch (role) {
    case Qt::CheckStateRole:
        return state.isEnabled ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        return Color::fromHex(state.swatchHex);
    case Qt::AccessibleDescriptionRole:
        return state.shownRole == CalendarRole::context ? QStringLiteral("Context") : QStringLiteral("Meetings");
    case shownRoleRole:
        return int(state.shownRole);
    default:
        return {};
    }
}

bool CalendarListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const CalendarInfo& calendar = m_calendars[size_t(index.row())];
    const CalendarRowState state = CalendarRowState::read(m_model.settings.settings(), calendar, m_model.demo);
    // A changed copy is handed back whole. No dataChanged is emitted here; that is left to the
    // settingsChanged connection in the constructor.
    Settings settings = m_model.settings.settings();
    // Only Qt::Checked enables the calendar; any other value, a partial check included, turns it
    // off.
    settings.setCalendarEnabled(value.toInt() == Qt::Checked, calendar.id, state.defaultRole);
    m_model.settings.setSettings(std::move(settings));
    return true;
}

Qt::ItemFlags CalendarListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

} // namespace tarnwick
