#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Settings.h"
#include "SettingsViews/SettingsPageModel.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QColorDialog;
class QComboBox;
class QToolButton;

namespace tarnwick {

class CalendarShowBox;
class CalendarColorWell;

// A row's controls, left to right.
enum class CalendarRowControl { show, role, color, reset };

// What one calendar's row shows, read from the settings alone.
struct CalendarRowState {
    bool isEnabled = false;              // a role entry that is not disabled
    CalendarRole defaultRole = CalendarRole::meeting; // given on switching on without a remembered role
    CalendarRole shownRole = CalendarRole::meeting;   // the role menu's choice, never disabled
    QString swatchHex;                   // read through Color::fromHex, so bad text draws 7B9FC2
    bool titleColorRefinement = false;   // Google event colours win over the calendar's colour
    bool hasOverride = false;

    static CalendarRowState read(const Settings& settings, const CalendarInfo& calendar, bool demo);

    bool operator==(const CalendarRowState&) const = default;
};

// The stored text of a colour the user chose: each device RGB component times
// 255, truncated, as six upper-case digits; none for a colour that has no RGB
// form.
std::optional<QString> calendarColorOverrideText(const QColor& color);

// The one-line editor of one calendar: shown or not, Meetings or Context,
// its colour and a reset of it. Used by the Calendars page and the welcome.
// It keeps nothing: it shows the model's settings and writes each change as
// a whole new copy of them.
class CalendarSelectionRow final : public QWidget {
    Q_OBJECT

public:
    CalendarSelectionRow(SettingsPageModel model, CalendarInfo calendar, QWidget* parent = nullptr);

    const CalendarInfo& calendar() const { return m_calendar; }
    QWidget& control(CalendarRowControl which) const;

private:
    void refresh();
    void setShown(bool shown);
    void setRole(int index);
    void openColorPanel();
    void setColor(const QColor& color);
    void resetColor();

    SettingsPageModel m_model;
    CalendarInfo m_calendar;
    CalendarShowBox* m_show = nullptr;
    QComboBox* m_role = nullptr;
    CalendarColorWell* m_well = nullptr;
    QToolButton* m_reset = nullptr;
    QPointer<QColorDialog> m_panel;
};

} // namespace tarnwick
