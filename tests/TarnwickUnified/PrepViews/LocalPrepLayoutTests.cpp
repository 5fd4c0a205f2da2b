/*
 * Checks the local preparation content, and the layout that frames it with a header and footer, by
 * reading the widgets back instead of looking inside them. Each test puts an AppModel into a state
 * through PrepPanelModel, builds the widget from MeetingPrepView::sources and compares titles,
 * flags, signals or pixels. A change made to the model after construction is followed by refresh()
 * before the widget is read again. Tests that depend on geometry, focus or painting also show the
 * layout and call prepPanelTurns() first. The helpers at the top turn the section column into a
 * list of strings and send mouse events through the window.
 */
#include "PrepViews/AgentBriefContent.h"
#include "PrepViews/MeetingPrepView.h"
#include "PrepViews/LocalPrepContent.h"
#include "PrepViews/LocalPrepLayout.h"
#include "PrepViews/PanelDragRegion.h"
#include "PrepViews/PrepSectionViews.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "BriefViews/BriefNoticeParts.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "MeetingDetailViews/HoverIconButton.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The one event id used throughout. The agent-run case passes it as the run's event id too, so
// that the run belongs to the prepared meeting.
const QString localPrepReview = QStringLiteral("review");

// The sections as a reader meets them: titles, "—" for a divider, "footer".
QStringList localPrepOutline(const LocalPrepContent& content)
{
    QStringList outline;
    // No sections gives an empty outline, which is what an empty list in the case table stands
    // for.
    const QWidget* sections = content.localSections();
    if (!sections)
        return outline;
    const QLayout* column = sections->layout();
    // Walks the layout and not the child list, because layout order is the order on screen. A
    // spacer has no widget: qobject_cast passes null through, and the last branch tests for it.
    // Widgets of other kinds are skipped, so an outline says nothing about them.
    for (int index = 0; index < column->count(); ++index) {
        const QWidget* item = column->itemAt(index)->widget();
        if (const auto* section = qobject_cast<const PrepSection*>(item))
            outline << section->title();
        else if (qobject_cast<const PrepDivider*>(item))
            outline << QStringLiteral("—");
        else if (item && item->objectName() == QStringLiteral("prepFooter"))
            outline << QStringLiteral("footer");
    }
    return outline;
}

// Returns the first section with this title, or null when there are no sections or none matches,
// so callers assert on the result before using it.
const PrepSection* localPrepSection(const LocalPrepContent& content, const QString& title)
{
    if (!content.localSections())
        return nullptr;
    for (const PrepSection* section : content.localSections()->findChildren<PrepSection*>())
        if (section->title() == title)
            return section;
    return nullptr;
}

// The prep event with its calendar notes; the copy differs from the
// calendar's, so the preparation also reads as changed.
void localPrepWithNotes(PrepPanelModel& fixture, const QString& detail)
{
    // Callers run this after prepare(), so that a preparation already exists when its event is
    // replaced by the altered copy.
    Event event = fixture.eligible(localPrepReview);
    event.detail = detail;
    fixture.model->preparationState().setPrepEvent(event);
}

// A mouse event routed by the window, as the pointer's would be.
void localPrepMouse(QWidget& window, QEvent::Type type, QPoint local, Qt::MouseButtons held)
{
    // The window must have been shown, since windowHandle() is null until the native window
    // exists. Sending to the handle lets Qt pick the child under the point, which a direct send to
    // one widget would bypass. The held buttons are those after the event: left on a press or
    // move, none on a release.
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(window.mapToGlobal(local)), Qt::LeftButton, held,
        Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &event);
}

// The eight entries expected when there are neither notes nor references. Dividers stand between
// sections only, so none comes before the footer.
const QStringList localPrepPlainOutline{"Quick summary", "—", "People", "—", "Suggested talking points", "—",
    "Suggested questions", "footer"};

} // namespace

TEST(LocalPrepContent, WhatIsShownFollowsThePreparationAtHand)
{
    // One row per model state, giving all the visible results together, so that a state which
    // changes one of them by accident fails on its own row.
    struct Case {
        const char* name;
        std::function<void(PrepPanelModel&)> arrange;
        QStringList outline; // empty: no local sections
        bool agent;
        // Enabled and shown are separate expectations: with an adaptive preparation the picker is
        // hidden yet still enabled, while a brief or an agent run leaves it shown but disabled.
        bool pickerEnabled;
        bool pickerShown;
        bool preparing;
    };
    const auto guide = PrepPanelModel::reference(QStringLiteral("Guide"), QStringLiteral("https://docs.example.com/guide"));
    const std::vector<Case> cases{
        {"nothing prepared", [](PrepPanelModel&) {}, {}, false, true, true, false},
        {"a local preparation without sources or notes", [](PrepPanelModel& f) { f.prepare(localPrepReview); },
            localPrepPlainOutline, false, true, true, false},
        {"notes and references",
            [&](PrepPanelModel& f) {
                f.prepare(localPrepReview, {guide});
                // Notes add a section between the talking points and the questions, and references
                // add one at the end. Each brings its own divider, so the outline grows from eight
                // entries to twelve.
                localPrepWithNotes(f, QStringLiteral("Bring the Q3 numbers."));
            },
            {"Quick summary", "—", "People", "—", "Suggested talking points", "—", "Calendar context", "—",
                "Suggested questions", "—", "Topic references", "footer"},
            false, true, true, false},
        {"notes that are only the conference invitation",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                // The detail is not empty here, yet no calendar section is expected, because a
                // bare meeting link tells the reader nothing to prepare.
                localPrepWithNotes(f, QStringLiteral("https://meet.example.com/abc-defg-hij"));
            },
            localPrepPlainOutline, false, true, true, false},
        {"an agent failure without a brief hides the local sections",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                // Unlike the brief and the run below, a failure leaves the picker enabled.
                f.model->assistantState().setAgentFailure(AgentPrepFailure::quota);
            },
            {}, true, true, true, false},
        {"an agent brief over a local preparation",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                f.model->assistantState().setAgentBrief(ValidatedBrief{});
            },
            {}, true, false, true, false},
        {"an agent run",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                f.model->assistantState().setAgentRunEventID(localPrepReview);
            },
            {}, true, false, true, true},
        {"a local run", [](PrepPanelModel& f) {
             f.prepare(localPrepReview);
             // A local run changes only the preparing row. The sections already there stay
             // readable and the picker stays usable, in contrast to the agent run above.
             f.model->preparationState().setPrepBusy(true);
         },
            localPrepPlainOutline, false, true, true, true},
        {"an adaptive preparation",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                f.model->adaptiveLifecycle().setAdaptiveArtifact(PrepArtifactV2{});
            },
            {}, false, true, false, false},
        {"an adaptive preparation switched off",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                // Switching the setting off brings back the picker but not the local sections, as
                // the artifact is still held by the model.
                f.model->adaptiveLifecycle().setAdaptiveArtifact(PrepArtifactV2{});
                Settings settings = f.model->settings();
                settings.adaptivePrepEnabled = false;
                f.model->setSettings(settings);
            },
            {}, false, true, true, false},
        {"only an adaptive draft", [](PrepPanelModel& f) {
             f.prepare(localPrepReview);
             // A draft without an artifact counts as no adaptive preparation, so the outcome
             // equals that of the plain local case.
             f.model->adaptiveLifecycle().setAdaptiveLocalDraft(PrepArtifactV2{});
         },
            localPrepPlainOutline, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row keeps one row's state from reaching the next.
        PrepPanelModel fixture;
        c.arrange(fixture);
        // Built after the arrangement, so the rows check what construction alone shows, with no
        // refresh() involved.
        LocalPrepContent content(MeetingPrepView::sources(*fixture.model));
        EXPECT_EQ(localPrepOutline(content), c.outline);
        // The agent content may be missing or present but hidden, and both count as not shown. The
        // checks use isHidden() because this widget is never put on screen, where isVisible()
        // would be false for everything.
        const bool agentShown = content.agentContent() && !content.agentContent()->isHidden();
        EXPECT_EQ(agentShown, c.agent);
        EXPECT_EQ(content.picker().isEnabled(), c.pickerEnabled);
        EXPECT_EQ(!content.picker().isHidden(), c.pickerShown);
        // Without this the rows around the picker would shift when an adaptive preparation hides
        // it.
        EXPECT_TRUE(content.picker().sizePolicy().retainSizeWhenHidden()) << "a hidden picker keeps its place";
        EXPECT_EQ(!content.preparingRow().isHidden(), c.preparing);
    }
}

TEST(LocalPrepContent, SectionsShowEveryItemTheStampAndNotices)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(localPrepReview);
    // Works on a copy and sets it back before the content is built, so the first build already has
    // the edited topics.
    MeetingPrep prep = *model.preparationState().prep();
    // Two identical topics show whether rows are made per item or per distinct text; the latter
    // would leave one row.
    prep.topics = {QStringLiteral("Open risks"), QStringLiteral("Open risks")};
    model.preparationState().setPrep(prep);
    LocalPrepContent content(MeetingPrepView::sources(model));

    const PrepSection* points = localPrepSection(content, QStringLiteral("Suggested talking points"));
    ASSERT_NE(points, nullptr);
    const auto rows = points->findChildren<PrepBulletRow*>();
    ASSERT_EQ(rows.size(), 2) << "equal points are both shown";
    EXPECT_EQ(rows[1]->label().text(), QStringLiteral("Open risks"));
    EXPECT_TRUE(rows[0]->label().textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(rows[0]->label().wordWrap());
    // TabFocus is one bit of the policy. The mask accepts a label that takes focus by click, which
    // selecting text needs, but refuses StrongFocus, which contains the Tab bit.
    EXPECT_FALSE(rows[0]->label().focusPolicy() & Qt::TabFocus) << "Tab is for the controls";

    const auto* footer = content.localSections()->findChild<QLabel*>(QStringLiteral("prepFooter"));
    ASSERT_NE(footer, nullptr);
    // The footer has two lines: the source with the time the preparation was generated, then the
    // fixed note. The time comes from the model's own formatter, so the test does not depend on a
    // clock format.
    EXPECT_EQ(footer->text(), QStringLiteral("Topic library · ") + model.timeText(prep.generatedAt, false) + u'\n'
            + LocalPrepContent::footerNote);
    EXPECT_TRUE(content.staleNotice().isHidden());
    EXPECT_TRUE(content.message().isHidden());

    // A message and a calendar change show without rebuilding the sections.
    const QWidget* built = content.localSections();
    model.preparationState().setPrepMessage(QStringLiteral("<b>Copied</b>"));
    content.refresh();
    EXPECT_EQ(content.localSections(), built);
    EXPECT_FALSE(content.message().isHidden());
    // The message contains tags on purpose. As plain text they appear literally; with automatic
    // detection QLabel would treat them as markup and show bold text.
    EXPECT_EQ(content.message().textFormat(), Qt::PlainText);
    // Only the event is replaced, with a new title, while the preparation stays as it was. That
    // difference is what brings up the stale notice.
    Event moved = fixture.eligible(localPrepReview);
    moved.title += QStringLiteral(" (moved)");
    model.preparationState().setPrepEvent(moved);
    content.refresh();
    EXPECT_FALSE(content.staleNotice().isHidden());
    EXPECT_EQ(content.staleNotice().accessibleName(), LocalPrepContent::staleText);
}

TEST(LocalPrepContent, MeetingTypeStoresTheChoiceAndFollowsTheModel)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(localPrepReview);
    // A copy taken before the choice, so that the comparison below can show the preparation itself
    // is untouched.
    const std::optional<MeetingPrep> before = model.preparationState().prep();
    LocalPrepContent content(MeetingPrepView::sources(model));
    QComboBox& picker = content.picker();
    const auto& templates = PrepLibrary::templates();
    // The test indexes the first two templates, so it has to stop here if there are fewer.
    ASSERT_GE(templates.size(), 2u);
    ASSERT_EQ(picker.count(), static_cast<int>(templates.size()));
    EXPECT_EQ(picker.itemText(1), templates[1].title);
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Meeting type"));

    // Setting the index emits the same change signal as a pick by the user, so it runs the path
    // that stores the choice.
    picker.setCurrentIndex(1);
    EXPECT_EQ(model.preparationState().prepTemplateID(), templates[1].id);
    EXPECT_EQ(model.preparationState().prep(), before) << "the next refresh uses the choice";

    // The opposite direction: the model goes from the second template back to the first, and
    // refresh() has to move the picker from index 1 to 0.
    model.preparationState().setPrepTemplateID(templates[0].id);
    content.refresh();
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(model.preparationState().prepTemplateID(), templates[0].id) << "showing the model's choice writes nothing back";
}

TEST(LocalPrepContent, ReferencesOpenOnlyThroughTheCheckedOpener)
{
    PrepPanelModel fixture;
    // One web address and one file address. Both get a button, so the difference can only show in
    // what happens on a click.
    fixture.prepare(localPrepReview,
        {PrepPanelModel::reference(QStringLiteral("Q&A notes"), QStringLiteral("https://docs.example.com/qa")),
            PrepPanelModel::reference(QStringLiteral("Local file"), QStringLiteral("file:///etc/passwd"))});
    LocalPrepContent content(MeetingPrepView::sources(*fixture.model));
    const QList<QAbstractButton*> references = content.referenceButtons();
    ASSERT_EQ(references.size(), 2);
    // Qt reads an ampersand in button text as a shortcut mark, so a title containing one checks
    // that the accessible name still has it.
    EXPECT_EQ(references[0]->accessibleName(), QStringLiteral("Q&A notes"));
    EXPECT_TRUE(references[0]->toolTip().contains(QStringLiteral("https://docs.example.com/qa")));
    EXPECT_TRUE(references[0]->focusPolicy() & Qt::TabFocus);
    for (QAbstractButton* reference : references)
        reference->click();
    // Both buttons were clicked, but only the https address reached the browser; the file address
    // was dropped without opening anything.
    EXPECT_EQ(fixture.browser->opened, QList<QUrl>{QUrl(QStringLiteral("https://docs.example.com/qa"))});
}

TEST(LocalPrepLayout, FooterTitlesAndStatesFollowTheModel)
{
    // The refresh title and the enabled states vary separately: a local run keeps the title and
    // still disables the button.
    struct Case {
        const char* name;
        std::function<void(PrepPanelModel&)> arrange;
        QString refreshTitle;
        bool save; // and Copy
        bool refresh;
    };
    const QString regenerate = LocalPrepLayout::regenerateLabel;
    const QString refresh = LocalPrepLayout::refreshLabel;
    const std::vector<Case> cases{
        {"nothing at all", [](PrepPanelModel&) {}, regenerate, false, false},
        {"a local preparation", [](PrepPanelModel& f) { f.prepare(localPrepReview); }, regenerate, true, true},
        {"a local preparation without a prep event",
            [](PrepPanelModel& f) {
                f.prepare(localPrepReview);
                // Without an event all three buttons are disabled, even though prepare() ran
                // before.
                f.model->preparationState().setPrepEvent(std::nullopt);
            },
            regenerate, false, false},
        {"a local run", [](PrepPanelModel& f) {
             f.prepare(localPrepReview);
             // While a run is under way a second one cannot be started, but the existing
             // preparation can still be saved and copied.
             f.model->preparationState().setPrepBusy(true);
         },
            regenerate, true, false},
        {"an adaptive draft only", [](PrepPanelModel& f) {
             f.prepare(localPrepReview);
             // A draft alone does not change the title; only the artifact in the last row does.
             f.model->adaptiveLifecycle().setAdaptiveLocalDraft(PrepArtifactV2{});
         },
            regenerate, true, true},
        {"an agent brief", [](PrepPanelModel& f) {
             // No prepare() here: the event and the brief suffice to enable all three buttons.
             f.model->preparationState().setPrepEvent(f.eligible(localPrepReview));
             f.model->assistantState().setAgentBrief(ValidatedBrief{});
         },
            refresh, true, true},
        {"an adaptive preparation", [](PrepPanelModel& f) {
             f.model->preparationState().setPrepEvent(f.eligible(localPrepReview));
             f.model->adaptiveLifecycle().setAdaptiveArtifact(PrepArtifactV2{});
         },
            refresh, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepPanelModel fixture;
        c.arrange(fixture);
        LocalPrepLayout layout(MeetingPrepView::sources(*fixture.model));
        EXPECT_EQ(layout.refreshButton().label(), c.refreshTitle);
        // The spoken name has to change along with the visible label, or a screen reader would
        // announce the wrong action.
        EXPECT_EQ(layout.refreshButton().accessibleName(), c.refreshTitle);
        EXPECT_EQ(layout.saveButton().isEnabled(), c.save);
        EXPECT_EQ(layout.copyButton().isEnabled(), c.save);
        EXPECT_EQ(layout.refreshButton().isEnabled(), c.refresh);
    }
}

TEST(LocalPrepLayout, HeaderNamesTheMeetingAndItsButtonsDockAndClose)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    LocalPrepLayout layout(MeetingPrepView::sources(model));
    // Built before there is an event, so the subtitle starts with the fallback text.
    EXPECT_EQ(layout.subtitle(), LocalPrepLayout::noMeeting);
    EXPECT_EQ(layout.dockButton().accessibleName(), QStringLiteral("Dock prep at bottom right"));
    EXPECT_EQ(layout.closeButton().accessibleName(), QStringLiteral("Close meeting prep"));

    Event long_ = fixture.eligible(localPrepReview);
    // The prefix has 14 characters and the repeated part 9, so the title comes to 14 + 30 * 9 =
    // 284 characters, far too long for a panel 420 wide.
    long_.title = QStringLiteral("Design review ") + QString(QStringLiteral("and more ")).repeated(30);
    model.preparationState().setPrepEvent(long_);
    layout.resize(420, 600);
    layout.show();
    layout.refresh();
    prepPanelTurns();
    // subtitle() gives the whole title while the label below holds the shortened text, so the full
    // name is not lost by eliding.
    EXPECT_EQ(layout.subtitle(), long_.title);
    const auto* shown = layout.header().findChild<QLabel*>(QStringLiteral("localPrepSubtitle"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026))) << "one line, elided";
    // A label's text normally sets its minimum width, which would push the window wider than it
    // was resized to.
    EXPECT_EQ(layout.width(), 420) << "a long title never widens the panel";

    model.preparationState().setPrepEvent(fixture.eligible(localPrepReview));
    layout.dockButton().click();
    EXPECT_TRUE(model.preparationState().presentation().docked());
    // Closing also clears the docked state that the click above set, so the panel does not come
    // back docked.
    layout.closeButton().click();
    EXPECT_FALSE(model.preparationState().presentation().docked());
}

TEST(LocalPrepLayout, HeaderDragsThePanelButNotFromItsButtons)
{
    PrepPanelModel fixture;
    fixture.prepare(localPrepReview);
    LocalPrepLayout layout(MeetingPrepView::sources(*fixture.model));
    layout.resize(420, 600);
    layout.show();
    prepPanelTurns();
    QStringList heard;
    PanelDragRegion& region = layout.dragRegion();
    // Makes one recorder per signal. The inner lambda outlives this call, so it copies the name
    // and refers only to the list, which lives as long as the test.
    const auto hear = [&](const char* what) {
        return [&heard, what](QPoint p) { heard << QStringLiteral("%1 %2,%3").arg(QLatin1String(what)).arg(p.x()).arg(p.y()); };
    };
    QObject::connect(&region, &PanelDragRegion::dragStarted, hear("started"));
    QObject::connect(&region, &PanelDragRegion::dragMoved, hear("moved"));
    QObject::connect(&region, &PanelDragRegion::dragFinished, hear("finished"));
    // The region spans the header's full height but leaves out 92 at the right end. In a header
    // 420 wide it is 328 wide.
    EXPECT_EQ(region.geometry(), QRect(0, 0, layout.header().width() - 92, layout.header().height()));

    // The signals carry global positions, so expected points are the local ones plus the window's
    // origin. With the origin at (100, 50), a press at (80, 28) is reported as 180,78.
    const QPoint origin = layout.mapToGlobal(QPoint(0, 0));
    const auto at = [&](const char* what, QPoint p) {
        return QStringLiteral("%1 %2,%3").arg(QLatin1String(what)).arg(origin.x() + p.x()).arg(origin.y() + p.y());
    };
    // Over "Meeting prep": the title lets the press through to the region.
    const QPoint title(80, 28);
    localPrepMouse(layout, QEvent::MouseButtonPress, title, Qt::LeftButton);
    localPrepMouse(layout, QEvent::MouseMove, title + QPoint(30, 12), Qt::LeftButton);
    localPrepMouse(layout, QEvent::MouseButtonRelease, title + QPoint(30, 12), Qt::NoButton);
    const QPoint moved = title + QPoint(30, 12);
    EXPECT_EQ(heard, (QStringList{at("started", title), at("moved", moved), at("finished", moved)}));

    heard.clear();
    localPrepMouse(layout, QEvent::MouseButtonPress, title, Qt::LeftButton);
    localPrepMouse(layout, QEvent::MouseButtonRelease, title, Qt::NoButton);
    EXPECT_EQ(heard, (QStringList{at("started", title), at("finished", title)})) << "a click still ends the drag";

    heard.clear();
    int docked = 0;
    QObject::connect(&layout.dockButton(), &QAbstractButton::clicked, [&] { ++docked; });
    for (const HoverIconButton* button : {&layout.dockButton(), &layout.closeButton()}) {
        // The events go to the window, so the button's centre has to be expressed in the layout's
        // coordinates.
        const QPoint centre = button->mapTo(&layout, button->rect().center());
        localPrepMouse(layout, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        // Pulls the pointer off the button before letting go. Qt keeps sending the moves to the
        // pressed button, so neither a click nor a drag may follow.
        localPrepMouse(layout, QEvent::MouseMove, centre + QPoint(-40, 5), Qt::LeftButton);
        localPrepMouse(layout, QEvent::MouseButtonRelease, centre + QPoint(-40, 5), Qt::NoButton);
    }
    const QPoint dock = layout.dockButton().mapTo(&layout, layout.dockButton().rect().center());
    // A plain press and release in place is the one click counted; the pulled-off press in the
    // loop added none, so the total is 1.
    localPrepMouse(layout, QEvent::MouseButtonPress, dock, Qt::LeftButton);
    localPrepMouse(layout, QEvent::MouseButtonRelease, dock, Qt::NoButton);
    EXPECT_EQ(docked, 1) << "the button itself took the presses";
    EXPECT_TRUE(heard.isEmpty()) << heard.join(u'\n').toStdString();
    EXPECT_FALSE(region.dragging());

    // Hidden mid-drag (the panel docked by the keyboard), the drag still ends.
    localPrepMouse(layout, QEvent::MouseButtonPress, title, Qt::LeftButton);
    // No release event is ever sent, so the region has to end the drag on being hidden. The list
    // was empty before the press, hence exactly two entries: started and finished.
    layout.hide();
    ASSERT_EQ(heard.size(), 2);
    EXPECT_TRUE(heard[1].startsWith(QStringLiteral("finished")));
    EXPECT_FALSE(region.dragging());
}

TEST(LocalPrepLayout, TabWalksHeaderPickerReferencesAndFooterInDrawnOrder)
{
    PrepPanelModel fixture;
    fixture.prepare(localPrepReview,
        {PrepPanelModel::reference(QStringLiteral("Guide"), QStringLiteral("https://docs.example.com/guide")),
            PrepPanelModel::reference(QStringLiteral("Notes"), QStringLiteral("https://docs.example.com/notes"))});
    LocalPrepLayout layout(MeetingPrepView::sources(*fixture.model));
    layout.resize(420, 700);
    layout.show();
    // The sections are built again after the footer exists.
    MeetingPrep changed = *fixture.model->preparationState().prep();
    changed.summary = QStringLiteral("Agree the budget.");
    fixture.model->preparationState().setPrep(changed);
    // Qt appends new widgets to the end of the window's focus chain. Rebuilt reference buttons
    // would therefore follow the footer's unless the layout sets the order again.
    layout.refresh();
    prepPanelTurns();

    // Fetched after the refresh, because the rebuild replaces the earlier buttons.
    const QList<QAbstractButton*> references = layout.content().referenceButtons();
    ASSERT_EQ(references.size(), 2);
    const QList<QWidget*> expected{&layout.dockButton(), &layout.closeButton(), &layout.content().picker(), references[0],
        references[1], &layout.saveButton(), &layout.refreshButton(), &layout.copyButton()};
    QList<QWidget*> tabbed;
    QWidget* next = &layout.dockButton();
    do {
        // Applies the conditions Tab itself uses, since the chain also holds labels, containers,
        // hidden widgets and disabled ones.
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(&layout) && next->isEnabled())
            tabbed << next;
        next = next->nextInFocusChain();
    } while (next != &layout.dockButton() && tabbed.size() < 20);
    EXPECT_EQ(tabbed, expected);
}

TEST(LocalPrepLayout, ScrollPositionSurvivesANewPreparation)
{
    PrepPanelModel fixture;
    fixture.prepare(localPrepReview);
    MeetingPrep prep = *fixture.model->preparationState().prep();
    for (int index = 0; index < 30; ++index)
        prep.questions << QStringLiteral("Question %1").arg(index);
    fixture.model->preparationState().setPrep(prep);
    LocalPrepLayout layout(MeetingPrepView::sources(*fixture.model));
    layout.resize(420, 400);
    layout.show();
    prepPanelTurns();
    QScrollBar* bar = layout.scrollArea().verticalScrollBar();
    // setValue() clamps to the maximum, so with a shorter range the position would never have been
    // 120 and the test would prove nothing.
    ASSERT_GT(bar->maximum(), 120);
    bar->setValue(120);

    // The copy still has its 30 questions, so the new content is as long as before and 120 remains
    // a valid position.
    prep.summary = QStringLiteral("Agree the budget.");
    fixture.model->preparationState().setPrep(prep);
    layout.refresh();
    // The scroll range is worked out again during layout. A position lost while the sections were
    // being replaced would show up after these turns.
    prepPanelTurns();
    EXPECT_EQ(bar->value(), 120);
}

TEST(LocalPrepLayout, RendersEverySectionOnTheDarkReader)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(localPrepReview,
        {PrepPanelModel::reference(QStringLiteral("Guide"), QStringLiteral("https://docs.example.com/guide"))});
    localPrepWithNotes(fixture, QStringLiteral("Bring the Q3 numbers."));
    MeetingPrep prep = *model.preparationState().prep();
    prep.topics << QStringLiteral("A longer talking point that has to wrap over more than one line of the panel");
    model.preparationState().setPrep(prep);
    model.preparationState().setPrepMessage(QStringLiteral("Prep saved"));
    LocalPrepLayout layout(MeetingPrepView::sources(model));
    layout.resize(420, 1100);
    layout.show();
    prepPanelTurns();
    ASSERT_EQ(localPrepOutline(layout.content()),
        (QStringList{"Quick summary", "—", "People", "—", "Suggested talking points", "—", "Calendar context", "—",
            "Suggested questions", "—", "Topic references", "footer"}));
    // A scroll maximum of 0 means no row lies outside the image, so the pixel counts cover the
    // whole content.
    ASSERT_EQ(layout.scrollArea().verticalScrollBar()->maximum(), 0) << "everything fits the render";

    const QImage image = renderOver(layout, QColor(20, 22, 28));
    QTemporaryDir folder;
    ASSERT_TRUE(saveRender(image, folder.path(), QStringLiteral("local-prep-layout.png")));
    // Every bullet's dot in its own blue, the content's background left to the surface.
    const int dots = countPixels(image, image.rect(), [](const QColor& c) { return c.rgb() == QColor(0x61A5FF).rgb(); });
    EXPECT_GE(dots, 4 * 3);
    const PrepBulletRow* row = layout.content().localSections()->findChild<PrepBulletRow*>();
    ASSERT_NE(row, nullptr);
    const QPoint rowOrigin = row->mapTo(&layout, QPoint(0, 0));
    EXPECT_EQ(image.pixelColor(rowOrigin + QPoint(2, 8)).rgb(), QColor(0x61A5FF).rgb()) << "the dot sits 6 down";
    // This pixel equals the colour the layout was rendered over, so neither the row nor the
    // content paints a background there.
    EXPECT_EQ(image.pixelColor(rowOrigin + QPoint(2, 1)), QColor(20, 22, 28)) << "and not above";
    for (const HoverIconButton* button : {&layout.dockButton(), &layout.closeButton()}) {
        // Trims 8 from each side to look only at the middle of the button. The backdrop has a
        // lightness of (28 + 20) / 2 = 24, well under the limit of 120, so the pixels counted must
        // belong to the symbol.
        const QRect inner = QRect(button->mapTo(&layout, QPoint(0, 0)), button->size()).adjusted(8, 8, -8, -8);
        EXPECT_GT(countPixels(image, inner, [](const QColor& c) { return c.lightness() > 120; }), 8)
            << button->accessibleName().toStdString() << " draws its symbol";
    }
}
