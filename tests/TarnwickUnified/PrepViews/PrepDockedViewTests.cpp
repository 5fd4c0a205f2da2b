/*
 * Puts the docked form of the preparation panel, a rail that turns into a slim bar on hover,
 * through six rail statuses and checks its names, sizes, pixels, input handling and the brief
 * emphasis of a newly ready preparation. PrepDockedStatuses brings a status about by setting the
 * parts of the model's state that decide it, and the view takes it up at the next refresh().
 * PrepDockedRig holds model, statuses and view together and records the hover callbacks. Timed
 * behaviour is watched in real time by polling with prepDockedWaitUntil().
 */
#include "PrepViews/PrepDockedView.h"

#include "AppModel/AppModel.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/AgentFeatureState.h"
#include "PrepViews/PrepRailButton.h"
#include "PrepViews/PrepSlimBar.h"
#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"
#include "TimelineGeometry/PrepPanelGeometry.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Ten minutes and one minute before the fixture's start: two generation dates, the second nine
// minutes newer, which is what makes a preparation count as new in the emphasis test.
const Instant prepDockedFirstDate = TimelineModel::start - 600;
const Instant prepDockedLaterDate = TimelineModel::start - 60;

// The panel's meeting "Design review" in each rail status, set through the model.
struct PrepDockedStatuses {
    PrepPanelModel& fixture;

    AppModel& model() const { return *fixture.model; }
    // Clears the busy flag, failure and pin an earlier status left behind but not the saved
    // preparation, so a caller that needs it gone clears it afterwards. This is what lets one rig
    // go through the statuses in turn.
    void reset() const
    {
        model().preparationState().setPrepBusy(false);
        model().assistantState().setAgentFailure(std::nullopt);
        model().preparationState().setPinnedPrepIdentity(std::nullopt);
        model().preparationState().setPrepEvent(fixture.eligible(QStringLiteral("review")));
    }
    void ready(Instant date) const
    {
        // prepare() supplies a preparation, reset() then clears the rest, and the date is written
        // last through a copy, since the emphasis depends on generatedAt. The dereference needs
        // prepare() to have left a preparation.
        fixture.prepare(QStringLiteral("review"));
        reset();
        MeetingPrep prep = *model().preparationState().prep();
        prep.generatedAt = date;
        model().preparationState().setPrep(prep);
    }
    void stale(Instant date) const
    {
        ready(date);
        // The meeting as prepared no longer matches the calendar's.
        Event renamed = fixture.eligible(QStringLiteral("review"));
        renamed.title = QStringLiteral("Design review (moved)");
        model().preparationState().setPrepEvent(renamed);
    }
    // The failure sits beside a saved preparation, which gives refreshFailed; the same failure
    // with none saved, as in failed(), gives failed.
    void refreshFailed(Instant date) const
    {
        ready(date);
        model().assistantState().setAgentFailure(AgentPrepFailure::quiet);
    }
    // The preparation from ready() stays in place, dated prepDockedFirstDate, so this also shows
    // that busy outranks a saved preparation.
    void generating() const
    {
        ready(prepDockedFirstDate);
        model().preparationState().setPrepBusy(true);
    }
    void failed() const
    {
        reset();
        model().preparationState().setPrep(std::nullopt);
        model().assistantState().setAgentFailure(AgentPrepFailure::quiet);
    }
    // The panel was docked on a meeting that has since left the calendar.
    void notGenerated() const
    {
        // reset() also removes the pin, so the pin has to be set after it. The event is still
        // review, yet the view reports the pinned meeting, for which there is no match.
        reset();
        model().preparationState().setPrep(std::nullopt);
        model().preparationState().setPinnedPrepIdentity(
            MeetingPresentationIdentity{.scopeID = QStringLiteral("gone"), .occurrenceID = QStringLiteral("gone")});
    }
};

// The docked form the way the window shows it, with a blue accent.
struct PrepDockedRig {
    PrepPanelModel fixture;
    PrepDockedStatuses statuses{fixture};
    std::vector<bool> hovers;
    // Declared last, as its callback writes to hovers and it refers to the fixture's state: it is
    // built after them and destroyed before them.
    PrepDockedView view{fixture.model->preparationLifecycle(), fixture.model->preparationState(), [this](bool entered) { hovers.push_back(entered); }};

    PrepDockedRig()
    {
        QPalette palette = view.palette();
        // The generating rail is drawn in the palette's highlight colour, so this pure blue is
        // what the status table expects for it.
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        view.setPalette(palette);
        fixture.model->preparationState().setPresentationDocked(true);
    }
    void show()
    {
        view.resize(PrepPanelGeometry::rail.width, PrepPanelGeometry::rail.height);
        view.show();
    }
    AppModel& model() { return *fixture.model; }
    QString time() { return model().preparationLifecycle().panelTimeLabel(); }
};

// Polls until the condition holds or the time runs out. The condition is looked at before the
// deadline, so one already true succeeds with any timeout, and one that never comes true makes
// this a pause with the event loop running.
bool prepDockedWaitUntil(const std::function<bool()>& reached, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!reached()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QColor prepDockedRailCentre(PrepDockedView& view)
{
    // The line is 4 wide and 26 high in the middle of the rail's 8 × 32 frame, so the centre pixel
    // shows the status colour undisturbed by edges.
    const QImage image = renderOver(view.rail(), Qt::black);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool prepDockedNear(const QColor& a, const QColor& b)
{
    // Three steps per channel leave room for rounding when colours are blended.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// Records the presses that reach it.
class PrepDockedPressRecorder final : public QWidget {
public:
    int presses = 0;

protected:
    // Qt offers a mouse press to the parent when the child ignores it, so a count here proves that
    // the button let the press through. Accepting it ends the journey.
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

} // namespace

TEST(PrepDockedView, TheRailIsColouredAndNamedByTheMeetingsStatus)
{
    PrepDockedRig rig;
    rig.show();
    QTemporaryDir folder;
    struct Case {
        const char* name;
        std::function<void(const PrepDockedStatuses&)> arrange;
        PrepRailStatus::Kind kind;
        const char* text;
        QColor centre; // over black
    } const cases[] = {
        {"ready", [](auto& s) { s.ready(prepDockedFirstDate); }, PrepRailStatus::Kind::ready, "Prep ready", QColor(48, 209, 88)},
        {"stale", [](auto& s) { s.stale(prepDockedFirstDate); }, PrepRailStatus::Kind::stale, "Prep needs refresh",
            QColor(255, 159, 10)},
        {"refresh-failed", [](auto& s) { s.refreshFailed(prepDockedFirstDate); }, PrepRailStatus::Kind::refreshFailed,
            "Saved \u00b7 Update failed", QColor(255, 159, 10)},
        {"not-generated", [](auto& s) { s.notGenerated(); }, PrepRailStatus::Kind::notGenerated, "Not prepared",
            QColor(122, 122, 122)},
        {"generating", [](auto& s) { s.generating(); }, PrepRailStatus::Kind::generating, "Preparing\u2026",
            QColor(0, 0, 255)},
        {"failed", [](auto& s) { s.failed(); }, PrepRailStatus::Kind::failed, "Couldn\u2019t prepare", QColor(255, 159, 10)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // One rig serves the whole table, so a status must not depend on the row before; the
        // reset() inside each arrangement sees to that.
        test.arrange(rig.statuses);
        ASSERT_EQ(rig.model().preparationLifecycle().railStatus().kind(), test.kind) << rig.model().preparationLifecycle().railStatus().text().toStdString();
        rig.view.refresh();
        const QString text = QString::fromUtf8(test.text);
        EXPECT_EQ(rig.view.rail().toolTip(), text);
        EXPECT_EQ(rig.view.rail().accessibleDescription(), rig.time() + QStringLiteral(" \u00b7 ") + text);
        const QImage image = renderOver(rig.view.rail(), Qt::black);
        ASSERT_TRUE(saveRender(image, folder.path(), QStringLiteral("prep-rail-%1.png").arg(QLatin1String(test.name))));
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_TRUE(prepDockedNear(centre, test.centre)) << qPrintable(centre.name());
        // Centred, a 4-point line leaves 2 free points on each side and a 26-point one leaves 3
        // above and below, so column 0 and row 1 keep the black backdrop.
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), QColor(Qt::black)) << "4 wide inside the 8-point frame";
        EXPECT_EQ(image.pixelColor(image.width() / 2, 1), QColor(Qt::black)) << "26 high inside the 32-point frame";
    }
}

TEST(PrepDockedView, TheRailAndTheSlimBarAreNamedForTheMeetingTheyOpen)
{
    PrepDockedRig rig;
    rig.statuses.ready(prepDockedFirstDate);
    rig.view.refresh();
    const QString time = rig.time();
    ASSERT_FALSE(time.isEmpty());
    EXPECT_EQ(rig.view.rail().accessibleName(), QStringLiteral("Open meeting preparation for Design review"));
    // The rig isn't shown in this test; isVisibleTo() tells whether the child would be visible if
    // the view were.
    EXPECT_TRUE(rig.view.rail().isVisibleTo(&rig.view));
    EXPECT_FALSE(rig.view.slimBar().isVisibleTo(&rig.view));

    rig.model().preparationState().setPresentationHovered(true);
    rig.view.refresh();
    const PrepSlimBar& bar = rig.view.slimBar();
    EXPECT_TRUE(bar.isVisibleTo(&rig.view));
    EXPECT_FALSE(rig.view.rail().isVisibleTo(&rig.view));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("Open meeting preparation for Design review"));
    EXPECT_EQ(bar.accessibleDescription(), time + QStringLiteral(" \u00b7 Prep ready"));
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Design review \u00b7 ") + time + QStringLiteral(" \u00b7 Prep ready"));
    EXPECT_EQ(bar.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(rig.view.rail().focusPolicy(), Qt::StrongFocus);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<PrepSlimBar*>(&bar));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->childCount(), 0) << "the expand glyph is no control of its own";

    // Without a meeting.
    rig.statuses.notGenerated();
    rig.view.refresh();
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("Open meeting preparation for Meeting unavailable"));
    rig.model().preparationState().setPresentationHovered(false);
    rig.view.refresh();
    EXPECT_EQ(rig.view.rail().accessibleName(), QStringLiteral("Open meeting preparation for meeting"));
    EXPECT_EQ(rig.view.rail().accessibleDescription(), QStringLiteral(" \u00b7 Not prepared"));
}

TEST(PrepDockedView, ARefreshFailureReadsSavedUpdateFailedOnTheSlimBarAndItsTooltip)
{
    PrepDockedRig rig;
    rig.statuses.refreshFailed(prepDockedFirstDate);
    rig.model().preparationState().setPresentationHovered(true);
    rig.view.refresh();
    const QString time = rig.time();
    EXPECT_EQ(rig.view.slimBar().detail(), time + QStringLiteral(" \u00b7 Saved \u00b7 Update failed"));
    EXPECT_EQ(rig.view.slimBar().toolTip(),
        QStringLiteral("Design review \u00b7 ") + time + QStringLiteral(" \u00b7 Saved \u00b7 Update failed"));
    // Over the title alone, its whole text.
    PrepSlimBar& bar = rig.view.slimBar();
    rig.view.resize(bar.size());
    rig.view.show();
    const QPoint title = bar.titleLine().center().toPoint();
    // The bar answers a help event by position: toolTip() holds the full line, but over the title
    // the shown text is the title alone.
    QHelpEvent help(QEvent::ToolTip, title, bar.mapToGlobal(title));
    QCoreApplication::sendEvent(&bar, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Design review"));
    // The tooltip is shared by the whole application, so it is taken down before other tests run.
    QToolTip::hideText();
}

TEST(PrepSlimBar, ItsWidthFollowsTheLongerLineUpToTheMaximum)
{
    using PrepPanelGeometry::railBarSize;
    // The width is the longer line rounded up, plus 88 for the rest of the card, and stops at the
    // maximum of 247. So 120 gives 208, 100.2 gives 101 + 88 = 189 whichever line it is, and 400
    // is cut to 247.
    struct Case {
        double title;
        double detail;
        double width;
    } const cases[] = {
        {120, 90, 208},
        {100.2, 60, 189},
        {60, 100.2, 189},
        {400, 90, 247},
    };
    for (const Case& test : cases) {
        const Size size = railBarSize(test.title, test.detail, PrepSlimBar::maximumWidth);
        EXPECT_EQ(size.width, test.width) << test.title << " / " << test.detail;
        EXPECT_EQ(size.height, 52);
    }

    PrepSlimBar bar;
    const QString longTitle = QStringLiteral("Quarterly planning review with the regional finance and operations leads");
    bar.setContent(longTitle, QStringLiteral("09:30"), PrepRailStatus::generating());
    EXPECT_EQ(bar.size(), QSize(247, 52));
    // setContent() resizes the bar itself, and the static size() has to reach the same answer from
    // the content alone.
    EXPECT_EQ(bar.size(), PrepSlimBar::size(longTitle, QStringLiteral("09:30"), PrepRailStatus::generating()));
    EXPECT_EQ(bar.textColumn().width(), 159);
    // The glyph ends 12 in from the right edge. glyphRect() is a QRectF, whose right() is x +
    // width with no 1 taken off.
    EXPECT_EQ(bar.glyphRect().right(), 247 - 12);

    const QString shortTitle = QStringLiteral("Standup");
    bar.setContent(shortTitle, QStringLiteral("09:30"), PrepRailStatus::ready(prepDockedFirstDate));
    const QSize expected = PrepSlimBar::size(shortTitle, QStringLiteral("09:30"), PrepRailStatus::ready(prepDockedFirstDate));
    EXPECT_LT(expected.width(), 247);
    EXPECT_EQ(bar.size(), expected);
    EXPECT_EQ(bar.textColumn().width(), expected.width() - 88);
}

TEST(PrepSlimBar, RendersTheCardWithItsTileTextsAndGlyph)
{
    PrepDockedRig rig;
    rig.statuses.ready(prepDockedFirstDate);
    rig.model().preparationState().setPresentationHovered(true);
    rig.view.refresh();
    PrepSlimBar& bar = rig.view.slimBar();
    ASSERT_EQ(bar.size(), PrepSlimBar::size(QStringLiteral("Design review"), rig.time(), rig.model().preparationLifecycle().railStatus()))
        << "the size the window is given";
    // Magenta shows through wherever the card paints nothing: the corner keeps it, while near the
    // middle of the top edge a red below 90 means the dark card has covered it.
    const QImage image = renderOver(bar, QColor(255, 0, 255));
    QTemporaryDir folder;
    ASSERT_TRUE(saveRender(image, folder.path(), QStringLiteral("prep-slim-bar.png")));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 255)) << "rounded corners";
    const QColor middle = image.pixelColor(image.width() / 2, 2);
    EXPECT_LT(middle.red(), 90) << "the dark backdrop " << qPrintable(middle.name());
    // The counts are low thresholds inside the areas the bar reports, enough to tell drawn from
    // missing without depending on the font's exact pixels.
    const auto lightText = [](const QColor& c) { return c.lightness() > 150; };
    EXPECT_GT(countPixels(image, bar.textColumn().toRect(), lightText), 20) << "the title";
    EXPECT_GT(countPixels(image, bar.iconTile().toRect(), [](const QColor& c) { return c.blue() > 150 && c.red() > 120; }), 5)
        << "the lilac document symbol";
    EXPECT_GT(countPixels(image, bar.glyphRect().toRect(), [](const QColor& c) { return c.lightness() > 120; }), 5)
        << "the expand glyph";
}

TEST(PrepSlimBar, TheGlyphLightsUpUnderThePointerAndGrowsOnlyWithMotion)
{
    PrepSlimBar bar;
    bar.setContent(QStringLiteral("Design review"), QStringLiteral("09:30"), PrepRailStatus::ready(prepDockedFirstDate));
    const auto moveTo = [&](QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, bar.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &move);
    };
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        bar.setReduceMotion(reduce);
        moveTo(bar.glyphRect().center());
        EXPECT_TRUE(bar.expandHovered());
        EXPECT_EQ(bar.glyphColor(), QColor(Qt::white));
        // The colour changes in both modes; just the growth counts as motion and is left out.
        EXPECT_EQ(bar.glyphScale(), reduce ? 1.0 : 1.2);
        moveTo(bar.textColumn().center());
        EXPECT_FALSE(bar.expandHovered());
        EXPECT_EQ(bar.glyphColor(), QColor(0xB4BAC6));
        EXPECT_EQ(bar.glyphScale(), 1.0);
    }
}

TEST(PrepDockedView, HoverGoesToTheWindowsCallbackElseToTheModel)
{
    PrepDockedRig rig;
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&rig.view, &enter);
    EXPECT_EQ(rig.hovers, std::vector<bool>{true});
    EXPECT_FALSE(rig.model().preparationState().presentation().hovered()) << "the window decides";
    QCoreApplication::sendEvent(&rig.view, &leave);
    EXPECT_EQ(rig.hovers, (std::vector<bool>{true, false}));

    // Built without a callback, this view writes the hover into the model itself. It shares the
    // state with rig.view but not its callback, so hovers stays at two.
    PrepDockedView alone(rig.model().preparationLifecycle(), rig.model().preparationState());
    QCoreApplication::sendEvent(&alone, &enter);
    EXPECT_TRUE(rig.model().preparationState().presentation().hovered());
    QCoreApplication::sendEvent(&alone, &leave);
    EXPECT_FALSE(rig.model().preparationState().presentation().hovered());
    EXPECT_EQ(rig.hovers.size(), 2u);
}

TEST(PrepDockedView, TheKeyboardRestoresThePanelAndPressesGoToTheWindow)
{
    PrepDockedRig rig;
    rig.statuses.ready(prepDockedFirstDate);
    std::vector<bool> docks;
    // The hook is called with the dock state wanted, so false stands for restoring the panel.
    rig.model().windowHooks().animatePrepDock = [&](bool docked) { docks.push_back(docked); };
    // Declared after the rig and so destroyed before it, the window would delete rig.view, a
    // member, as its child; the last line of the test takes the view out in time.
    PrepDockedPressRecorder window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    rig.view.setParent(&window);
    layout->addWidget(&rig.view);
    window.resize(260, 60);
    window.show();

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        // Press and release are both sent, so a button acting on both would be caught by the
        // count: three keys, three restores.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&rig.view.rail(), &press);
        QCoreApplication::sendEvent(&rig.view.rail(), &release);
        EXPECT_TRUE(press.isAccepted()) << key;
    }
    EXPECT_EQ(docks, (std::vector<bool>{false, false, false})) << "one restore per key";
    rig.view.slimBar().click();
    EXPECT_EQ(docks.size(), 4u) << "the accessibility press";

    for (QWidget* button : {static_cast<QWidget*>(&rig.view.rail()), static_cast<QWidget*>(&rig.view.slimBar())}) {
        button->show();
        const int before = window.presses;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), button->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &press);
        EXPECT_EQ(window.presses, before + 1) << qPrintable(button->objectName());
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), button->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
    }
    EXPECT_EQ(docks.size(), 4u) << "the window restores on a click, not the buttons";
    rig.view.setParent(nullptr);
}

TEST(PrepDockedView, OnlyANewlyReadyPreparationIsEmphasisedForHalfASecond)
{
    using Arrange = std::function<void(const PrepDockedStatuses&)>;
    // generating keeps the preparation dated prepDockedFirstDate, so going on to newerReady is a
    // change of status and of date.
    const Arrange generating = [](auto& s) { s.generating(); };
    const Arrange newerReady = [](auto& s) { s.ready(prepDockedLaterDate); };
    struct Case {
        const char* name;
        Arrange before; // when the view first appears; none: `after` is the first status
        Arrange after;  // what the next refresh sees
        bool reduceMotion;
        bool hiddenBetween; // the panel expanded meanwhile
        bool emphasised;
    } const cases[] = {
        {"first appearance, ready", nullptr, newerReady, false, false, false},
        {"generating to ready", generating, newerReady, false, false, true},
        {"stale to ready on the same date", [](auto& s) { s.stale(prepDockedFirstDate); },
            [](auto& s) { s.ready(prepDockedFirstDate); }, false, false, false},
        {"ready to a newer ready", [](auto& s) { s.ready(prepDockedFirstDate); }, newerReady, false, false, true},
        {"generating to ready under reduce motion", generating, newerReady, true, false, false},
        {"ready while expanded, seen when docked again", generating, newerReady, false, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PrepDockedRig rig;
        rig.view.setReduceMotion(test.reduceMotion);
        (test.before ? test.before : test.after)(rig.statuses);
        // The first status is in place before the view appears, so there is nothing to compare it
        // with and even a ready one isn't emphasised.
        rig.view.refresh();
        rig.show();
        EXPECT_FALSE(rig.view.readyEmphasis()) << "nothing seen before";
        if (test.before) {
            // The ready status arrives while the view is hidden; the emphasis is put off until it
            // shows again.
            if (test.hiddenBetween)
                rig.view.hide();
            test.after(rig.statuses);
            rig.view.refresh();
            if (test.hiddenBetween) {
                EXPECT_FALSE(rig.view.readyEmphasis()) << "not while hidden";
                rig.view.show();
            }
        }
        EXPECT_EQ(rig.view.readyEmphasis(), test.emphasised);
        if (!test.emphasised) {
            QCoreApplication::processEvents();
            EXPECT_EQ(rig.view.railLineWidth(), 4);
            EXPECT_EQ(rig.view.brightness(), 0);
            continue;
        }
        // 450 ms stays under the half second of hold, so the widened line is seen before it starts
        // to go back.
        ASSERT_TRUE(prepDockedWaitUntil([&] { return rig.view.railLineWidth() == 6; }, 450)) << "eased in";
        EXPECT_TRUE(rig.view.readyEmphasis());
        EXPECT_DOUBLE_EQ(rig.view.brightness(), 0.14);
        EXPECT_DOUBLE_EQ(rig.view.rail().shownLineWidth(), 6);
        const QColor bright = prepDockedRailCentre(rig.view);
        // Brightness 0.14 adds 0.14 × 255 ≈ 36 to each channel, so the ready green (48, 209, 88)
        // becomes (84, 245, 124), still short of the 255 limit.
        EXPECT_TRUE(prepDockedNear(bright, QColor(48 + 36, 209 + 36, 88 + 36))) << qPrintable(bright.name());
        ASSERT_TRUE(prepDockedWaitUntil([&] { return !rig.view.readyEmphasis(); }, 1000)) << "held half a second";
        ASSERT_TRUE(prepDockedWaitUntil([&] { return rig.view.railLineWidth() == 4; }, 1000)) << "eased out";
        EXPECT_EQ(rig.view.brightness(), 0);
        EXPECT_TRUE(prepDockedNear(prepDockedRailCentre(rig.view), QColor(48, 209, 88)));
    }
}

TEST(PrepDockedView, AnEmphasisEndsAtOnceOnAnotherStatusOrReduceMotion)
{
    struct Case {
        const char* name;
        std::function<void(PrepDockedRig&)> interrupt;
    } const cases[] = {
        {"another status within the half second", [](PrepDockedRig& rig) { rig.statuses.generating(); rig.view.refresh(); }},
        {"reduce motion turned on", [](PrepDockedRig& rig) { rig.view.setReduceMotion(true); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PrepDockedRig rig;
        rig.statuses.generating();
        rig.view.refresh();
        rig.show();
        rig.statuses.ready(prepDockedLaterDate);
        rig.view.refresh();
        // The emphasis is at its full 6 before it is interrupted, so an end without easing can be
        // told from one that never began.
        ASSERT_TRUE(prepDockedWaitUntil([&] { return rig.view.railLineWidth() == 6; }, 450));
        test.interrupt(rig);
        EXPECT_FALSE(rig.view.readyEmphasis());
        // No events are run between the interruption and this check, so the width must be set
        // directly and not by an animation.
        EXPECT_EQ(rig.view.railLineWidth(), 4) << "without easing back";
        EXPECT_EQ(rig.view.brightness(), 0);
        // Nothing of the abandoned emphasis comes back.
        prepDockedWaitUntil([] { return false; }, 250);
        // The 250 ms of event processing before this give a leftover timer or animation time to
        // act.
        EXPECT_EQ(rig.view.railLineWidth(), 4);
        rig.view.setReduceMotion(false);
        // In the second case ready is still the current status, so switching motion back on must
        // not take it for new.
        EXPECT_FALSE(rig.view.readyEmphasis()) << "turning reduce motion off starts nothing";
    }
}
