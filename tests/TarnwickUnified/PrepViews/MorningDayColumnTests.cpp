/*
 * Drives a MorningDayColumn with synthetic mouse, key and accessibility events and checks the
 * outcome in the model's selection and prepared meeting, in the shared MorningSurfaceState, and in
 * the column's layout or rendered pixels. DayColumn builds the model, the state and the column in
 * that order and passes the first two into the third, so a test can change the state from outside
 * and watch the column follow. Events go through sendEvent, which returns after the handler has
 * run, so a click or hover can be checked at once.
 */
#include "PrepViews/MorningDayColumn.h"
#include "PrepViews/MeetingPrepView.h"
#include "AppModel/MorningShortcutModel.h"

#include "PrepViews/MorningSurfaceState.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// 2025-03-10 in UTC at 09:30, work hours 9 to 17, with the meeting "Design
// review" from 10:00 to 10:30 and, from a context calendar, "Healthy lunch"
// from 12:00 to 13:00. At 240 × 496 the axis is 480 points long, one a minute.
struct DayColumn {
    // Member order matters: column is built from the model and the state, and members are
    // destroyed in reverse, so both outlive it. Minutes count from 09:00, so 60 to 90 is 10:00 to
    // 10:30.
    TimelineModel timeline{{TimelineModel::meeting("review", "Design review", 60, 90), lunch()}};
    MorningSurfaceState state;
    MorningDayColumn column{MeetingPrepView::sources(*timeline.model), state};

    DayColumn()
    {
        timeline.source->result.calendars.push_back(CalendarInfo{.id = "life", .title = "Life"});
        Settings settings = model().settings();
        settings.roles["life"] = CalendarRole::context;
        settings.workStart = 9;
        settings.workEnd = 17;
        model().setSettings(settings);
        model().calendarConnection().refreshNow();
        model().setPresentationDate(TimelineModel::start + 30 * 60);
        state.setMetrics(MorningBriefLayoutMetrics(800));
        column.resize(240, 496);
        // A hidden widget is told of its size only when shown.
        column.refresh();
    }

    static Event lunch()
    {
        Event event = TimelineModel::meeting("lunch", "Healthy lunch", 180, 240);
        event.calendarID = "life";
        return event;
    }

    QPoint centreOf(const QString& id) const { return column.columnLayout().block(id)->rect.center().toPoint(); }
    AppModel& model() const { return *timeline.model; }
};

// The pointer moving over the column with no button held.
void hover(QWidget& widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

void click(QWidget& widget, QPoint at)
{
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // In Qt a release event no longer lists the released button among those held, so buttons()
        // is empty the second time round.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
}

// A key pressed where the keyboard focus is.
void press(int key)
{
    // Some widget must hold the focus. No release follows, so whatever a test expects of a key has
    // to happen on the press.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
}

void turns()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

} // namespace

TEST(MorningDayColumnView, ScreenReadersFindHoursBlocksAndTheFreeStretch)
{
    DayColumn day;
    QAccessibleInterface* column = QAccessible::queryAccessibleInterface(&day.column);
    ASSERT_TRUE(column);

    QStringList spoken;
    for (int i = 0; i < column->childCount(); ++i) {
        QAccessibleInterface* child = column->child(i);
        spoken << (child->role() == QAccessible::Button ? QStringLiteral("button ") : QStringLiteral("text "))
                + child->text(QAccessible::Name);
    }
    // Children come in groups: nine hour labels, 09:00 to 17:00, then the blocks, then the free
    // stretch. That stretch is 13:00 to 17:00, 240 minutes, against 90 between review's end at
    // 10:30 and lunch.
    EXPECT_EQ(spoken,
        QStringList({"text 09:00", "text 10:00", "text 11:00", "text 12:00", "text 13:00", "text 14:00", "text 15:00",
            "text 16:00", "text 17:00", "button Design review · 10:00–10:30", "button Healthy lunch · 12:00–13:00",
            "text Largest remaining unbooked block, 13:00–17:00"}));

    // Index 10 is the second block: the hours take 0 to 8 and review takes 9.
    QAccessibleInterface* lunch = column->child(10);
    EXPECT_TRUE(lunch->state().focusable);
    EXPECT_EQ(lunch->rect().size(), QSize(198 - 3, 60));
    ASSERT_TRUE(lunch->actionInterface());
    lunch->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    turns();
    EXPECT_EQ(day.model().selected(), QStringList{"lunch"});
}

TEST(MorningDayColumnView, PressPreparesAMeetingAndSelectsAContextEntry)
{
    DayColumn day;

    click(day.column, day.centreOf("lunch"));
    EXPECT_EQ(day.model().selected(), QStringList{"lunch"});
    EXPECT_FALSE(day.model().preparationState().prepEvent());

    // Lunch stays selected from the click before, so the checks below tell preparing apart from
    // selecting: review becomes the prep event and the selection doesn't move.
    click(day.column, day.centreOf("review"));
    ASSERT_TRUE(day.model().preparationState().prepEvent());
    EXPECT_EQ(day.model().preparationState().prepEvent()->id, "review");
    EXPECT_EQ(day.model().selected(), QStringList{"lunch"});

    // A click outside every block presses nothing.
    click(day.column, QPoint(100, 400));
    EXPECT_EQ(day.model().selected(), QStringList{"lunch"});
}

TEST(MorningDayColumnView, HoverHighlightsAndAnyLeaveClears)
{
    DayColumn day;

    hover(day.column, day.centreOf("review"));
    EXPECT_EQ(day.state.highlighted(), "review");

    // The row of another meeting reports its enter before the block's leave.
    day.state.setHighlighted(QStringLiteral("standup"));
    hover(day.column, QPoint(100, 400));
    // The move off review clears the highlight though it names standup by now; the column does not
    // mind whose it is. In the summary view a row's leave clears its own highlight and no other.
    EXPECT_EQ(day.state.highlighted(), std::nullopt);

    hover(day.column, day.centreOf("lunch"));
    EXPECT_EQ(day.state.highlighted(), "lunch");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&day.column, &leave);
    EXPECT_EQ(day.state.highlighted(), std::nullopt);
}

TEST(MorningDayColumnView, KeyboardFocusWalksTheBlocks)
{
    // Destroyed first, the column leaves the window's child list; in the other order the window
    // would delete a member of day.
    QWidget window; // outlives the column it holds
    DayColumn day;
    auto* layout = new QVBoxLayout(&window); // owned by the window
    auto* before = new QPushButton(QStringLiteral("Before"), &window); // owned by the window
    layout->addWidget(before);
    day.column.setParent(&window);
    day.column.setFixedSize(240, 496);
    layout->addWidget(&day.column);
    window.show();
    // Without an active window Qt reports no focus widget, and press() would have no receiver.
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);

    const MorningFocusTarget review{MorningFocusTarget::Kind::event, "review"};
    const MorningFocusTarget lunch{MorningFocusTarget::Kind::event, "lunch"};
    press(Qt::Key_Tab);
    EXPECT_TRUE(day.column.hasFocus());
    EXPECT_EQ(day.state.focused(), review);
    EXPECT_TRUE(day.state.isHighlighted("review"));
    press(Qt::Key_Down);
    EXPECT_EQ(day.state.focused(), lunch);
    press(Qt::Key_Up);
    EXPECT_EQ(day.state.focused(), review);
    press(Qt::Key_Tab);
    EXPECT_EQ(day.state.focused(), lunch);

    press(Qt::Key_Space);
    EXPECT_EQ(day.model().selected(), QStringList{"lunch"});

    // Past the last block the focus leaves the column, and the state with it.
    press(Qt::Key_Tab);
    EXPECT_FALSE(day.column.hasFocus());
    EXPECT_EQ(day.state.focused(), std::nullopt);
    // Coming back from behind lands on the last block.
    press(Qt::Key_Backtab);
    // Focus went round to the Before button, and the chain is circular, so Backtab there enters
    // the column from its end.
    EXPECT_EQ(day.state.focused(), lunch);
}

TEST(MorningDayColumnView, LettersFollowThePreparedMeetings)
{
    DayColumn day;
    MorningContentSnapshot snapshot;
    snapshot.targetDate = QStringLiteral("2025-03-10");
    snapshot.targetZone = QStringLiteral("UTC");
    snapshot.preparations = {{.id = "review", .cue = "Bring the numbers", .sourceIDs = {}}};
    day.state.setPrepared(MorningPreparedMeetings::of(
        snapshot, day.model().morningShortcut().briefEvents(), day.model().currentDate(), day.model().timeZone()));

    // No refresh() is called after setPrepared(), so the letter has to reach the layout through
    // the shared state. Review is the first prepared meeting and gets A; lunch has no preparation
    // and gets none.
    EXPECT_EQ(day.column.columnLayout().block("review")->letter, QChar('A'));
    EXPECT_EQ(day.column.columnLayout().block("lunch")->letter, std::nullopt);
}

TEST(MorningDayColumnView, RenderShowsTheNowLineAndTheDashedFreeStretch)
{
    DayColumn day;
    QImage image(day.column.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren without DrawWindowBackground leaves the black fill wherever the column paints
    // nothing, which the pixel checks below rely on.
    day.column.render(&image, {}, {}, QWidget::DrawChildren);

    // The now line: one whole row in the line colour at 09:30.
    std::vector<int> nowRows;
    for (int y = 0; y < image.height(); ++y) {
        bool whole = true;
        for (int x = 0; x < image.width() && whole; ++x)
            whole = image.pixel(x, y) == qRgb(0xFF, 0x62, 0x5B);
        if (whole)
            nowRows.push_back(y);
    }
    ASSERT_EQ(nowRows.size(), 1u);
    // 09:30 is 30 minutes and so 30 points below the 09:00 line; the tolerance admits row 36 or
    // 37.
    EXPECT_NEAR(nowRows.front(), 30 + 6.5, 0.5);

    // The free stretch from 13:00 to 17:00: its left edge, between two hour
    // hairlines, is drawn in dashes.
    const QRectF free = day.column.columnLayout().freeBlock()->rect;
    // Thirty rows are sampled, from 20 to 49 points below the top, about 13:20 to 13:50 and so
    // clear of the hairlines at 13:00 and 14:00. A solid edge would give 30 drawn and no gaps, a
    // missing one the reverse.
    int drawn = 0;
    int gaps = 0;
    for (int y = int(free.top()) + 20; y < int(free.top()) + 50; ++y) {
        const bool lit = qGray(image.pixel(41, y)) > 0 || qGray(image.pixel(42, y)) > 0;
        (lit ? drawn : gaps) += 1;
    }
    EXPECT_GT(drawn, 6);
    EXPECT_GT(gaps, 6);
}

