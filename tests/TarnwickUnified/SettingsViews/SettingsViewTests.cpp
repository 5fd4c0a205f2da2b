/*
 * Drives the settings window through its rows, back buttons, arrow keys, Tab and the mouse wheel,
 * and checks which page, header, row or value results. The fixture's view() builds a model first
 * and then the window over it, and viewWithEveryPage() adds the real brief pages and one calendar
 * read. Most tests send events straight to widgets and need no real pointer. The wheel test does
 * need one, so it runs on a private X server. Time-dependent checks advance m_scheduler by hand
 * and count the jobs still pending.
 */
#include "SettingsViews/SettingsView.h"

#include "Briefs/BriefFeature.h"
#include "SettingsViews/BriefSettingsView.h"
#include "SettingsViews/SettingsSidebar.h"
#include "SettingsViews/WheelFocusGuard.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"
#include "TarnwickUnified/Windows/XServerUse.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <gtest/gtest.h>

namespace tarnwick::testing {

namespace {

// Holds one window at a time over the model that the base fixture makes. A test calls view() or
// viewWithEveryPage() before it touches m_view, m_model or highlightedRows(), because nothing is
// built until then.
class SettingsViewTest : public AppModelTest {
protected:
    // `briefs`: the real meeting briefs, with the assistant pages their
    // content; otherwise those pages are placeholders.
    SettingsView& view(SettingsPage page = SettingsPage::app, Settings stored = {}, bool briefs = false)
    {
        ModelParts parts{.stored = std::move(stored)};
        SettingsServices services;
        if (briefs) {
            // Captures this and not the model: make() has yet to build it, and m_model is read
            // only when the lambda runs.
            parts.features.briefFeature = [this](auto) {
                return std::make_unique<BriefFeature>(m_model->briefHost(), std::make_unique<BriefDiagnosticLog>(std::nullopt));
            };
            // A null result means this feature has no page to offer for `shown`. That happens when
            // the brief feature is not the real one, where the pointer cast gives null, or when
            // the brief view does not serve the page.
            services.featurePage = [this](SettingsPage shown, SettingsServices::Navigate navigate) -> std::unique_ptr<QWidget> {
                auto* feature = dynamic_cast<BriefFeature*>(&m_model->briefFeature());
                if (!feature || !BriefSettingsView::serves(shown))
                    return nullptr;
                return std::make_unique<BriefSettingsView>(*m_model, *feature, shown, std::move(navigate),
                    BriefSettingsServices{});
            };
        }
        // The model comes first, since the window is built from *m_model. `stored` and `parts` are
        // moved from by now and must not be read again.
        make(std::move(parts));
        m_view = std::make_unique<SettingsView>(SettingsView::Model::of(*m_model), services, page);
        return *m_view;
    }

    // Every page with its content: the real meeting briefs and a calendar read.
    SettingsView& viewWithEveryPage()
    {
        // A role stored for the "work" calendar before the model starts, so the model begins with
        // a calendar already chosen.
        Settings stored;
        stored.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
        SettingsView& settings = view(SettingsPage::app, stored, true);
        // Permission and result are set before refreshNow() asks the source for them. settle()
        // then lets the read finish, so a test gets the window with the calendars in it.
        m_source->permissionState = CalendarPermission::fullAccess;
        m_source->result = calendarWith({});
        m_model->calendarConnection().refreshNow();
        settle();
        return settings;
    }

    // Returns every highlighted row and not just the first, so comparing it with a list of one
    // also fails when two rows are lit at once.
    QStringList highlightedRows() const
    {
        QStringList rows;
        for (SettingsSidebarRow* row : m_view->sidebar().rows()) {
            if (row->highlighted())
                rows << row->text();
        }
        return rows;
    }

    // A member of the derived class is destroyed before those of its base, so the window goes
    // before the model it was built from.
    std::unique_ptr<SettingsView> m_view;
};

// What a wheel turn would change: the value of a spin box or slider, the
// choice of a picker.
QVariant valueOf(const QWidget& control)
{
    // QAbstractSpinBox has no value of its own to read, so the text stands for it. That covers
    // number boxes and time edits alike.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&control))
        return spin->text();
    if (const auto* picker = qobject_cast<const QComboBox*>(&control))
        return picker->currentIndex();
    // The control must be one of the three kinds, since whatever is left here is taken for a
    // slider.
    return qobject_cast<const QAbstractSlider*>(&control)->value();
}

// Climbs from the parent upwards, so the innermost scroll area around the widget wins and the
// widget itself is never the answer. Null when there is none.
QScrollArea* scrollAreaAround(QWidget& widget)
{
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up))
            return area;
    }
    return nullptr;
}

// One notch of a real wheel with the pointer over the middle of `control`:
// down, or up where the page cannot scroll further down.
void turnWheelOver(QWidget& control, bool down)
{
    // xdotool works in screen coordinates, so the control's middle is mapped out of its own.
    const QPoint point = control.mapToGlobal(control.rect().center());
    // --sync waits for the pointer to move, so a move is asked for only when there is a distance
    // to go.
    if (QCursor::pos() != point)
        runXdotool({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    // The condition never holds, so events are handled for the whole time given: here for the
    // pointer's arrival, below for the effects of the wheel.
    processEventsUntil([] { return false; }, 60);
    // X11 reports a wheel notch as a button click, 5 for down and 4 for up.
    runXdotool({"click", down ? "5" : "4"});
    processEventsUntil([] { return false; }, 120);
}

} // namespace

TEST_F(SettingsViewTest, TheSidebarHasTheNinePagesInOrderWithTheirSpokenNames)
{
    SettingsView& settings = view();
    QStringList shown;
    QStringList spoken;
    for (SettingsSidebarRow* row : settings.sidebar().rows()) {
        shown << row->text();
        spoken << QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
    }
    EXPECT_EQ(shown, (QStringList{"General", "Calendars", "Widget", "AI Assistant", "Meeting prep", "Morning brief",
                         "Schedule", "Activity", "About"}));
    // The spoken names add what the row texts leave out: the parent page of each subpage, and for
    // "Schedule" the full title its header uses.
    EXPECT_EQ(spoken, (QStringList{"General", "Calendars", "Widget", "AI Assistant", "Meeting prep, AI Assistant subpage",
                          "Morning brief, AI Assistant subpage", "Schedule & reminders, AI Assistant subpage",
                          "Activity, AI Assistant subpage", "About"}));
    EXPECT_GE(settings.minimumSizeHint().width(), 660);
    EXPECT_GE(settings.minimumSizeHint().height(), 520);
}

TEST_F(SettingsViewTest, ASubPageKeepsItsParentsRowHighlightedUnderItsOwnHeader)
{
    SettingsView& settings = view();
    struct Case {
        SettingsPage page;
        const char* title;
        const char* subtitle;
        const char* row;
    };
    // Saved briefs, widget appearance, usage limits and advanced settings have no row of their own
    // and light their parent's. Schedule and Widget have one and light it, though Schedule's
    // header title is longer than its row text.
    const Case cases[] = {
        {SettingsPage::briefHistory, "Saved morning briefs", "Review and manage your saved briefs.", "Morning brief"},
        {SettingsPage::automation, "Schedule & reminders", "Schedules and reminders while Pellmoor Calendar runs.", "Schedule"},
        {SettingsPage::widgetAppearance, "Widget appearance", "Fine-tune meeting blocks and popovers.", "Widget"},
        {SettingsPage::assistantLimits, "Usage limits", "Bound assistant runs and prevent repeated retries.", "Activity"},
        {SettingsPage::assistantAdvanced, "Advanced settings", "Assistant models, sources and troubleshooting.", "AI Assistant"},
        {SettingsPage::widget, "Widget", "Fit Pellmoor Calendar beside your existing panel.", "Widget"},
    };
    for (const Case& test : cases) {
        settings.selectPage(test.page);
        EXPECT_EQ(settings.headerTitle(), test.title);
        EXPECT_EQ(settings.headerSubtitle(), test.subtitle);
        EXPECT_EQ(highlightedRows(), QStringList{test.row}) << test.title;
    }
    // A screen reader hears which row is selected.
    const auto rows = settings.sidebar().rows();
    // Relies on the last case above, which leaves the Widget page open: that is row 2, counted
    // from 0. General, row 0, must then not be reported as selected.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[2])->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rows[0])->state().selected);
}

TEST_F(SettingsViewTest, RowsAndBackButtonsMoveBetweenPages)
{
    SettingsView& settings = view(SettingsPage::widgetAppearance);
    const auto rows = settings.sidebar().rows();
    // The Widget row leaves the sub-page for its parent.
    rows[2]->click();
    EXPECT_EQ(settings.page(), SettingsPage::widget);
    // Pressed through the screen reader's action.
    QAccessible::queryAccessibleInterface(rows[8])->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settings.page(), SettingsPage::about);
    // Down from a row selects the next one; nothing past the last.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key goes straight to a row, so no window has to be shown or focused. The step is counted
    // from the row that gets the key: Down on row 7 (Activity) gives row 8 (About), and Down on
    // row 8 stays there.
    QCoreApplication::sendEvent(rows[7], &down);
    EXPECT_EQ(settings.page(), SettingsPage::about);
    QCoreApplication::sendEvent(rows[8], &down);
    EXPECT_EQ(settings.page(), SettingsPage::about);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // Up from row 8 gives row 7, the Activity row, whose page is assistantUsage.
    QCoreApplication::sendEvent(rows[8], &up);
    EXPECT_EQ(settings.page(), SettingsPage::assistantUsage);

    // Usage limits belongs under Activity, so its back button carries that name and must lead to
    // the same page as the Activity row.
    settings.selectPage(SettingsPage::assistantLimits);
    QPushButton* back = nullptr;
    for (QPushButton* button : settings.pageContent(SettingsPage::assistantLimits)->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Back to Activity"))
            back = button;
    }
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(settings.page(), SettingsPage::assistantUsage);
}

TEST_F(SettingsViewTest, ChoosingCalendarsRereadsOnlyTheGoogleSource)
{
    for (const QString& source : {CalendarSourceName::google, CalendarSourceName::desktop}) {
        Settings stored;
        stored.calendarSource = source;
        view(SettingsPage::calendars, stored);
        // Runs out what starting the model and the window scheduled, so `before` counts only the
        // jobs that stay pending.
        m_scheduler->advance(1);
        const int before = m_scheduler->pendingCount();
        m_model->modifySettings([](Settings& s) { s.setCalendarEnabled(true, QStringLiteral("work"), CalendarRole::meeting); });
        // The save is debounced a quarter second; the re-read waits 0.35 s.
        m_scheduler->advance(0.3);
        // At 0.3 s the save, due at 0.25 s, has run, while a re-read due at 0.35 s still waits.
        // The count is therefore one higher for the Google source and unchanged for the desktop
        // source.
        EXPECT_EQ(m_scheduler->pendingCount() - before, source == CalendarSourceName::google ? 1 : 0) << source.toStdString();
        // Another setting is no change of calendars.
        m_model->modifySettings([](Settings& s) { s.width += 10; });
        // One second is past both delays, so the re-read and the saves are done and `settled` is a
        // fresh base for the width change alone.
        m_scheduler->advance(1);
        const int settled = m_scheduler->pendingCount();
        m_model->modifySettings([](Settings& s) { s.width += 10; });
        m_scheduler->advance(0.3);
        // The save of the new width has run by 0.3 s, so an extra pending job could only be a
        // re-read that the width set off.
        EXPECT_EQ(m_scheduler->pendingCount(), settled);
        // The window is dropped before the next round's view() makes another model, so it does not
        // outlive the one it was built from.
        m_view.reset();
    }
}

TEST_F(SettingsViewTest, TabReachesEveryControlOfEveryPageAndTheSidebarOnce)
{
    SettingsView& settings = viewWithEveryPage();
    settings.resize(740, 650);
    settings.show();
    // QApplication::focusWidget() gives null without an active window, and the Tab loop below
    // would end at its first step.
    QApplication::setActiveWindow(&settings);
    for (const SettingsPage page : {SettingsPage::app, SettingsPage::calendars, SettingsPage::widget,
             SettingsPage::widgetAppearance, SettingsPage::about, SettingsPage::assistant, SettingsPage::meetingPrep,
             SettingsPage::automation, SettingsPage::assistantAdvanced}) {
        settings.selectPage(page);
        settle();
        QSet<QWidget*> reached;
        // Each page's walk starts on the highlighted row, so the sidebar's own stop is counted
        // along with the page's controls.
        for (SettingsSidebarRow* row : settings.sidebar().rows()) {
            if (row->highlighted())
                row->setFocus(Qt::TabFocusReason);
        }
        // Tab runs in a circle and the set ignores repeats, so the loop need not notice when it is
        // back at the start. The 300 steps only have to exceed the number of stops on the longest
        // page.
        for (int i = 0; i < 300; ++i) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused)
                break;
            reached.insert(focused);
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(focused, &tab);
        }
        int rowsReached = 0;
        for (SettingsSidebarRow* row : settings.sidebar().rows())
            rowsReached += reached.contains(row) ? 1 : 0;
        // No row reached would shut keyboard users out of the sidebar, and several would make them
        // tab through the pages one by one. The arrow keys move between rows instead.
        EXPECT_EQ(rowsReached, 1) << "the sidebar is one Tab stop on " << SettingsPages::title(page).toStdString();
        for (QWidget* control : settings.pageContent(page)->findChildren<QWidget*>()) {
            const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
                || qobject_cast<QAbstractSlider*>(control) || qobject_cast<QAbstractSpinBox*>(control)
                || qobject_cast<QLineEdit*>(control);
            // A control with a focus proxy passes its focus on to another widget, so it would
            // never turn up in `reached` itself.
            if (!isControl || !control->isEnabled() || !control->isVisibleTo(&settings) || control->focusProxy())
                continue;
            // A line edit inside a spin box is reached through its box.
            if (qobject_cast<QLineEdit*>(control) && qobject_cast<QAbstractSpinBox*>(control->parentWidget()))
                continue;
            EXPECT_TRUE(reached.contains(control))
                << SettingsPages::title(page).toStdString() << ": Tab never reaches "
                << control->metaObject()->className() << " " << control->accessibleName().toStdString();
        }
    }
}

} // namespace tarnwick::testing

namespace tarnwick::testing {

// Scrolling a page over a spin box, picker or slider the user never chose
// scrolls the page and changes nothing: "CLI timeout" once went from 180 to
// 20 s that way and was saved. With the focus, the wheel is the control's.
TEST_F(SettingsViewTest, OnTheXServerTheWheelChangesOnlyAFocusedControlAndOtherwiseScrollsThePage)
{
    // Started elsewhere, the test hands its own full name over to be run on the private server.
    // The string must stay equal to the suite and test name above.
    if (!onPrivateXServer())
        return runOnPrivateXServer("SettingsViewTest.OnTheXServerTheWheelChangesOnlyAFocusedControlAndOtherwiseScrollsThePage");
    SettingsView& settings = viewWithEveryPage();
    // Short enough that every page scrolls.
    settings.setGeometry(100, 100, 740, 300);
    settings.show();
    // The real pointer can hit the window only once the X server shows it, so the test waits for
    // that.
    ASSERT_TRUE(processEventsUntil([&] { return settings.windowHandle() && settings.windowHandle()->isExposed(); }));

    int controls = 0;
    for (const SettingsPage page : {SettingsPage::app, SettingsPage::calendars, SettingsPage::widget,
             SettingsPage::widgetAppearance, SettingsPage::assistant, SettingsPage::meetingPrep, SettingsPage::automation,
             SettingsPage::assistantAdvanced, SettingsPage::assistantLimits}) {
        settings.selectPage(page);
        settle();
        for (QWidget* control : settings.pageContent(page)->findChildren<QWidget*>()) {
            if (!WheelFocusGuard::takesWheel(*control) || !control->isEnabled() || !control->isVisibleTo(&settings))
                continue;
            const std::string shown = SettingsPages::title(page).toStdString() + ": " + control->metaObject()->className()
                + " " + control->accessibleName().toStdString();
            ++controls;
            QScrollArea* area = scrollAreaAround(*control);
            ASSERT_NE(area, nullptr) << shown;
            QScrollBar& bar = *area->verticalScrollBar();
            // The page must have room to scroll, or the check that the wheel moved it could not
            // hold.
            ASSERT_GT(bar.maximum(), 0) << shown;
            // Brings the control into view, because the pointer is aimed at its middle. This may
            // move the bar, so `scrolled` is read only afterwards.
            area->ensureWidgetVisible(control, 0, 0);
            processEventsUntil([] { return false; }, 30);
            const int scrolled = bar.value();
            const QVariant before = valueOf(*control);
            // Turns down while there is room below and up at the very end. With a maximum of 200,
            // a bar at 150 is turned down and one at 200 is turned up, so a notch can move the
            // page either way.
            turnWheelOver(*control, scrolled < bar.maximum());
            EXPECT_EQ(valueOf(*control), before) << shown;
            // If the wheel gave the control focus, the next notch would be free to change its
            // value.
            EXPECT_FALSE(control->hasFocus()) << shown;
            EXPECT_NE(bar.value(), scrolled) << "the page scrolls: " << shown;
        }
    }
    // Without this count the loops would also pass if the filter matched no control at all.
    EXPECT_GE(controls, 6);

    // The other half of the rule: the same kind of control, now focused, must take the wheel.
    settings.selectPage(SettingsPage::assistantAdvanced);
    settle();
    QAbstractSpinBox* timeout = nullptr;
    for (auto* spin : settings.pageContent(SettingsPage::assistantAdvanced)->findChildren<QAbstractSpinBox*>()) {
        if (spin->accessibleName() == "CLI timeout")
            timeout = spin;
    }
    ASSERT_NE(timeout, nullptr);
    scrollAreaAround(*timeout)->ensureWidgetVisible(timeout, 0, 0);
    // hasFocus() is true only in the active window, so activation is waited for before the focus
    // is set.
    settings.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return settings.isActiveWindow(); }));
    timeout->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(timeout->hasFocus());
    const QString before = timeout->text();
    // The notch goes down, so the box must start above its minimum for the text to change.
    turnWheelOver(*timeout, true);
    EXPECT_NE(timeout->text(), before);
}

} // namespace tarnwick::testing
