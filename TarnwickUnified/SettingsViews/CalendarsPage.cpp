/*
 * Builds the page where a calendar source is chosen and its calendars are sorted into a selected
 * and a hidden list. The constructor makes the widgets, apart from the Google view, and connects
 * three sources of change to one refresh: the settings, the page model and the calendar feature
 * state. refresh asks the provider for its permission and brings the source box and the lists in
 * line with it. Buttons and the picker only call the connection, and rows only write settings;
 * what the page shows follows when those changes come back through refresh.
 */
#include "SettingsViews/CalendarsPage.h"

#include "AppModel/CalendarConnection.h"
#include "AppModel/CalendarFeatureState.h"
#include "AppModel/SettingsPersistence.h"
#include "CalendarSources/CalendarProvider.h"
#include "DomainModel/CalendarGroups.h"
#include "SettingsViews/CalendarListAccessibility.h"
#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/CalendarSelectionRow.h"
#include "SettingsViews/GoogleConnectionView.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Renders the symbol in device pixels and tags the pixmap with the ratio, so at a ratio of 2 a
// request for 28 takes up 14 in the layout.
QIcon calendarsPageSymbolIcon(const QString& symbol, const QWidget& widget)
{
    const qreal scale = widget.devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(TimelineSymbols::image(symbol, int(14 * scale), SettingsStyle::primaryText()));
    pixmap.setDevicePixelRatio(scale);
    return QIcon(pixmap);
}

QPushButton* calendarsPageButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent); // owned by the parent
    // A name set by hand no longer follows the button's text. Code that changes the text has to
    // set both, as refreshSourceBox does for the refresh button.
    button->setAccessibleName(title);
    // In a dialog a push button would otherwise become the default on taking focus, and Return
    // would press it.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The line between two calendar rows. Painted as a filled pixel row: the
// frame's own line drawing goes through the raster engine's line path,
// which on a long list costs more than the rows themselves.
class CalendarGroupDivider final : public QFrame {
public:
    explicit CalendarGroupDivider(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("calendarDivider"));
        setFrameShape(QFrame::HLine);
        setFixedHeight(1);
    }

protected:
    // White at an alpha of 26 out of 255, about a tenth, so the line takes its tone from the
    // background behind it.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

// One calendar's place in a group: its row, inset 7 above and below, and the
// divider under it, hidden for the group's last calendar.
class CalendarGroupEntry final : public QWidget {
public:
    // Stacks the row, an optional account line and the divider without spacing, so the insets
    // alone set the distances. The divider is made in every case and hidden later for the last
    // calendar.
    CalendarGroupEntry(SettingsPageModel model, const CalendarInfo& calendar, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this); // owned by the entry
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_row = new CalendarSelectionRow(std::move(model), calendar, this);
        m_row->setContentsMargins(0, 7, 0, 7);
        column->addWidget(m_row);
        // Which account the calendar comes from, under its title: two
        // accounts often hold calendars of the same name.
        if (const QString account = accountText(calendar); !account.isEmpty()) {
            // The inset under the row shrinks to 2 and the account line carries the 7 instead, so
            // the line sits close to its title and the entry keeps its distance from the divider.
            m_row->setContentsMargins(0, 7, 0, 2);
            auto* line = SettingsStyle::caption(account, this);
            line->setObjectName(QStringLiteral("calendarAccount"));
            line->setAccessibleName(QStringLiteral("Account: ") + account);
            const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_row);
            // The same sum as the title's left edge in CalendarShowBox: indicator, 6, the 8-wide
            // dot, 6. With an indicator 16 wide both start at 36. If one changes the other has to
            // follow, or the account no longer lines up with the title.
            line->setContentsMargins(indicator + 6 + 8 + 6, 0, 0, 7);
            column->addWidget(line);
        }
        m_divider = new CalendarGroupDivider(this);
        column->addWidget(m_divider);
    }

    // The account's name, and its address when that says more.
    static QString accountText(const CalendarInfo& calendar)
    {
        // Both parts are trimmed first, so one made of spaces counts as empty. Name "Home" with
        // address "home" gives "Home", an empty name gives the address alone, and two different
        // texts are joined by a middle dot. When both are empty the result is empty too, and the
        // constructor then adds no line.
        const QString name = calendar.account.trimmed();
        const QString address = calendar.accountAddress.value_or(QString()).trimmed();
        if (address.isEmpty() || address.compare(name, Qt::CaseInsensitive) == 0)
            return name;
        if (name.isEmpty())
            return address;
        return name + QStringLiteral(" \u00b7 ") + address;
    }

    const CalendarInfo& calendar() const { return m_row->calendar(); }
    void setDividerShown(bool shown)
    {
        // isHidden tells the divider's own state. isVisible would be false for any divider whose
        // entry is not on screen yet, and the test would go wrong while the entry is being built.
        if (m_divider->isHidden() == shown)
            m_divider->setVisible(shown);
    }

private:
    CalendarSelectionRow* m_row = nullptr;
    CalendarGroupDivider* m_divider = nullptr;
};

namespace {

// Sets a label's text only when it differs, so an unchanged line keeps its
// selection and is not laid out again.
void setCalendarsPageText(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

} // namespace

// Lays the page out from top to bottom: source box, selected and hidden calendars, footer, the
// note for an empty account. Texts and visibility that depend on state are left to refresh, which
// is called at the very end because it touches nearly all of these widgets.
CalendarsPage::CalendarsPage(SettingsPageModel model, CalendarPageModel calendars, const SettingsServices& services, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_calendars(std::move(calendars)), m_onlineAccounts(services.onlineAccounts)
{
    auto* page = new QVBoxLayout(this); // owned by the page
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(16);

    // The source box: picker, the source's details, the refresh row.
    auto* sourceBox = new SettingsGroup(QString(), this);
    m_sourceBox = sourceBox;
    sourceBox->content().setSpacing(9);
    page->addWidget(sourceBox);

    auto* pickerRow = new QHBoxLayout; // owned by the box's column
    auto* pickerTitle = new QLabel(QStringLiteral("Calendar source"), sourceBox);
    m_sourcePicker = new QComboBox(sourceBox);
    // The item's data is the source's name as the settings store it. refreshSourceBox finds the
    // entry by it and chooseSource reads it back, so the visible title can change freely.
    m_sourcePicker->addItem(QStringLiteral("Desktop Calendar"), CalendarSourceName::desktop);
    m_sourcePicker->addItem(QStringLiteral("Google Calendar"), CalendarSourceName::google);
    m_sourcePicker->setAccessibleName(QStringLiteral("Calendar source"));
    pickerTitle->setBuddy(m_sourcePicker);
    pickerRow->addWidget(pickerTitle);
    pickerRow->addWidget(m_sourcePicker);
    pickerRow->addStretch(1);
    sourceBox->add(pickerRow);

    m_desktopDetails = new QWidget(sourceBox);
    auto* details = new QVBoxLayout(m_desktopDetails); // owned by the details
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(9);
    details->addWidget(SettingsStyle::caption(
        QStringLiteral("Reads the calendars of the desktop's calendar store (Evolution Data Server), which Online "
                       "Accounts and Evolution fill. Pellmoor Calendar never writes."),
        m_desktopDetails));
    auto* accessRow = new QHBoxLayout; // owned by the details
    m_connect = calendarsPageButton(QStringLiteral("Connect Desktop Calendar"), m_desktopDetails);
    m_connect->setDefault(true); // the prominent action while access is missing
    m_checkAccess = calendarsPageButton(QStringLiteral("Check access"), m_desktopDetails);
    m_checkAccess->setIcon(calendarsPageSymbolIcon(QStringLiteral("arrow.clockwise"), *this));
    accessRow->addWidget(m_connect);
    accessRow->addWidget(m_checkAccess);
    accessRow->addStretch(1);
    details->addLayout(accessRow);
    // Starts empty; refreshSourceBox fills in the state's text.
    m_readState = SettingsStyle::selectableCaption(QString(), m_desktopDetails);
    details->addWidget(m_readState);
    m_unreachable = SettingsStyle::caption(
        QStringLiteral("Make sure the desktop calendar service (Evolution Data Server) is installed and running, then try again."),
        m_desktopDetails);
    details->addWidget(m_unreachable);
    sourceBox->add(m_desktopDetails);

    m_refreshRow = new QWidget(sourceBox);
    auto* refreshRow = new QHBoxLayout(m_refreshRow); // owned by the row
    refreshRow->setContentsMargins(0, 0, 0, 0);
    m_refresh = calendarsPageButton(QStringLiteral("Refresh Calendars"), m_refreshRow);
    m_refresh->setIcon(calendarsPageSymbolIcon(QStringLiteral("arrow.clockwise"), *this));
    m_refreshing = new QProgressBar(m_refreshRow);
    // An empty range makes the bar a busy indicator without a percentage.
    m_refreshing->setRange(0, 0);
    m_refreshing->setTextVisible(false);
    m_refreshing->setFixedSize(48, 6);
    m_refreshing->setAccessibleName(QStringLiteral("Refreshing calendars"));
    refreshRow->addWidget(m_refresh);
    refreshRow->addWidget(m_refreshing);
    refreshRow->addStretch(1);
    sourceBox->add(m_refreshRow);
    m_refreshNote = SettingsStyle::caption(
        QStringLiteral("Updates about every 30 seconds and after calendar changes. Google rate limits may delay updates."),
        sourceBox);
    sourceBox->add(m_refreshNote);

    // The calendars, selected first; each box only while it has a calendar.
    m_selected = new SettingsGroup(QStringLiteral("Selected calendars"), this);
    m_hidden = new SettingsGroup(QStringLiteral("Hidden calendars"), this);
    // Holds its own copy of the page model, as the lists call it again whenever a row comes into
    // sight, long after the constructor has returned.
    const auto makeEntry = [model = m_model](const CalendarInfo& calendar, bool last, QWidget* parent) -> QWidget* {
        auto* entry = new CalendarGroupEntry(model, calendar, parent); // owned by the list's view
        // The last row has no neighbour below it to be divided from.
        entry->setDividerShown(!last);
        return entry;
    };
    // A calendar ticked or unticked moves between the lists and stays the
    // same to a screen reader.
    const auto accessibility = std::make_shared<CalendarListAccessibility>(m_model.settings);
    for (SettingsGroup* group : {m_selected, m_hidden}) {
        group->content().setSpacing(0);
        auto* list = new CalendarListView(m_model, makeEntry, 0, accessibility, group);
        // The same function that makes the visible line, so what the list reports for a calendar
        // matches what its row shows.
        list->setAccountLine(&CalendarGroupEntry::accountText);
        group->add(list);
        (group == m_selected ? m_selectedList : m_hiddenList) = list;
        // Hidden until refreshCalendars finds a calendar for it, so the page does not open with a
        // titled but empty box.
        group->hide();
        page->addWidget(group);
    }

    m_footer = SettingsStyle::caption(QString(), this);
    page->addWidget(m_footer);
    m_noCalendars = new QWidget(this);
    auto* noCalendars = new QVBoxLayout(m_noCalendars); // owned by its widget
    noCalendars->setContentsMargins(0, 0, 0, 0);
    QLabel* noCalendarsText =
        SettingsStyle::body(QStringLiteral("No calendars found. Refresh after adding a calendar to your account."), m_noCalendars);
    noCalendarsText->setWordWrap(true);
    QPalette secondary = noCalendarsText->palette();
    secondary.setColor(QPalette::WindowText, SettingsStyle::secondaryText());
    noCalendarsText->setPalette(secondary);
    noCalendars->addWidget(noCalendarsText);
    // Asked once, while the page is built. The button exists only when the service does, so its
    // click needs no check of its own.
    if (m_onlineAccounts && m_onlineAccounts->available()) {
        QPushButton* openAccounts = calendarsPageButton(QStringLiteral("Open Online Accounts…"), m_noCalendars);
        connect(openAccounts, &QPushButton::clicked, this, [this] { m_onlineAccounts->open(); });
        noCalendars->addWidget(openAccounts, 0, Qt::AlignLeft);
    }
    page->addWidget(m_noCalendars);
    page->addStretch(1);

    // Comes from the user only. The index set in refreshSourceBox therefore does not count as a
    // choice and cannot switch the source.
    connect(m_sourcePicker, &QComboBox::activated, this, &CalendarsPage::chooseSource);
    connect(m_connect, &QPushButton::clicked, this, [this] { m_calendars.connection.connect(false); });
    connect(m_checkAccess, &QPushButton::clicked, this, [this] { m_calendars.connection.refreshNow(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_calendars.connection.refreshNow(); });

    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, &CalendarsPage::refresh);
    m_model.followChanges(this, [this] { refresh(); });
    connect(&m_calendars.state, &CalendarFeatureState::changes, this, &CalendarsPage::refresh);
    // Nothing has been signalled yet, so the first state has to be fetched here.
    refresh();
}

// Asks for the permission once and passes it on, so the source box and the lists are judged by the
// same answer.
void CalendarsPage::refresh()
{
    const QString permission = m_calendars.provider().permission();
    refreshSourceBox(permission);
    refreshCalendars(permission);
}

// Sets the state of every control in the source box from scratch, so it can be called in any order
// and any number of times. Texts and the picker's index are written only when they differ.
void CalendarsPage::refreshSourceBox(const QString& permission)
{
    const bool connecting = m_calendars.state.connecting();
    const bool refreshing = m_calendars.state.isRefreshing();
    const bool fullAccess = permission == CalendarPermission::fullAccess;
    const QString& source = m_model.settings.settings().calendarSource;
    const bool google = source == CalendarSourceName::google;

    // A source name the picker does not know gives -1, which leaves the picker blank instead of
    // showing a wrong source.
    const int index = m_sourcePicker->findData(source);
    if (m_sourcePicker->currentIndex() != index)
        m_sourcePicker->setCurrentIndex(index);
    // Locked while a connection is being made, so the source cannot change under it, and in the
    // demo.
    m_sourcePicker->setEnabled(!m_model.demo && !connecting);

    // Made the first time Google is the source and kept from then on. Going back to the desktop
    // only hides it.
    if (google && !m_google) {
        m_google = new GoogleConnectionView(m_calendars, &m_sourceBox->box()); // owned by the box
        QVBoxLayout& column = m_sourceBox->content();
        // Takes the place of the desktop details in the column, which puts it between the picker
        // and the refresh row.
        column.insertWidget(column.indexOf(m_desktopDetails), m_google);
    }
    if (m_google)
        m_google->setVisible(google);
    m_desktopDetails->setVisible(!google);
    // The desktop controls are left alone while hidden. The call that shows them again also runs
    // this block, so they do not appear with old values.
    if (!google) {
        m_connect->setVisible(!fullAccess);
        // Under a restricted permission the button stays in sight but cannot be pressed; with full
        // access it is gone altogether.
        m_connect->setEnabled(!connecting && permission != CalendarPermission::restricted);
        m_checkAccess->setEnabled(!connecting && !refreshing);
        setCalendarsPageText(*m_readState, m_calendars.state.readState());
        // The desktop source reports "unavailable" only when its store could
        // not be reached; every other state is about access.
        m_unreachable->setVisible(permission == CalendarPermission::unavailable);
    }

    // The demo offers a refresh whatever the permission; otherwise there is nothing to refresh
    // before access is granted.
    const bool refreshShown = m_model.demo || fullAccess;
    m_refreshRow->setVisible(refreshShown);
    m_refreshNote->setVisible(refreshShown);
    const QString refreshTitle = refreshing ? QStringLiteral("Refreshing…") : QStringLiteral("Refresh Calendars");
    if (m_refresh->text() != refreshTitle) {
        m_refresh->setText(refreshTitle);
        m_refresh->setAccessibleName(refreshTitle);
    }
    // Off while a refresh runs, so a second one cannot be started from here. The busy bar shows
    // for the same span.
    m_refresh->setEnabled(!refreshing);
    m_refreshing->setVisible(refreshing);
}

// Splits the calendars by role and hands each list its part, doing as little as the change allows.
// Ticking B when only A was selected alters both parts, and both lists are set. Moving A from
// Meetings to Context changes the roles, but if the parts come out the same neither list is
// touched and the row updates itself.
void CalendarsPage::refreshCalendars(const QString& permission)
{
    const std::vector<CalendarInfo>& calendars = m_calendars.state.calendars();
    const CalendarRoles& roles = m_model.settings.settings().roles;
    // Comes before the early return because it also depends on the permission, which can change
    // while calendars and roles stay the same.
    m_noCalendars->setVisible(calendars.empty() && !m_model.demo && permission == CalendarPermission::fullAccess);
    // Most of the model's changes touch neither; grouping sorts every title.
    if (m_groupedCalendars == calendars && m_groupedRoles == roles)
        return;
    // Copies to compare the next call with. They are kept apart from the lists, which hold the
    // calendars already split.
    m_groupedCalendars = calendars;
    m_groupedRoles = roles;

    CalendarGroups groups = CalendarGroups::of(calendars, roles);
    // Read before the groups are moved from below.
    setCalendarsPageText(*m_footer, groups.shownCount());
    m_footer->setVisible(!calendars.empty());

    // A list made again makes the rows in sight again; the other keeps its own.
    if (groups.selected != m_selectedList->calendars())
        m_selectedList->setCalendars(std::move(groups.selected));
    if (groups.hidden != m_hiddenList->calendars())
        m_hiddenList->setCalendars(std::move(groups.hidden));
    // Goes by what the lists hold now, so it has to follow both updates. Unticking the last
    // selected calendar hides that box and shows the other.
    m_selected->setVisible(!m_selectedList->calendars().empty());
    m_hidden->setVisible(!m_hiddenList->calendars().empty());
}

// The picker also reports a pick of the entry already shown, and that must not set the source
// anew. The picker is not corrected here: the next refresh sets it to whatever source the settings
// then name.
void CalendarsPage::chooseSource(int index)
{
    const QString source = m_sourcePicker->itemData(index).toString();
    if (source == m_model.settings.settings().calendarSource)
        return;
    m_calendars.connection.setSource(source);
}

} // namespace tarnwick
