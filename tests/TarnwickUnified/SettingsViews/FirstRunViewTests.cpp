/*
 * Builds the first-run view over an app model with fake calendar sources and reads back what its
 * widgets show and do. The tests set the source's permission and result, refresh through the
 * calendar connection, and compare the visible texts, object names or row order with what that
 * state calls for. Some build the view after the model is arranged, to check its first rendering;
 * others build it earlier, to check that it follows later changes. Tests that loop over cases
 * destroy the view before they reset the model it was made from.
 */
#include "SettingsViews/CalendarSelectionRow.h"
#include "SettingsViews/FirstRunView.h"
#include "TimelineViews/TimelineCanvas.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace first_run_view {

namespace {

CalendarInfo welcomeCalendar(QString id, QString title)
{
    // Every calendar shares one account, so the row order the tests expect depends on the titles
    // and not on the account.
    return CalendarInfo{.id = id, .title = title, .account = "Work", .accountID = QStringLiteral("acct")};
}

// The three calendars read in the order that sorting must undo.
CalendarReadResult threeCalendars()
{
    // The titles tell a natural sort from a plain one. Comparing characters puts "Work 10" before
    // "work 9" twice over, by the capital W and by 1 against 9. The expected order home, w9, w10
    // needs a comparison that ignores case and reads digits as numbers.
    return {{welcomeCalendar("w10", "Work 10"), welcomeCalendar("w9", "work 9"), welcomeCalendar("home", "Home")}, {}};
}

// What a user sees of the view: the text of every label and button that is
// shown, "#name" for every shown named widget, "!name" when it is disabled.
QStringList shownTokens(QWidget& view)
{
    // One widget can add two tokens: an enabled connect button gives both "Connect" and
    // "#welcomeConnect". Tokens are compared whole, so a test must name the full text of a label.
    QStringList tokens;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would be visible if the view were, so the tests can
        // read a view that was never put on screen.
        if (!widget->isVisibleTo(&view))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            tokens << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            tokens << button->text();
        // Names starting with "qt_" belong to Qt's own inner widgets and are left out. isEnabled
        // also reflects a disabled parent. A missing "#name" means the widget is not shown
        // enabled; it may still appear as "!name".
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            tokens << (widget->isEnabled() ? QStringLiteral("#") : QStringLiteral("!")) + widget->objectName();
    }
    return tokens;
}

// The ids of the calendar rows, top to bottom.
QStringList rowOrder(QWidget& view)
{
    // findChildren follows the object tree, which need not match the layout, so the rows are
    // sorted by where they stand.
    std::vector<CalendarSelectionRow*> rows;
    for (auto* row : view.findChildren<CalendarSelectionRow*>()) {
        if (row->isVisibleTo(&view))
            rows.push_back(row);
    }
    // The view may never have been shown, so its size is settled here first; the sort below needs
    // the rows to have been given their positions.
    view.adjustSize();
    // y() is relative to a widget's parent, so this comparison holds for rows that sit in the same
    // container.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    QStringList ids;
    for (auto* row : rows)
        ids << row->calendar().id;
    return ids;
}

// These texts are compared exactly, down to the ellipsis, the arrow and the typographic
// apostrophe. A change of wording in the view has to be made here too.
const QString waitingRow = QStringLiteral("Waiting for calendar access…");
const QString storeHint =
    QStringLiteral("Make sure the desktop calendar service (Evolution Data Server) is installed and running, then try again.");
const QString noCalendars = QStringLiteral("No calendars found yet. Add an account in Settings → Online Accounts (or in "
                                           "Evolution), or choose Google direct above.");
const QString resizeHint = QStringLiteral("Drag the widget’s left, right, top or bottom edge to adjust its size. Edges "
                                          "respond immediately during your first five minutes; afterward, hover briefly to resize.");

} // namespace

// Adds to the model fixture a way to build the view over the current model and a count of how
// often the view reported that it was finished.
class FirstRunViewTest : public AppModelTest {
protected:
    // Call make() first, because m_model is dereferenced here. The caller owns the view. Its
    // callback captures the fixture, so the view must not outlive the test.
    std::unique_ptr<FirstRunView> view(SettingsServices services = {})
    {
        return std::make_unique<FirstRunView>(
            SettingsPageModel::of(*m_model), CalendarPageModel::of(*m_model), services, [this] { ++finished; });
    }

    // Raised by the view's callback. Googletest makes a new fixture object for each test, so the
    // count starts at zero every time.
    int finished = 0;
};

// Each case arranges a fresh model and builds the view afterwards, so this checks the first
// rendering of a state and not the change from one state to another.
TEST_F(FirstRunViewTest, StepsAndReadinessFollowTheModel)
{
    // One situation: which kind of source to use, how to bring the model there, and the tokens
    // that must and must not appear. Tokens in neither list are not checked.
    struct Case {
        const char* what;
        bool asynchronous;
        std::function<void(AppModel&)> arrange;
        QStringList shown;
        QStringList hidden;
    };
    // Returns an arrangement to be run later. The result and roles are copied into it because the
    // parameters are gone by then, while m_source is reached through this and so is read only
    // after make() has run for that case.
    const auto grantWith = [this](CalendarReadResult result, CalendarRoles roles = {}) {
        return [this, result, roles](AppModel& model) {
            m_source->permissionState = CalendarPermission::fullAccess;
            m_source->result = result;
            // The roles are in the settings before the refresh, so the calendars arrive with their
            // roles already assigned.
            model.modifySettings([&](Settings& s) { s.roles = roles; });
            model.calendarConnection().refreshNow();
        };
    };
    // The order of the rows does not matter, since no case inherits state from the one before.
    // Asynchronous cases are those that must be seen halfway, while a request or a refresh is
    // still unanswered.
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
                m_asyncSource->permissionState = CalendarPermission::notDetermined;
                // The asynchronous source leaves the request open, so the view is built while the
                // model is still connecting and must offer cancel in place of connect.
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
                // A good read with a meetings calendar comes first, which alone would enable the
                // finish button. The failed refresh after it must disable the button again, even
                // though the role is still stored.
                grantWith(threeCalendars(), {{"w9", CalendarRole::meeting}})(model);
                m_source->failure = CalendarSourceError{};
                model.calendarConnection().refreshNow();
            },
            {"!welcomeFinish", "#welcomeLater"}, {}},
    };
    for (const Case& c : cases) {
        // The arrangement must run after this call, because it changes the source that belongs to
        // the new model.
        AppModel& model = make({.asynchronousSource = c.asynchronous});
        c.arrange(model);
        auto shown = view();
        const QStringList tokens = shownTokens(*shown);
        for (const QString& token : c.shown)
            EXPECT_TRUE(tokens.contains(token)) << c.what << ": " << token.toStdString() << " is shown";
        for (const QString& token : c.hidden)
            EXPECT_FALSE(tokens.contains(token)) << c.what << ": " << token.toStdString() << " is not shown";
        // The view goes first, so that it does not outlive the model whose page models it was
        // built from.
        shown.reset();
        m_model.reset();
    }
}

// Here the view exists before access is granted, so every change below has to reach it through the
// model.
TEST_F(FirstRunViewTest, TheListIsInFileNameOrderAndRowsAreRemadeOnlyWhenTheCalendarsChange)
{
    AppModel& model = make();
    auto shown = view();
    EXPECT_TRUE(rowOrder(*shown).isEmpty()) << "no list before access";

    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = threeCalendars();
    model.calendarConnection().refreshNow();
    EXPECT_EQ(rowOrder(*shown), (QStringList{"home", "w9", "w10"}));
    // The row pointers are kept to compare identity later; equal ids alone would not show whether
    // the rows had been rebuilt.
    const auto rows = shown->findChildren<CalendarSelectionRow*>();
    EXPECT_FALSE(shownTokens(*shown).contains("#welcomeFinish"));

    // Giving a role changes settings, not the list: the same rows stay.
    model.modifySettings([](Settings& s) { s.roles = {{"home", CalendarRole::meeting}}; });
    EXPECT_TRUE(shownTokens(*shown).contains("#welcomeFinish")) << "a Meetings calendar makes the setup complete";
    // The lists hold pointers, so this fails if a role change replaces, adds or reorders the row
    // widgets.
    EXPECT_EQ(shown->findChildren<CalendarSelectionRow*>(), rows);

    // Index 2 is "Home" in the order the source returns, not the order shown. As "Zoo" it moves
    // from first to last while its id stays "home", giving w9, w10, home.
    m_source->result.calendars[2].title = "Zoo";
    model.calendarConnection().refreshNow();
    EXPECT_EQ(rowOrder(*shown), (QStringList{"w9", "w10", "home"}));

    // Access withdrawn: back to the first step, with no list.
    m_source->permissionState = CalendarPermission::denied;
    // The source still holds three calendars; the list must disappear because of the permission
    // and not because the result is empty.
    model.calendarConnection().refreshNow();
    const QStringList tokens = shownTokens(*shown);
    EXPECT_TRUE(tokens.contains("Connect your calendars"));
    EXPECT_TRUE(tokens.contains(storeHint));
    EXPECT_TRUE(rowOrder(*shown).isEmpty());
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
    // With a role stored for "home", a wheel step that got through would show up both in the
    // picker and in the settings.
    model.modifySettings([](Settings& s) { s.roles = {{"home", CalendarRole::meeting}}; });

    // The row is found by its calendar id, since the order of the children is not the order on
    // screen.
    CalendarSelectionRow* row = nullptr;
    for (auto* each : shown->findChildren<CalendarSelectionRow*>()) {
        if (each->calendar().id == "home")
            row = each;
    }
    ASSERT_NE(row, nullptr);
    auto* role = row->findChild<QComboBox*>();
    ASSERT_NE(role, nullptr);
    // A disabled picker would ignore the wheel anyway, and a focused one is a different situation,
    // so both are ruled out before the wheel is tried.
    ASSERT_TRUE(role->isEnabled());
    ASSERT_FALSE(role->hasFocus());
    const int before = role->currentIndex();
    const auto rolesBefore = model.settings().roles;
    // Both directions are tried because a picker standing at the end of its list could not move
    // one way in any case. 120 is one notch of an ordinary mouse wheel.
    for (const int delta : {-120, 120}) {
        const QPointF centre = QRectF(role->rect()).center();
        QWheelEvent wheel(centre, role->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the index can be checked at once.
        QCoreApplication::sendEvent(role, &wheel);
        EXPECT_EQ(role->currentIndex(), before);
    }
    EXPECT_EQ(model.settings().roles, rolesBefore);
}

// The steps build on each other in one view: connect, cancel, switch the source there and back,
// then leave by each footer button.
TEST_F(FirstRunViewTest, ControlsCallTheModelAndBothFooterButtonsFinish)
{
    // An asynchronous source keeps the request pending after the click, which leaves time to check
    // the connecting state and to cancel it.
    AppModel& model = make({.asynchronousSource = true});
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    auto shown = view();
    // Qt gives a hidden widget the focus only once it becomes visible, and the arrow key step
    // below sets the focus.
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
    // The first segment stands for the desktop calendars, stored as "apple", and the second for
    // "google". The indexes below rely on that order.
    ASSERT_EQ(segments.size(), 2);
    segments[1]->click();
    EXPECT_EQ(model.settings().calendarSource, "google");
    EXPECT_TRUE(segments[1]->isChecked());
    EXPECT_TRUE(shownTokens(*shown).contains("#welcomeGoogleSource"));
    segments[1]->setFocus();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // The key goes straight to the segment, so the result does not depend on which window the
    // desktop has made active.
    QCoreApplication::sendEvent(segments[1], &left);
    EXPECT_EQ(model.settings().calendarSource, "apple");
    EXPECT_TRUE(segments[0]->isChecked());

    shown->findChild<QPushButton*>("welcomeLater")->click();
    EXPECT_EQ(finished, 1);
    shown->findChild<QPushButton*>("welcomeFinish")->setEnabled(true); // enabled state aside: the action
    // click() does nothing on a disabled button, which is why the button was enabled by hand. The
    // count goes from 1 to 2, so each footer button reports exactly once.
    shown->findChild<QPushButton*>("welcomeFinish")->click();
    EXPECT_EQ(finished, 2);
}

// The view receives the service when it is built, so each case makes a new one over a model with
// access and an empty calendar list.
TEST_F(FirstRunViewTest, OnlineAccountsIsOfferedBesideTheEmptyListOnlyWhenInstalled)
{
    for (const bool installed : {true, false}) {
        AppModel& model = make();
        m_source->permissionState = CalendarPermission::fullAccess;
        model.calendarConnection().refreshNow();
        // The shell's path stands for an installed program and the other path for a missing one,
        // so the test does not need the real settings program.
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
    const QString hint = TimelineCanvas::statusMenuHelp + u'.';
    // said is the exact number of times the hint may appear, so a hint shown twice fails as well
    // as a missing one.
    struct Case {
        std::function<bool()> trayAvailable;
        int said;
    };
    // The last case passes an empty function, for when nobody can say whether there is a tray.
    // Calling an empty std::function throws, so the view has to test it first, and then it must
    // stay silent.
    for (const Case& c : {Case{[] { return false; }, 1}, Case{[] { return true; }, 0}, Case{{}, 0}}) {
        // The returned model is not needed, but view() reads m_model and so requires this call.
        make();
        auto shown = view({.trayAvailable = c.trayAvailable});
        EXPECT_EQ(shownTokens(*shown).count(hint), c.said);
        shown.reset();
        m_model.reset();
    }
}

} // namespace first_run_view
