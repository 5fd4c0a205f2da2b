#pragma once

#include <QAccessible>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class QAccessibleInterface;
class QWidget;

namespace tarnwick {

class CalendarListView;
class CalendarSelectionRow;
class SettingsPersistence;

// What a screen reader reads of one calendar in a list, a node for each
// part of its row.
enum class CalendarNodeKind { row, show, role, roleOptions, meetingsOption, contextOption, color, reset, account };

// What a screen reader reads of calendar lists whose rows are made only in
// sight: every calendar is a list item holding the controls its row has
// (checkbox, role menu, colour well, reset, account line), made or not,
// read from the settings as the row shows them. An action on a control
// brings its row into sight and works the row's own widget. The nodes
// belong to a calendar, not to a place in a list, so one that moves to the
// other list of the same set (ticked on the Calendars page) stays the same
// object for the reader.
class CalendarListAccessibility final : public std::enable_shared_from_this<CalendarListAccessibility> {
public:
    explicit CalendarListAccessibility(SettingsPersistence& settings);
    ~CalendarListAccessibility();
    CalendarListAccessibility(const CalendarListAccessibility&) = delete;
    CalendarListAccessibility& operator=(const CalendarListAccessibility&) = delete;

    // Makes the lists' own interface the one Qt gives them; once a run.
    static void installFactory();

    void add(CalendarListView& view);
    // A list's calendars changed: the nodes of calendars no list holds go.
    void listChanged();
    // The settings changed: the nodes made so far say what changed in them.
    void settingsChanged();
    // A control of a made row took the focus: its node says so too.
    void focusMoved(QWidget* now);

    // The node of `kind` for the calendar, made on first ask.
    QAccessibleInterface* node(CalendarNodeKind kind, const QString& calendarID);
    // Where the calendar is listed now, if anywhere.
    struct Place {
        CalendarListView* view = nullptr;
        int row = -1;
    };
    Place placeOf(const QString& calendarID) const;
    // The node a made row's control stands for, if any.
    QAccessibleInterface* nodeOf(const QWidget* control);

private:
    struct Shown {
        bool checked = false;
        bool enabled = false;
        int role = 0;
        bool colorEnabled = false;
        bool reset = false;
    };
    struct Nodes {
        std::array<QAccessible::Id, 9> ids{};
        Shown shown;
    };

    Shown shownNow(const QString& calendarID) const;
    void forget(Nodes& nodes);

    SettingsPersistence& m_settings;
    std::vector<QPointer<CalendarListView>> m_views;
    std::unordered_map<QString, Nodes> m_nodes;
};

} // namespace tarnwick
