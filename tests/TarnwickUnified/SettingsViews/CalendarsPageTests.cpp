/*
 * Builds the calendar settings page over an application model whose source, permission and stored
 * settings each test scripts, then checks what the page shows and what it writes back. The usual
 * path is scripted source, refresh, model state, page; clicks and ticks go the other way, from a
 * widget to the model's settings. Widgets are found by their text or accessible name, so most
 * lookups also check wording. Most tests never show the page and judge visibility relative to it;
 * tests that need geometry or rows made on scrolling show and settle it first.
 */
#include "SettingsViews/CalendarsPage.h"

#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/CalendarSelectionRow.h"
#include "SettingsViews/GoogleConnectionView.h"
#include "SettingsViews/SettingsStyle.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace calendars_page_tests {

namespace {

// Leaves the account fields unset, so a calendar made here names no account; the account test
// fills them in itself. One colour serves every calendar because no test tells them apart by it.
CalendarInfo pageCalendar(const QString& id, const QString& title)
{
    return CalendarInfo{.id = id, .title = title, .color = QStringLiteral("336699")};
}

// The first match wins, by accessible name or by visible text, so a button whose label changes can
// be looked up by its current label. W needs a text() method, which rules out types such as
// QComboBox.
template <class W>
W* named(QWidget& page, const QString& name)
{
    // The search is recursive and includes hidden widgets, so a hit proves only that the widget
    // exists; shownOn() answers whether it can be seen.
    for (W* widget : page.findChildren<W*>())
        if (widget->accessibleName() == name || widget->text() == name)
            return widget;
    return nullptr;
}

// Compares the whole raw text, markup included, and finds hidden labels too. A null result is
// itself used as an expectation where a text must not exist at all.
QLabel* labelWithText(QWidget& page, const QString& text)
{
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// isVisibleTo() ignores whether the page itself is on screen, so this works for pages that were
// never shown, where isVisible() would be false throughout. A missing widget counts as not shown,
// so an EXPECT_FALSE on this also passes when the lookup found nothing.
bool shownOn(QWidget* widget, QWidget& page) { return widget && widget->isVisibleTo(&page); }

// Returns a group even when it is hidden, so callers can hold both groups from the start and ask
// later which one is shown.
SettingsGroup* calendarGroup(QWidget& page, const QString& title)
{
    for (SettingsGroup* group : page.findChildren<SettingsGroup*>())
        if (group->box().accessibleName() == title)
            return group;
    return nullptr;
}

// What a group's list shows, top to bottom: a calendar's title, or "-" for a
// divider; every calendar of these small lists has its row made.
QStringList groupEntries(SettingsGroup& group)
{
    QStringList entries;
    auto* list = group.findChild<CalendarListView*>();
    // A group without a list reads the same as one with an empty list.
    if (!list)
        return entries;
    const std::vector<CalendarSelectionRow*> rows = list->rows();
    // rows() holds only the rows made so far. Without this check a list that had made too few
    // would give a shortened answer that looks like a wrong grouping.
    EXPECT_EQ(rows.size(), list->calendars().size());
    for (CalendarSelectionRow* row : rows) {
        entries << row->calendar().title;
        // The divider is a sibling of the row inside a shared parent, so the search starts one
        // level up.
        auto* divider = row->parentWidget()->findChild<QFrame*>(QStringLiteral("calendarDivider"));
        // isHidden() reads the divider's own flag and so also works on a page that was never
        // shown. Three rows A, C and D, with the last divider hidden, give "A", "-", "C", "-",
        // "D".
        if (divider && !divider->isHidden()) {
            EXPECT_EQ(divider->frameShape(), QFrame::HLine);
            entries << QStringLiteral("-");
        }
    }
    return entries;
}

// Looks through both groups, but only at rows already made: a calendar scrolled out of sight gives
// null. A pointer taken before a calendar changes group need not be its row afterwards, so look it
// up again.
CalendarSelectionRow* rowOf(QWidget& page, const QString& id)
{
    for (auto* list : page.findChildren<CalendarListView*>())
        for (auto* row : list->rows())
            if (row->calendar().id == id)
                return row;
    return nullptr;
}

} // namespace

// Adds one shortcut to the model fixture: a model that already holds a finished read. Tests that
// need an asynchronous source or a different permission call make() themselves.
class CalendarsPageTest : public AppModelTest {
protected:
    // A model whose desktop source holds `calendars`, read once.
    AppModel& loaded(std::vector<CalendarInfo> calendars, CalendarRoles roles = {})
    {
        ModelParts parts;
        // Roles go in as stored settings, before the model exists, so the first read already sorts
        // the calendars by them.
        parts.stored.roles = std::move(roles);
        AppModel& model = make(std::move(parts));
        // Permission and calendars must both be set before refreshNow(), since that one read is
        // what fills the model.
        m_source->permissionState = CalendarPermission::fullAccess;
        m_source->result.calendars = std::move(calendars);
        model.calendarConnection().refreshNow();
        settle();
        return model;
    }
};

// Walks a table of source, permission and activity, with a fresh model and page per row. The
// activity flags are set only after the page is built, so the page has to follow changes and not
// just its starting state.
TEST_F(CalendarsPageTest, SourceBoxFollowsTheSourceAccessAndActivity)
{
    struct Case {
        const char* name;
        QString source;
        // The Google rows set this against their outcome: full access without a sign-in expects no
        // refresh row, and an undetermined permission with a sign-in expects one. The desktop's
        // permission must not leak into the Google view.
        QString permission; // of the desktop source
        bool googleSignedIn = false;
        bool connecting = false;
        bool refreshing = false;
        // Expected:
        bool desktopDetails;
        // Compared only where desktopDetails is true; the values in the Google rows are not read.
        // The same holds for connectEnabled, checkEnabled and unreachable.
        bool connectShown;
        // False while connecting and when access is restricted, the two cases in which pressing
        // the button is not on offer.
        bool connectEnabled;
        // Either activity turns this off, connecting or reading, whereas the picker below is
        // locked by connecting alone.
        bool checkEnabled;
        // Covers both the refresh button and the note on update frequency, which must appear and
        // disappear together.
        bool refreshRow;
        bool pickerEnabled;
        bool unreachable = false;
    };
    namespace P = CalendarPermission;
    const std::vector<Case> cases{
        {.name = "desktop, full access", .source = "apple", .permission = P::fullAccess,
            .desktopDetails = true, .connectShown = false, .connectEnabled = true, .checkEnabled = true, .refreshRow = true, .pickerEnabled = true},
        {.name = "desktop, not determined", .source = "apple", .permission = P::notDetermined,
            .desktopDetails = true, .connectShown = true, .connectEnabled = true, .checkEnabled = true, .refreshRow = false, .pickerEnabled = true},
        {.name = "desktop, restricted", .source = "apple", .permission = P::restricted,
            .desktopDetails = true, .connectShown = true, .connectEnabled = false, .checkEnabled = true, .refreshRow = false, .pickerEnabled = true},
        {.name = "desktop store out of reach", .source = "apple", .permission = P::unavailable,
            .desktopDetails = true, .connectShown = true, .connectEnabled = true, .checkEnabled = true, .refreshRow = false, .pickerEnabled = true,
            .unreachable = true},
        {.name = "desktop, connecting", .source = "apple", .permission = P::notDetermined, .connecting = true,
            .desktopDetails = true, .connectShown = true, .connectEnabled = false, .checkEnabled = false, .refreshRow = false, .pickerEnabled = false},
        {.name = "desktop, reading", .source = "apple", .permission = P::fullAccess, .refreshing = true,
            .desktopDetails = true, .connectShown = false, .connectEnabled = true, .checkEnabled = false, .refreshRow = true, .pickerEnabled = true},
        {.name = "another source's text reads as the desktop", .source = "exchange", .permission = P::notDetermined,
            .desktopDetails = true, .connectShown = true, .connectEnabled = true, .checkEnabled = true, .refreshRow = false, .pickerEnabled = true},
        {.name = "google, not connected", .source = "google", .permission = P::fullAccess,
            .desktopDetails = false, .connectShown = true, .connectEnabled = true, .checkEnabled = true, .refreshRow = false, .pickerEnabled = true},
        {.name = "google, signed in", .source = "google", .permission = P::notDetermined, .googleSignedIn = true,
            .desktopDetails = false, .connectShown = true, .connectEnabled = true, .checkEnabled = true, .refreshRow = true, .pickerEnabled = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelParts parts;
        parts.stored.calendarSource = c.source;
        if (c.googleSignedIn)
            parts.googleSignIn = googleCredentials();
        AppModel& model = make(std::move(parts));
        m_source->permissionState = c.permission;
        CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});
        model.calendarState().setConnecting(c.connecting);
        model.calendarState().setIsRefreshing(c.refreshing);
        // The tags are there for the text format check below: finding the label by its raw text
        // would succeed whether or not it rendered the markup.
        model.calendarState().setReadState(QStringLiteral("Read <b>state</b>"));

        auto* picker = page.findChild<QComboBox*>();
        EXPECT_EQ(picker->accessibleName(), "Calendar source");
        // Desktop is entry 0 and Google entry 1. "exchange" matches neither, so nothing is
        // selected, although the page still shows the desktop details for it.
        EXPECT_EQ(picker->currentIndex(), c.source == "apple" ? 0 : c.source == "google" ? 1 : -1);
        EXPECT_EQ(picker->isEnabled(), c.pickerEnabled);
        EXPECT_EQ(shownOn(page.findChild<GoogleConnectionView*>(), page), c.source == "google");

        auto* connect = named<QPushButton>(page, "Connect Desktop Calendar");
        auto* check = named<QPushButton>(page, "Check access");
        EXPECT_EQ(shownOn(check, page), c.desktopDetails);
        if (c.desktopDetails) {
            EXPECT_EQ(shownOn(connect, page), c.connectShown);
            EXPECT_EQ(connect->isEnabled(), c.connectEnabled);
            EXPECT_EQ(check->isEnabled(), c.checkEnabled);
            QLabel* readState = labelWithText(page, "Read <b>state</b>");
            ASSERT_NE(readState, nullptr);
            EXPECT_EQ(readState->textFormat(), Qt::PlainText);
            EXPECT_EQ(shownOn(labelWithText(page, "Make sure the desktop calendar service (Evolution Data Server) is installed "
                                                  "and running, then try again."), page),
                c.unreachable);
        }

        // The label itself changes while reading, so finding the button under the expected text is
        // already part of the check.
        auto* refresh = named<QPushButton>(page, c.refreshing ? "Refreshing…" : "Refresh Calendars");
        ASSERT_NE(refresh, nullptr);
        EXPECT_EQ(shownOn(refresh, page), c.refreshRow);
        EXPECT_EQ(refresh->isEnabled(), !c.refreshing);
        // Measured against the bar's own parent and not the page, so the result depends on the
        // bar's flag and not on whether the row around it is hidden.
        EXPECT_EQ(page.findChild<QProgressBar*>()->isVisibleTo(page.findChild<QProgressBar*>()->parentWidget()), c.refreshing);
        EXPECT_EQ(shownOn(labelWithText(page, "Updates about every 30 seconds and after calendar changes. Google rate limits may "
                                              "delay updates."), page),
            c.refreshRow);
    }
}

// Uses a source that holds its answers until told to complete them, so the state between the click
// and the grant can be observed.
TEST_F(CalendarsPageTest, ConnectingTheDesktopStoreShowsTheRefreshRowOnceGranted)
{
    ModelParts parts;
    parts.asynchronousSource = true;
    AppModel& model = make(std::move(parts));
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    m_asyncSource->result.calendars = {pageCalendar("w", "Work")};
    CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});

    named<QPushButton>(page, "Connect Desktop Calendar")->click();
    settle();
    EXPECT_TRUE(model.calendarState().connecting());
    EXPECT_FALSE(named<QPushButton>(page, "Connect Desktop Calendar")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(page, "Check access")->isEnabled());
    EXPECT_FALSE(page.findChild<QComboBox*>()->isEnabled());
    EXPECT_NE(labelWithText(page, "Waiting for calendar permission…"), nullptr);

    // Answers held requests one at a time, because finishing one may lead to the next. Idle flags
    // alone do not end the wait: the calendars must have arrived too.
    ASSERT_TRUE(settleUntil([&] {
        if (!m_asyncSource->held.empty())
            m_asyncSource->completeNext();
        return !model.calendarState().connecting() && !model.calendarState().isRefreshing() && !model.calendarState().calendars().empty();
    }));
    EXPECT_FALSE(shownOn(named<QPushButton>(page, "Connect Desktop Calendar"), page));
    EXPECT_TRUE(shownOn(named<QPushButton>(page, "Refresh Calendars"), page));
    // Connected from the page, the calendars start hidden.
    EXPECT_EQ(groupEntries(*calendarGroup(page, "Hidden calendars")), QStringList{"Work"});
    EXPECT_FALSE(shownOn(calendarGroup(page, "Selected calendars"), page));
}

// Meeting and context roles both count as selected; a disabled role and no role at all both count
// as hidden. That puts A and D in one group and the other four in the second, hence "2 of 6".
TEST_F(CalendarsPageTest, GroupsSortTheirRowsAndMoveATickedOne)
{
    AppModel& model = loaded({pageCalendar("a", "A"), pageCalendar("b", "B"), pageCalendar("c", "C"), pageCalendar("d", "D"),
                                 pageCalendar("f10", "File 10"), pageCalendar("f2", "file 2")},
        {{"a", CalendarRole::meeting}, {"b", CalendarRole::disabled}, {"d", CalendarRole::context}});
    CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});
    SettingsGroup* selected = calendarGroup(page, "Selected calendars");
    SettingsGroup* hidden = calendarGroup(page, "Hidden calendars");

    EXPECT_EQ(groupEntries(*selected), (QStringList{"A", "-", "D"}));
    // Titles sort without regard to case and by number: "file 2" comes before "File 10", where
    // plain text order would reverse them.
    EXPECT_EQ(groupEntries(*hidden), (QStringList{"B", "-", "C", "-", "file 2", "-", "File 10"}));
    EXPECT_NE(labelWithText(page, "2 of 6 calendars shown"), nullptr);

    // Ticked, C moves to the selected group; the rows of the others stay.
    CalendarSelectionRow* a = rowOf(page, "a");
    // Kept from before the tick so that the pointer comparisons below can show that the untouched
    // rows were not rebuilt.
    CalendarSelectionRow* b = rowOf(page, "b");
    rowOf(page, "c")->findChild<QCheckBox*>()->click();
    // C lands between A and D by title, not at the end where a simple append would put it.
    EXPECT_EQ(groupEntries(*selected), (QStringList{"A", "-", "C", "-", "D"}));
    EXPECT_EQ(groupEntries(*hidden), (QStringList{"B", "-", "file 2", "-", "File 10"}));
    ASSERT_NE(rowOf(page, "c"), nullptr);
    EXPECT_TRUE(calendarGroup(page, "Selected calendars")->isAncestorOf(rowOf(page, "c")));
    EXPECT_EQ(rowOf(page, "a"), a);
    EXPECT_EQ(rowOf(page, "b"), b);
    EXPECT_NE(labelWithText(page, "3 of 6 calendars shown"), nullptr);

    // Everything on: no hidden box at all; the only row has no divider.
    model.modifySettings([](Settings& s) {
        // Drops every role and leaves B alone in the selected group, the case where a single row
        // must have no divider.
        s.roles.clear();
        s.roles["b"] = CalendarRole::meeting;
    });
    EXPECT_EQ(groupEntries(*selected), QStringList{"B"});
    model.modifySettings([](Settings& s) {
        for (const char* id : {"a", "c", "d", "f10", "f2"})
            s.roles[id] = CalendarRole::meeting;
    });
    EXPECT_TRUE(shownOn(selected, page));
    // B keeps its role from the step before, so the five added here make six of six and leave the
    // hidden group empty.
    EXPECT_FALSE(shownOn(hidden, page));
    EXPECT_NE(labelWithText(page, "6 of 6 calendars shown"), nullptr);
}

// However many calendars there are, each group lists all of its own, rows
// are made only for those in sight, and ticking the last hidden one moves it
// into the selected group and saves it.
TEST_F(CalendarsPageTest, GroupsHoldEveryCalendarAndMakeRowsOnlyInSight)
{
    // The same limits must hold from ten calendars to twenty thousand. Even numbers are selected
    // and odd ones hidden; with ten, that is five each.
    for (const int count : {10, 2'000, 20'000}) {
        SCOPED_TRACE(count);
        std::vector<CalendarInfo> calendars;
        CalendarRoles roles;
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("c%1").arg(i);
            calendars.push_back(pageCalendar(id, QStringLiteral("Room %1").arg(i)));
            if (i % 2 == 0)
                roles[id] = CalendarRole::meeting;
        }
        AppModel& model = loaded(std::move(calendars), roles);
        auto page = std::make_unique<CalendarsPage>(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});
        // Rows are made for what is in sight, so the page needs a real size and has to be shown
        // before they can be counted.
        page->resize(640, 2000);
        page->show();
        settle();

        auto* selected = calendarGroup(*page, "Selected calendars")->findChild<CalendarListView*>();
        auto* hidden = calendarGroup(*page, "Hidden calendars")->findChild<CalendarListView*>();
        ASSERT_NE(selected, nullptr);
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(selected->model()->rowCount(), count / 2);
        EXPECT_EQ(hidden->model()->rowCount(), count - count / 2);
        // Each of the two lists may make its tallest number of visible rows plus three. The bound
        // does not contain the count, so making a row per calendar fails at the larger sizes.
        EXPECT_LE(page->findChildren<CalendarSelectionRow*>().size(), 2 * (CalendarListView::tallestRows + 3));
        EXPECT_NE(labelWithText(*page, QStringLiteral("%1 of %2 calendars shown").arg(count / 2).arg(count)), nullptr);

        // Number order matters here: with 2,000 calendars the last hidden title is "Room 1999",
        // while plain text order would end on "Room 999".
        const QString last = QStringLiteral("c%1").arg(count - 1); // the last hidden one by title
        // The last row is not made until it is scrolled into sight, so this must come before
        // rows().back() is read.
        hidden->scrollToBottom();
        ASSERT_FALSE(hidden->rows().empty());
        ASSERT_EQ(hidden->rows().back()->calendar().id, last);
        // Ticked through what a screen reader reads, the calendar moves to
        // the selected list and stays the same object for the reader.
        QAccessibleInterface* hiddenReader = QAccessible::queryAccessibleInterface(hidden);
        // The reader is offered every calendar in the list, including those that have no row
        // widget.
        ASSERT_EQ(hiddenReader->childCount(), count - count / 2);
        // Both interfaces are kept across the move, so the checks below can compare them by
        // identity with what the other list then offers.
        QAccessibleInterface* row = hiddenReader->child(hiddenReader->childCount() - 1);
        QAccessibleInterface* box = row->child(0);
        EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Show Room %1 calendar").arg(count - 1));
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        ASSERT_FALSE(m_store->saves.empty());
        EXPECT_EQ(m_store->saves.back().roles.at(last), CalendarRole::meeting);
        EXPECT_EQ(selected->model()->rowCount(), count / 2 + 1);
        // Guards the access to the second entry from the end just below.
        ASSERT_GE(selected->calendars().size(), 2U);
        // With ten calendars the selected list becomes 2, 4, 6, 8, 9, 10, so the moved one is
        // second from the end.
        EXPECT_EQ(selected->calendars().end()[-2].id, last) << "in title order, before the last even one";
        QAccessibleInterface* selectedReader = QAccessible::queryAccessibleInterface(selected);
        EXPECT_EQ(selectedReader->child(selectedReader->childCount() - 2), row);
        EXPECT_EQ(row->parent(), selectedReader);
        EXPECT_EQ(row->child(0), box);
        EXPECT_TRUE(box->state().checked);
        // The page goes before the model it was built over, and both go before the next round
        // makes new ones.
        page.reset();
        m_model.reset();
    }
}

// Two accounts each have a calendar called "Calendar": the line under each
// title says whose it is, and says nothing when the source named no account.
TEST_F(CalendarsPageTest, EachCalendarSaysWhichAccountItBelongsTo)
{
    // Covers the three forms of the line: a name and a different address are joined by a dot, a
    // name equal to the address is written once, and no account gives no line.
    CalendarInfo work = pageCalendar("w", "Calendar");
    work.account = "Work";
    work.accountAddress = "ana@work.example";
    CalendarInfo home = pageCalendar("h", "Calendar");
    home.account = "ana@home.example";
    home.accountAddress = "ana@home.example";
    const CalendarInfo local = pageCalendar("l", "Birthdays");
    AppModel& model = loaded({work, home, local}, {{"w", CalendarRole::meeting}});
    CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});

    const auto accountUnder = [&](const QString& id) -> QString {
        QWidget* entry = rowOf(page, id)->parentWidget();
        auto* line = entry->findChild<QLabel*>(QStringLiteral("calendarAccount"));
        if (!line)
            return QStringLiteral("(none)");
        // Compares positions, which mean something only once the page has been laid out; hence the
        // resize, show and settle before the first call.
        EXPECT_GT(line->y(), rowOf(page, id)->y()) << "under the title";
        EXPECT_EQ(line->accessibleName(), QStringLiteral("Account: ") + line->text());
        return line->text();
    };
    page.resize(600, 800);
    page.show();
    settle();
    EXPECT_EQ(accountUnder("w"), QStringLiteral("Work \u00b7 ana@work.example"));
    EXPECT_EQ(accountUnder("h"), QStringLiteral("ana@home.example"));
    EXPECT_EQ(accountUnder("l"), QStringLiteral("(none)"));

    // A screen reader reads the line as the row's last part.
    const auto readUnder = [&](const QString& group, int row) {
        // Asks the list's reader for the row by its position in title order, then takes the last
        // child. When that child is not static text, the row has no account line.
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(calendarGroup(page, group)->findChild<CalendarListView*>())->child(row);
        QAccessibleInterface* line = item->child(item->childCount() - 1);
        return line->role() == QAccessible::StaticText ? line->text(QAccessible::Name) : QStringLiteral("(none)");
    };
    EXPECT_EQ(readUnder("Selected calendars", 0), QStringLiteral("Account: Work \u00b7 ana@work.example"));
    // "Birthdays" sorts before "Calendar", so the calendar without an account is row 0 of the
    // hidden group.
    EXPECT_EQ(readUnder("Hidden calendars", 0), QStringLiteral("(none)")) << "Birthdays";
    EXPECT_EQ(readUnder("Hidden calendars", 1), QStringLiteral("Account: ana@home.example"));
}

TEST_F(CalendarsPageTest, RowsFollowTheLoadedCalendars)
{
    AppModel& model = loaded({pageCalendar("a", "A"), pageCalendar("b", "B")}, {{"a", CalendarRole::meeting}});
    CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});

    // The second read drops A and renames B under the same id, so one row has to go and the other
    // has to take the new title.
    m_source->result.calendars = {pageCalendar("b", "Renamed")};
    model.calendarConnection().refreshNow();
    settle();
    // Objects released with deleteLater() remain children of the page until this event is
    // delivered, and the row count at the end would include them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shownOn(calendarGroup(page, "Selected calendars"), page));
    EXPECT_EQ(groupEntries(*calendarGroup(page, "Hidden calendars")), QStringList{"Renamed"});
    EXPECT_EQ(page.findChildren<CalendarSelectionRow*>().size(), 1);
}

// Access is granted but the read is empty, which is when the page offers to open the online
// accounts. A small script takes the place of the settings program and records the arguments it
// was started with.
TEST_F(CalendarsPageTest, NoCalendarsWithAccessOffersOnlineAccounts)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("online-accounts-stand-in");
    const QString argumentsFile = dir.filePath("arguments");
    {
        // The inner scope closes the file before the script is run; Linux refuses to execute a
        // file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes to a temporary name and then renames it, so the arguments file appears only when
        // complete. The wait below checks for existence alone and could otherwise read it half
        // written.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(argumentsFile).toUtf8());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    AppModel& model = loaded({});
    SettingsServices services;
    services.onlineAccounts = OnlineAccountsSettings(script);
    CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), services);

    EXPECT_TRUE(shownOn(labelWithText(page, "No calendars found. Refresh after adding a calendar to your account."), page));
    // With nothing loaded the count label is absent altogether, not merely hidden.
    EXPECT_EQ(labelWithText(page, "0 of 0 calendars shown"), nullptr);
    EXPECT_FALSE(shownOn(calendarGroup(page, "Selected calendars"), page));
    EXPECT_FALSE(shownOn(calendarGroup(page, "Hidden calendars"), page));

    named<QPushButton>(page, "Open Online Accounts…")->click();
    ASSERT_TRUE(settleUntil([&] { return QFile::exists(argumentsFile); }));
    QFile written(argumentsFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "online-accounts");

    // Without access the page says nothing about missing calendars.
    m_source->permissionState = CalendarPermission::denied;
    // The list is still empty after this read; only the permission differs, so the message has to
    // depend on both.
    model.calendarConnection().refreshNow();
    EXPECT_FALSE(shownOn(labelWithText(page, "No calendars found. Refresh after adding a calendar to your account."), page));
}

TEST_F(CalendarsPageTest, PickerSwitchesOnlyToAnotherSource)
{
    AppModel& model = loaded({pageCalendar("a", "A")});
    CalendarsPage page(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});
    auto* picker = page.findChild<QComboBox*>();
    // A known text that a new read or a source switch would be likely to replace, so it serves
    // along with the read count to show that nothing happened.
    model.calendarState().setReadState(QStringLiteral("Calendar ready"));
    const int reads = m_source->reads;

    // The signal is what a user's choice sends, and it is sent even when the current entry is
    // picked again. Choosing the source already in use must not start a read.
    Q_EMIT picker->activated(0);
    EXPECT_EQ(m_source->reads, reads);
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");

    Q_EMIT picker->activated(1);
    EXPECT_EQ(model.settings().calendarSource, "google");
    // Emitting the signal does not move the picker, so index 1 here shows that the page set it
    // from the changed setting.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_TRUE(shownOn(page.findChild<GoogleConnectionView*>(), page));
    EXPECT_FALSE(shownOn(named<QPushButton>(page, "Check access"), page));

    // A source text the picker does not know: nothing selected, and choosing
    // the desktop switches to it.
    model.modifySettings([](Settings& s) { s.calendarSource = "exchange"; });
    // With no entry selected, choosing the desktop is a real change even though its details are
    // already on show, and the setting must become "apple".
    EXPECT_EQ(picker->currentIndex(), -1);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(model.settings().calendarSource, "apple");
    EXPECT_TRUE(shownOn(named<QPushButton>(page, "Check access"), page));
}

} // namespace calendars_page_tests

