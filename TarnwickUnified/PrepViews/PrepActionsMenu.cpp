/*
 * Shows a refresh button beside a "more" button and builds the menu behind the latter. The menu is
 * made anew at each opening from the state of that moment, so its entries and their enabled marks
 * do not change while it is open. Actions run later, when the owner or this widget may be gone, so
 * each handler carries its own copies and checks one of the two before it acts. Work goes to the
 * lifecycles and callbacks handed in; the widget itself keeps only its buttons, those sources and
 * the open menu.
 */
#include "PrepViews/PrepActionsMenu.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/EventActivation.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/PresentationState.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "TimelineViews/MenuStyle.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Calendar and template text in a menu: an "&" is shown, never a shortcut.
QString prepActionsMenuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

PrepActionsMenu::PrepActionsMenu(
    const PrepPanelSources& sources, OpenReference openReference, OpenAdaptiveControls openAdaptiveControls, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
    , m_openReference(std::move(openReference))
    , m_openAdaptiveControls(std::move(openAdaptiveControls))
{
    setObjectName(QStringLiteral("prepActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_refresh = new BriefRefreshButton(BriefRefreshButton::defaultLabel, this);
    row->addWidget(m_refresh);
    m_more = new CompactBriefIconButton(QStringLiteral("ellipsis"), accessibleLabel, this);
    m_more->setToolTip(helpText);
    m_more->installEventFilter(this);
    row->addWidget(m_more);

    // The sources are captured by value, since the constructor's reference need not outlive the
    // call. The owner is tested before any other member is used, a rule the menu's handlers follow
    // too.
    connect(m_refresh, &QAbstractButton::clicked, this, [sources] {
        if (sources.owner)
            sources.preparationLifecycle.regenerate();
    });
    connect(m_more, &QAbstractButton::clicked, this, &PrepActionsMenu::popup);
    refresh();
}

bool PrepActionsMenu::busy(const PrepPanelSources& sources)
{
    // Either kind of work counts, so the button shows busy and the menu's refresh entry is
    // disabled while a preparation or an agent run is under way.
    return sources.preparation.prepBusy() || sources.agentLifecycle.isRunning();
}

void PrepActionsMenu::refresh()
{
    if (!m_sources.owner)
        return;
    m_refresh->setReduceMotion(m_sources.reduceMotion());
    m_refresh->setBusy(busy(m_sources));
}

bool PrepActionsMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Space already clicks a button; Return and Enter open the menu too.
    if (watched == m_more && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            popup();
            // Handled here, so the key goes no further; other keys reach the button as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PrepActionsMenu::popup()
{
    // A second request replaces the menu that is still open, so two never show at once.
    if (m_open)
        m_open->close();
    // The menu deletes itself once it has closed and acted.
    QMenu* menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_open = menu;
    // Opens at the button's lower left corner and returns at once; the choice arrives later
    // through the actions.
    menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
}

// The caller owns the result. Without an owner the menu comes back empty, before any of the
// sources is read.
std::unique_ptr<QMenu> PrepActionsMenu::makeMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setAccessibleName(accessibleLabel);
    MenuStyle::apply(*menu);
    if (!m_sources.owner)
        return menu;
    const PrepPanelSources& sources = m_sources;
    const std::optional<Event> event = sources.preparation.prepEvent();
    const auto& adaptive = sources.adaptiveLifecycle;
    const bool adaptivePresent = adaptive.adaptiveArtifact() || adaptive.adaptiveLocalDraft();
    const bool agentBrief = sources.assistant.agentBrief().has_value();

    if (sources.assistant.agentRunEventID()) {
        menu->addAction(QStringLiteral("Cancel preparation"), menu.get(), [sources] {
            if (sources.owner)
                sources.agentLifecycle.cancelPreparation();
        });
    }
    if (event) {
        const QString id = event->id;
        // The id is copied, so the action opens the event the menu was built for even if the prep
        // event changes meanwhile. With the menu as context, the connection ends when the menu is
        // deleted.
        menu->addAction(QStringLiteral("Open event details"), menu.get(), [sources, id] {
            if (sources.owner)
                sources.activation.select({id});
        });
        if (event->joinable()) {
            QAction* join = menu->addAction(QStringLiteral("Join meeting"), menu.get(), [sources, shown = *event] {
                if (!sources.owner)
                    return;
                // The join runs on as a task of its own; the model reports its outcome.
                if (auto task = sources.joining.join(shown.id, std::nullopt, shown, false))
                    QCoro::connect(std::move(*task), sources.owner.data(), [] {});
            });
            join->setEnabled(!sources.preparationLifecycle.localPrepIsStale());
        }
    }
    if (adaptivePresent) {
        // The callback is a member of this widget, so the widget is what must still exist when the
        // entry is chosen.
        const QPointer<PrepActionsMenu> self(this);
        QAction* controls = menu->addAction(adaptiveControlsTitle, menu.get(), [self] {
            if (self && self->m_openAdaptiveControls)
                self->m_openAdaptiveControls();
        });
        // Only for a preparation made for this occurrence in this calendar context.
        const PrepArtifactV2& shown = adaptive.adaptiveArtifact() ? *adaptive.adaptiveArtifact() : *adaptive.adaptiveLocalDraft();
        // The event is tested first because the comparisons after it dereference it; without an
        // event the entry stays visible but disabled.
        controls->setEnabled(event && shown.plan.scope.occurrenceID == event->id
            && shown.plan.scope.calendarBinding == sources.bindings.preparationBinding(*event));
    }
    // The type steers only the template preparation, so the submenu is left out once an adaptive
    // preparation or an agent brief is there.
    if (!adaptivePresent && !agentBrief) {
        QMenu* types = menu->addMenu(QStringLiteral("Meeting type"));
        auto* group = new QActionGroup(types);
        group->setExclusive(true);
        for (const PrepTemplate& choice : PrepLibrary::templates()) {
            // A title such as "Q&A" is passed as "Q&&A", which the menu draws as "Q&A".
            QAction* row = types->addAction(prepActionsMenuText(choice.title));
            row->setCheckable(true);
            // Checking a row in code emits toggled but not triggered, so marking the current
            // choice does not store it again.
            row->setChecked(choice.id == sources.preparation.prepTemplateID());
            group->addAction(row);
            connect(row, &QAction::triggered, types, [sources, id = choice.id] {
                // Only the choice is stored; the next refresh uses it.
                if (sources.owner)
                    sources.preparation.setPrepTemplateID(id);
            });
        }
        menu->addSeparator();
    }
    QAction* refresh = menu->addAction(BriefRefreshButton::defaultLabel, menu.get(), [sources] {
        if (sources.owner)
            sources.preparationLifecycle.regenerate();
    });
    // A prep event whose details changed has no identical eligible twin left to prepare.
    const std::vector<Event>& eligible = sources.presentation.eligibleEvents();
    // The whole event is compared, not just its id. Without a prep event this is false, and
    // refreshing stays possible unless work is running.
    const bool vanished = event && std::ranges::find(eligible, *event) == eligible.end();
    refresh->setEnabled(!busy(sources) && !vanished);
    menu->addAction(QStringLiteral("Save full prep"), menu.get(), [sources] {
        if (sources.owner)
            sources.preparationLifecycle.exportPrep();
    });
    menu->addAction(QStringLiteral("Copy"), menu.get(), [sources] {
        if (sources.owner)
            sources.preparationLifecycle.copy();
    });
    if (const auto& prep = sources.preparation.prep(); !agentBrief && prep && !prep->sources.empty()) {
        QMenu* references = menu->addMenu(QStringLiteral("Topic references"));
        const QPointer<PrepActionsMenu> self(this);
        for (const PrepSource& source : prep->sources) {
            // The source is copied into its action, since the prep it came from may be replaced
            // while the menu is open.
            references->addAction(prepActionsMenuText(source.title), references, [self, source] {
                if (self && self->m_openReference)
                    self->m_openReference(source);
            });
        }
    }
    return menu;
}

} // namespace tarnwick
