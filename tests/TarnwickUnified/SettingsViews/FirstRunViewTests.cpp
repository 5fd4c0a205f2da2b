/*
 * Drives the first-run view against a real AppModel with scripted calendar sources, and checks
 * what it shows and what its controls change. A test sets a source's permission and result, calls
 * refreshNow() so that the model reads them, and then compares the view's labels, buttons and
 * widget names, its calendar list, or what its accessibility interfaces report. In the other
 * direction it clicks, sends key or wheel events or performs accessible actions, and reads the
 * model's settings and state. The model has to exist before the view, and loops that build several
 * pairs destroy the view first.
 */
#include "SettingsViews/CalendarListModel.h"
#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/CalendarSelectionRow.h"
#include "SettingsViews/FirstRunView.h"
#include "TimelineViews/TimelineCanvas.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>

#include <tuple>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace first_run_view {

namespace {

// All calendars made here share one account, so a list of them can differ in order only by title
// or id.
CalendarInfo welcomeCalendar(QString id, QString title)
{
    return CalendarInfo{.id = id, .title = title, .account = "Work", .accountID = QStringLiteral("acct")};
}

// The three calendars read in the order that sorting must undo.
CalendarReadResult threeCalendars()
{
    // The titles tell sorting rules apart: by character code "Work 10" comes before "work 9"
    // because of the capital, and ignoring case alone it still does, since '1' is below '9'. Only
    // a comparison that ignores case and reads numbers whole gives Home, work 9, Work 10. The home
    // calendar has to stay at index 2, because a test renames it there.
    return {{welcomeCalendar("w10", "Work 10"), welcomeCalendar("w9", "work 9"), welcomeCalendar("home", "Home")}, {}};
}

// What a user sees of the view: the text of every label and button that is
// shown, "#name" for every shown named widget, "!name" when it is disabled.
QStringList shownTokens(QWidget& view)
{
    // One widget can give several tokens: a named button gives its text and its "#" or "!" name. A
    // missing "#name" therefore has two meanings, hidden or shown but disabled; only the absence
    // of both forms proves that the widget is hidden.
    QStringList tokens;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        // Asks whether the widget would be visible if the view were, so the tokens are right even
        // for a view on which show() was never called.
        if (!widget->isVisibleTo(&view))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            tokens << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            tokens << button->text();
        // Names starting with "qt_" belong to widgets Qt creates inside its own controls, such as
        // scroll area parts, and would only add noise.
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            tokens << (widget->isEnabled() ? QStringLiteral("#") : QStringLiteral("!")) + widget->objectName();
    }
    return tokens;
}

// The ids of the calendar list's items, top to bottom; the rows made for
// those in sight stand for the same calendars in the same order.
QStringList rowOrder(QWidget& view)
{
    // An absent list and a hidden one both give an empty result, which is how tests check that no
    // calendars are offered.
    QStringList ids;
    auto* list = view.findChild<CalendarListView*>();
    if (!list || !list->isVisibleTo(&view))
        return ids;
    for (const CalendarInfo& calendar : list->calendars())
        ids << calendar.id;
    QStringList made;
    for (const CalendarSelectionRow* row : list->rows())
        made << row->calendar().id;
    EXPECT_FALSE(made.isEmpty());
    // The made rows must be a prefix of the ids, so call this only while the list is scrolled to
    // the top; further down the first made row would no longer be the first calendar.
    EXPECT_EQ(made, ids.mid(0, int(made.size())));
    return ids;
}

// `count` calendars "Team 1" … "Team count", read last first.
CalendarReadResult manyCalendars(int count)
{
    // For a count of 3 this reads c3, c2, c1, so a list that kept the order of reading would fail.
    // From 10 on, the titles also need number-aware sorting: plain text order puts "Team 10"
    // before "Team 2".
    CalendarReadResult read;
    for (int i = count; i >= 1; --i)
        read.calendars.push_back(welcomeCalendar(QStringLiteral("c%1").arg(i), QStringLiteral("Team %1").arg(i)));
    return read;
}

// These texts are compared as whole label texts, so they must match the view's to the character.
// Each one is expected as shown in at least one case below; without that, a changed wording would
// let the "hidden" checks pass for the wrong reason.
const QString waitingRow = QStringLiteral("Waiting for calendar access…");
const QString storeHint =
    QStringLiteral("Make sure the desktop calendar service (Evolution Data Server) is installed and running, then try again.");
const QString noCalendars = QStringLiteral("No calendars found yet. Add an account in Settings → Online Accounts (or in "
                                           "Evolution), or choose Google direct above.");
const QString resizeHint = QStringLiteral("Drag the widget’s left, right, top or bottom edge to adjust its size. Edges "
                                          "respond immediately during your first five minutes; afterward, hover briefly to resize.");

} // namespace

class FirstRunViewTest : public AppModelTest {
protected:
    // Needs a model from make() first, since it dereferences m_model. The callback captures the
    // fixture and counts in `finished`, so the view must not outlive the test. A view held in a
    // local of the test body is destroyed before the fixture's members, the model among them.
    std::unique_ptr<FirstRunView> view(SettingsServices services = {})
    {
        return std::make_unique<FirstRunView>(
            SettingsPageModel::of(*m_model), CalendarPageModel::of(*m_model), services, [this] { ++finished; });
    }

    int finished = 0;
};

// Each case brings a new model into its state before the view is made, so this checks how a new
// view reads a state. Following changes while the view exists is checked by the tests after it.
TEST_F(FirstRunViewTest, StepsAndReadinessFollowTheModel)
{
    // `shown` and `hidden` hold exact tokens of shownTokens(). `asynchronous` picks the source the
    // model is made with, and so whether `arrange` has to script m_source or m_asyncSource.
    struct Case {
        const char* what;
        bool asynchronous;
        std::function<void(AppModel&)> arrange;
        QStringList shown;
        QStringList hidden;
    };
    // Returns an action that runs later, once the case's model exists. The result and roles are
    // copied into it because the arguments are gone by then, while m_source is reached through
    // `this` at the time of the run and so is the source of the newest model.
    const auto grantWith = [this](CalendarReadResult result, CalendarRoles roles = {}) {
        return [this, result, roles](AppModel& model) {
            m_source->permissionState = CalendarPermission::fullAccess;
            m_source->result = result;
            model.modifySettings([&](Settings& s) { s.roles = roles; });
            // The refresh comes last: it is what makes the model read the permission and result
            // set above.
            model.calendarConnection().refreshNow();
        };
    };
    const Case cases[] = {
        {"not asked yet", false, [](AppModel&) {},
            {"Connect your calendars", "Connect", "Choose calendars", "#welcomeConnect", "#welcomeLater", "!welcomeFinish",
                "#welcomeSource", "Calendars on this computer", "Google · direct"},
            {storeHint, "#welcomeReadState", resizeHint, waitingRow, "#welcomeGoogleSource", "#welcomeNoCalendars"}},
        {"store unavailable", false,
            [this](AppModel& model) {
                m_source->permissionState = CalendarPermission::unavailable;
                model.calendarConnection().refreshNow();
            },
            {"Connect your calendars", "#welcomeConnect", storeHint, "#welcomeReadState"}, {"Calendar access connected"}},
        {"connecting", true,
            [this](AppModel& model) {
                // Nothing answers the permission request here, so the model is still connecting
                // when the view is made, and Cancel stands where Connect was.
                m_asyncSource->permissionState = CalendarPermission::notDetermined;
                model.calendarConnection().connect(false);
            },
            {waitingRow, "#welcomeCancel", "!welcomeSource", "#welcomeReadState", "Waiting for calendar permission…"},
            {"#welcomeConnect", storeHint}},
        {"Google without credentials", false,
            [](AppModel& model) { model.calendarConnection().setSource("google"); },
            {"Connect your calendars", "#welcomeGoogleSource"},
            {"#welcomeConnect", "#welcomeDesktopSource", "Calendar access connected"}},
        {"connected, no calendars", false, grantWith({}),
            {"Choose what appears in your timeline", resizeHint, "Calendar access connected", "#welcomeRefresh",
                "#welcomeNoCalendars", noCalendars},
            {"#welcomeConnect", "#welcomeMeetingsNote", "#welcomeCalendar-home", "#welcomeRefreshing"}},
        {"connected, refreshing", true,
            [](AppModel& model) { model.calendarConnection().refreshNow(); },
            {"#welcomeRefreshing", "!welcomeRefresh"}, {"#welcomeNoCalendars", "#welcomeMeetingsNote"}},
        {"calendars, none for meetings", false, grantWith(threeCalendars()),
            {"#welcomeCalendar-home", "#welcomeCalendar-w9", "#welcomeCalendar-w10", "#welcomeMeetingsNote", "!welcomeFinish"},
            {"#welcomeNoCalendars"}},
        {"a meetings calendar", false, grantWith(threeCalendars(), {{"w9", CalendarRole::meeting}}),
            {"#welcomeFinish", "#welcomeCalendar-w9"}, {}},
        {"a refresh failed after setup", false,
            [&](AppModel& model) {
                // The first read succeeds with a meetings calendar, which alone would enable
                // Finish, as the case before shows. The failure set afterwards is met by the
                // second refresh, so a disabled Finish can only come from that failure.
                grantWith(threeCalendars(), {{"w9", CalendarRole::meeting}})(model);
                m_source->failure = CalendarSourceError{};
                model.calendarConnection().refreshNow();
            },
            {"!welcomeFinish", "#welcomeLater"}, {}},
    };
    for (const Case& c : cases) {
        AppModel& model = make({.asynchronousSource = c.asynchronous});
        c.arrange(model);
        auto shown = view();
        const QStringList tokens = shownTokens(*shown);
        for (const QString& token : c.shown)
            EXPECT_TRUE(tokens.contains(token)) << c.what << ": " << token.toStdString() << " is shown";
        for (const QString& token : c.hidden)
            EXPECT_FALSE(tokens.contains(token)) << c.what << ": " << token.toStdString() << " is not shown";
        // The view goes before the model it was built from, and the model before the next case
        // makes its own.
        shown.reset();
        m_model.reset();
    }
}

TEST_F(FirstRunViewTest, TheListIsInFileNameOrderAndRowsAreRemadeOnlyWhenTheCalendarsChange)
{
    AppModel& model = make();
    auto shown = view();
    EXPECT_TRUE(rowOrder(*shown).isEmpty()) << "no list before access";

    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = threeCalendars();
    model.calendarConnection().refreshNow();
    EXPECT_EQ(rowOrder(*shown), (QStringList{"home", "w9", "w10"}));
    // Keeps the row pointers themselves: if the view rebuilt its rows, the comparison after the
    // settings change would meet other widgets.
    const auto rows = shown->findChildren<CalendarSelectionRow*>();
    EXPECT_FALSE(shownTokens(*shown).contains("#welcomeFinish"));

    // Giving a role changes settings, not the list: the same rows stay.
    model.modifySettings([](Settings& s) { s.roles = {{"home", CalendarRole::meeting}}; });
    EXPECT_TRUE(shownTokens(*shown).contains("#welcomeFinish")) << "a Meetings calendar makes the setup complete";
    EXPECT_EQ(shown->findChildren<CalendarSelectionRow*>(), rows);

    // Index 2 is the home calendar in the order of reading, not in the shown order. As "Zoo" it
    // sorts behind both work calendars and moves from first to last.
    m_source->result.calendars[2].title = "Zoo";
    model.calendarConnection().refreshNow();
    EXPECT_EQ(rowOrder(*shown), (QStringList{"w9", "w10", "home"}));

    // Access withdrawn: back to the first step, with no list.
    m_source->permissionState = CalendarPermission::denied;
    model.calendarConnection().refreshNow();
    const QStringList tokens = shownTokens(*shown);
    EXPECT_TRUE(tokens.contains("Connect your calendars"));
    EXPECT_TRUE(tokens.contains(storeHint));
    EXPECT_TRUE(rowOrder(*shown).isEmpty());
}

// However many calendars there are, each is an item in title order, rows are
// made only for those in sight, and ticking the last one is saved.
TEST_F(FirstRunViewTest, TheListHoldsEveryCalendarAndMakesRowsOnlyInSight)
{
    for (const int count : {10, 2'000, 20'000}) {
        SCOPED_TRACE(count);
        AppModel& model = make();
        m_source->permissionState = CalendarPermission::fullAccess;
        m_source->result = manyCalendars(count);
        model.calendarConnection().refreshNow();
        auto shown = view();
        // Which rows are made depends on what is in sight, so the view needs a real size and has
        // to be shown before rows are counted or scrolled to.
        shown->resize(640, 800);
        shown->show();

        auto* list = shown->findChild<CalendarListView*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisibleTo(shown.get()));
        ASSERT_EQ(list->model()->rowCount(), count);
        const QString last = QStringLiteral("c%1").arg(count);
        EXPECT_EQ(list->calendars().front().id, "c1");
        EXPECT_EQ(list->calendars().back().id, last);
        // The limit does not grow with the count: 20,000 calendars may have no more row widgets
        // than 10. The 3 leaves room for rows made beyond those in sight.
        EXPECT_LE(shown->findChildren<CalendarSelectionRow*>().size(), CalendarListView::tallestRows + 3);
        // A screen reader finds every calendar's checkbox, made or not.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
        ASSERT_EQ(reader->childCount(), count);
        // This interface is fetched before scrolling and used again after the click below, so it
        // must follow its calendar while the row's widgets come and go.
        QAccessibleInterface* lastBox = reader->child(count - 1)->child(0);
        EXPECT_EQ(lastBox->text(QAccessible::Name), QStringLiteral("Show Team %1 calendar").arg(count));
        EXPECT_FALSE(lastBox->state().checked);

        list->scrollToBottom();
        // Fetched only after scrolling, because the set of made rows changes with the position.
        const std::vector<CalendarSelectionRow*> rows = list->rows();
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows.back()->calendar().id, last);
        EXPECT_TRUE(list->viewport()->rect().contains(rows.back()->geometry())) << "the last row is in sight";
        auto* tick = rows.back()->findChild<QCheckBox*>();
        ASSERT_NE(tick, nullptr);
        tick->click();
        ASSERT_FALSE(m_store->saves.empty());
        // Ticking a calendar that has no role gives it the meeting role. The same click must reach
        // the saved settings, the list model's check state and the accessible checkbox fetched
        // earlier.
        EXPECT_EQ(m_store->saves.back().roles.at(last), CalendarRole::meeting);
        EXPECT_EQ(list->model()->index(count - 1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
        EXPECT_TRUE(lastBox->state().checked);
        shown.reset();
        m_model.reset();
    }
}

// The keyboard reaches every calendar, not only those whose rows are made.
TEST_F(FirstRunViewTest, TheKeyboardReachesEveryCalendar)
{
    AppModel& model = make();
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = manyCalendars(40);
    model.calendarConnection().refreshNow();
    auto shown = view();
    shown->resize(640, 800);
    shown->show();
    // Without an active window a widget would not really receive the keyboard focus that the steps
    // below rely on.
    QApplication::setActiveWindow(shown.get());
    auto* list = shown->findChild<CalendarListView*>();
    ASSERT_NE(list, nullptr);

    // Tabbing into the row below those in sight brings it into sight.
    std::vector<CalendarSelectionRow*> rows = list->rows();
    // More rows than fit must be made, so that Tab has a widget to go to below the last visible
    // row. The check after it confirms that this row is not wholly in sight yet.
    ASSERT_GT(rows.size(), size_t(CalendarListView::tallestRows));
    CalendarSelectionRow* below = rows.back();
    ASSERT_FALSE(list->viewport()->rect().contains(below->geometry()));
    below->findChild<QCheckBox*>()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(list->viewport()->rect().contains(below->geometry()));
    // Asked for again, since the scrolling caused by the focus may have made other rows.
    rows = list->rows();
    for (size_t i = 1; i < rows.size(); ++i) {
        QWidget* next = rows[i - 1]->findChild<QCheckBox*>();
        // Steps along the focus chain past the row's other controls until it leaves the row. The
        // first widget outside has to be the next row's checkbox; rows made in another order than
        // they are shown would break this.
        do
            next = next->nextInFocusChain();
        while (rows[i - 1]->isAncestorOf(next));
        EXPECT_EQ(next, rows[i]->findChild<QCheckBox*>()) << "Tab goes from row " << i - 1 << " to the next";
    }

    // End and Space tick the last calendar.
    list->setFocus();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &end);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(list, &space);
    EXPECT_EQ(model.settings().roles.at("c40"), CalendarRole::meeting);
    ASSERT_FALSE(list->rows().empty());
    EXPECT_EQ(list->rows().back()->calendar().id, "c40") << "the current item is in sight";

}

// A screen reader reads every calendar's row with all its controls, made or
// not, and works them as the row's own: the focus, a choice of role, the
// reset.
TEST_F(FirstRunViewTest, AScreenReaderReadsAndWorksEveryRowsControls)
{
    AppModel& model = make();
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = manyCalendars(40);
    // Three kinds of row are set up: c1 has a role and a colour, c2 has neither, c40 has a colour
    // but no role. So a reset button depends on the colour alone, while the role picker and colour
    // button are enabled by the role.
    Settings settings = model.settings();
    settings.roles["c1"] = CalendarRole::meeting;
    settings.colorOverrides["c1"] = QStringLiteral("AA3300");
    settings.colorOverrides["c40"] = QStringLiteral("00AA33");
    model.setSettings(settings);
    model.calendarConnection().refreshNow();
    auto shown = view();
    shown->resize(640, 800);
    shown->show();
    QApplication::setActiveWindow(shown.get());
    auto* list = shown->findChild<CalendarListView*>();
    ASSERT_NE(list, nullptr);
    // If the last row were already made, the checks on it would only read real widgets and prove
    // nothing about rows that are not made.
    ASSERT_EQ(list->madeRow(39), nullptr) << "the last row is not made";

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::List);
    ASSERT_EQ(reader->childCount(), 40);
    // Row n holds "Team n+1". A part reads as kind:name, then the description for a combo box,
    // then ":checked" and ":disabled" where they apply. A combo box has its current choice as name
    // and its label as description, and an unticked calendar still reads "Meetings" there, but
    // disabled.
    for (const auto& [row, parts] : {std::pair{0, QStringList{"check box:Show Team 1 calendar:checked", "combo box:Meetings:Display Team 1 as",
                                           "button:Team 1 color", "button:Reset Team 1 color"}},
             {1, QStringList{"check box:Show Team 2 calendar", "combo box:Meetings:Display Team 2 as:disabled",
                     "button:Team 2 color:disabled"}},
             {39, QStringList{"check box:Show Team 40 calendar", "combo box:Meetings:Display Team 40 as:disabled",
                      "button:Team 40 color:disabled", "button:Reset Team 40 color"}}}) {
        SCOPED_TRACE(row);
        QAccessibleInterface* item = reader->child(row);
        ASSERT_NE(item, nullptr);
        // Parent and index must lead back to where the item came from, because a screen reader
        // walks the tree in both directions.
        EXPECT_EQ(item->parent(), reader);
        EXPECT_EQ(reader->indexOfChild(item), row);
        QStringList read;
        for (int i = 0; i < item->childCount(); ++i) {
            QAccessibleInterface* part = item->child(i);
            const QAccessible::State state = part->state();
            QString line = QString::fromLatin1(part->role() == QAccessible::CheckBox ? "check box"
                    : part->role() == QAccessible::ComboBox                          ? "combo box"
                    : part->role() == QAccessible::Button                            ? "button"
                                                                                     : "other")
                + u':' + part->text(QAccessible::Name);
            if (part->role() == QAccessible::ComboBox)
                line += u':' + part->text(QAccessible::Description);
            if (state.checked)
                line += QStringLiteral(":checked");
            if (state.disabled)
                line += QStringLiteral(":disabled");
            EXPECT_FALSE(state.invisible) << line.toStdString();
            EXPECT_EQ(part->parent(), item);
            read << line;
        }
        EXPECT_EQ(read, parts);
    }

    // Focus given to the last row's checkbox brings the row into sight and
    // focuses its own checkbox, so Space ticks it.
    QAccessibleInterface* lastBox = reader->child(39)->child(0);
    ASSERT_NE(lastBox->actionInterface(), nullptr);
    lastBox->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    CalendarSelectionRow* last = list->madeRow(39);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(list->viewport()->rect().contains(last->geometry()));
    QWidget& box = last->control(CalendarRowControl::show);
    EXPECT_TRUE(box.hasFocus());
    EXPECT_TRUE(lastBox->state().focused);
    // Once the row is made, the accessible rectangle must be that of the real checkbox, in screen
    // coordinates.
    EXPECT_EQ(lastBox->rect(), QRect(box.mapToGlobal(QPoint(0, 0)), box.size()));
    // Both events are needed: a Qt button goes down on the press of Space and toggles on the
    // release.
    for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(&box, &key);
    }
    EXPECT_EQ(model.settings().roles.at("c40"), CalendarRole::meeting);
    EXPECT_TRUE(lastBox->state().checked);
    // The role picker read ":disabled" for this row above; ticking the calendar enables it.
    EXPECT_FALSE(reader->child(39)->child(1)->state().disabled);

    // Back on the first row, out of sight now: "Context" chosen in its menu,
    // then its colour reset; the row loses its reset button.
    QAccessibleInterface* first = reader->child(0);
    QAccessibleInterface* options = first->child(1)->child(0);
    ASSERT_NE(options, nullptr);
    // The two options are Meetings at index 0 and Context at index 1. The interfaces are kept
    // across the choice, and the checks after it show that they report the new state.
    ASSERT_EQ(options->childCount(), 2);
    EXPECT_EQ(options->child(1)->text(QAccessible::Name), "Context");
    options->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.settings().roles.at("c1"), CalendarRole::context);
    EXPECT_EQ(first->child(1)->text(QAccessible::Name), "Context");
    EXPECT_TRUE(options->child(1)->state().selected);
    // Child 3 is the reset button, present only while the calendar has a colour of its own. It is
    // gone after this press, which leaves three children, so index 3 must not be used again.
    first->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(model.settings().colorOverrides.contains("c1"));
    EXPECT_EQ(first->childCount(), 3);
}

// The role pickers arrive with the calendars, after the view was made; a
// wheel turned over one the user never chose scrolls the list instead.
TEST_F(FirstRunViewTest, AWheelOverAnUnchosenRolePickerChangesNoRole)
{
    AppModel& model = make();
    auto shown = view();
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = threeCalendars();
    model.calendarConnection().refreshNow();
    // The role is what enables this row's picker. A disabled one would ignore the wheel anyway,
    // and the test would pass without checking anything.
    model.modifySettings([](Settings& s) { s.roles = {{"home", CalendarRole::meeting}}; });

    CalendarSelectionRow* row = nullptr;
    for (auto* each : shown->findChildren<CalendarSelectionRow*>()) {
        if (each->calendar().id == "home")
            row = each;
    }
    ASSERT_NE(row, nullptr);
    auto* role = row->findChild<QComboBox*>();
    ASSERT_NE(role, nullptr);
    ASSERT_TRUE(role->isEnabled());
    ASSERT_FALSE(role->hasFocus());
    const int before = role->currentIndex();
    const auto rolesBefore = model.settings().roles;
    // Both directions are tried, one wheel notch (120) each: a picker already at its first option
    // could not move further up, so one direction alone could pass by chance.
    for (const int delta : {-120, 120}) {
        const QPointF centre = QRectF(role->rect()).center();
        QWheelEvent wheel(centre, role->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(role, &wheel);
        EXPECT_EQ(role->currentIndex(), before);
    }
    EXPECT_EQ(model.settings().roles, rolesBefore);
}

TEST_F(FirstRunViewTest, ControlsCallTheModelAndBothFooterButtonsFinish)
{
    // With the asynchronous source the click on Connect leaves the model connecting, which gives
    // Cancel something to end.
    AppModel& model = make({.asynchronousSource = true});
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    auto shown = view();
    shown->show();

    shown->findChild<QPushButton*>("welcomeConnect")->click();
    EXPECT_TRUE(model.calendarState().connecting());
    EXPECT_FALSE(shown->findChild<QWidget*>("welcomeSource")->isEnabled());
    shown->findChild<QPushButton*>("welcomeCancel")->click();
    EXPECT_FALSE(model.calendarState().connecting());
    EXPECT_EQ(model.calendarState().readState(), "Connection cancelled");
    EXPECT_TRUE(shownTokens(*shown).contains("#welcomeConnect")) << "the connect button is back";

    // The segments: a click, then the arrow key back.
    const auto segments = shown->findChild<QWidget*>("welcomeSource")->findChildren<QPushButton*>();
    // The order matters: the first segment is the calendars on this computer, the second is
    // Google. Clicking the second writes the setting, and Left from there must both move the check
    // mark and write the first one's value back.
    ASSERT_EQ(segments.size(), 2);
    segments[1]->click();
    EXPECT_EQ(model.settings().calendarSource, "google");
    EXPECT_TRUE(segments[1]->isChecked());
    EXPECT_TRUE(shownTokens(*shown).contains("#welcomeGoogleSource"));
    segments[1]->setFocus();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(segments[1], &left);
    EXPECT_EQ(model.settings().calendarSource, "apple");
    EXPECT_TRUE(segments[0]->isChecked());

    shown->findChild<QPushButton*>("welcomeLater")->click();
    EXPECT_EQ(finished, 1);
    // No calendar has been read here, so Finish is disabled, and click() does nothing on a
    // disabled button.
    shown->findChild<QPushButton*>("welcomeFinish")->setEnabled(true); // enabled state aside: the action
    shown->findChild<QPushButton*>("welcomeFinish")->click();
    EXPECT_EQ(finished, 2);
}

TEST_F(FirstRunViewTest, OnlineAccountsIsOfferedBesideTheEmptyListOnlyWhenInstalled)
{
    // The path decides: /bin/sh stands for an installed settings program because it exists and can
    // be run, the other path does not exist. The text about missing calendars must appear either
    // way; only the button depends on the program.
    for (const bool installed : {true, false}) {
        AppModel& model = make();
        m_source->permissionState = CalendarPermission::fullAccess;
        model.calendarConnection().refreshNow();
        auto shown = view({.onlineAccounts = OnlineAccountsSettings(installed ? "/bin/sh" : "/nonexistent/gnome-control-center")});
        const QStringList tokens = shownTokens(*shown);
        EXPECT_TRUE(tokens.contains(noCalendars));
        EXPECT_EQ(tokens.contains("Open Online Accounts…"), installed);
        shown.reset();
        m_model.reset();
    }
}

// With no tray host the welcome says once where the strip's menu is; with
// one, or when nobody says, it says nothing of it.
TEST_F(FirstRunViewTest, WithoutATrayTheWelcomeSaysOnceWhereTheMenuIs)
{
    // The label holds the strip's own help text with a full stop added, so the two wordings cannot
    // drift apart.
    const QString hint = TimelineCanvas::statusMenuHelp + u'.';
    struct Case {
        std::function<bool()> trayAvailable;
        int said;
    };
    // The last case passes an empty function, meaning that nobody can say. The view has to test
    // for it before the call, since calling an empty std::function throws. Counting the label,
    // rather than looking for it, also catches a hint shown twice.
    for (const Case& c : {Case{[] { return false; }, 1}, Case{[] { return true; }, 0}, Case{{}, 0}}) {
        make();
        auto shown = view({.trayAvailable = c.trayAvailable});
        EXPECT_EQ(shownTokens(*shown).count(hint), c.said);
        shown.reset();
        m_model.reset();
    }
}

} // namespace first_run_view
