#include "Windows/MeetingDetailController.h"
#include "AppModel/EventActivation.h"

#include "AppModel/AppModel.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "TimelineGeometry/PanelMotion.h"
#include "TimelineViews/DisplayOptions.h"
#include "TimelineViews/TimelineCanvas.h"
#include "Windows/DisplayArea.h"
#include "Windows/HiddenWindowRelease.h"
#include "Windows/MeetingDetailGrowth.h"
#include "Windows/WidgetHoverPreview.h"
#include "Windows/WidgetWindowController.h"
#include "Platform/NativeOutsideClickWatcher.h"
#include "Platform/X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tarnwick {

namespace {

// The settings window and what belongs to it: clicks there leave the
// details open, so a setting can be changed while looking at them.
bool belongsToSettings(const QWidget* window)
{
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("pellmoor-settings"))
            return true;
    }
    return false;
}

bool isMenu(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip;
}

// The rise of a hidden panel.
constexpr int riseDistance = 6;

} // namespace

MeetingDetailController::MeetingDetailController(
    AppModel& model, WidgetWindowController& widget, Options options, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_widget(widget)
    , m_content(options.content ? std::move(options.content) : ContentFactory(&MeetingDetailController::meetingDetails))
    , m_reduceMotion(std::move(options.reduceMotion))
    , m_compositing(options.compositing)
    , m_panel(std::make_unique<MeetingDetailPanel>())
    , m_clickWatcher(std::move(options.clickWatcher))
    , m_update([this] { updateLayout(false, true); })
{
    m_transitions = std::make_unique<PanelTransitionCoordinator>(*m_panel);
    m_transitions->setCompositing(m_compositing);
    HiddenWindowRelease::install(*m_panel);
    if (!m_reduceMotion) {
        const bool reduce = DisplayOptionsProvider().current().reduceMotion;
        m_reduceMotion = [reduce] { return reduce; };
    }
    if (!m_clickWatcher && options.nativeClickWatcher)
        m_clickWatcher = nativeOutsideClickWatcher();

    const QPointer<MeetingDetailController> self(this);
    m_panel->dismiss = [self] {
        if (self)
            self->dismiss();
    };

    // 1. The widget moving or resizing, and displays changing, move the
    // details along; a running transition ends first.
    m_widget.panel().installEventFilter(this);
    // The content's height changing (a list opened) lays the panel out
    // again in the next turn, outside the content's own handling.
    connect(m_panel.get(), &MeetingDetailPanel::contentHeightChanged, &m_update, &CoalescedWindowUpdate::schedule);
    const auto displaysChanged = [self] {
        if (!self)
            return;
        self->completeTransition();
        self->updateLayout(false, true);
    };
    m_connections.push_back(connect(qGuiApp, &QGuiApplication::screenAdded, this, displaysChanged));
    m_connections.push_back(connect(qGuiApp, &QGuiApplication::screenRemoved, this, displaysChanged));
    for (QScreen* screen : QGuiApplication::screens())
        m_connections.push_back(connect(screen, &QScreen::availableGeometryChanged, this, displaysChanged));

    // 2. Model changes, merged into one layout pass per turn.
    m_update.listen(&model, &AppModel::changes);
    m_update.listen(&model.calendarState(), &CalendarFeatureState::changes);
    m_update.listen(&model.interactionState(), &TimelineInteractionState::changes);
    m_update.listen(&model.presentationClock(), &PresentationClock::revisionChanged);
}

MeetingDetailController::~MeetingDetailController()
{
    stop();
    // The coordinator holds the panel; it goes first.
    m_transitions.reset();
}

std::unique_ptr<QWidget> MeetingDetailController::meetingDetails(
    AppModel& model, const QStringList& selected, int contentWidth, const QSize& available)
{
    const auto isSelected = [&](const Event& event) { return selected.contains(event.id); };
    for (const std::vector<Event>* events : {&model.presentation().presentedEvents(), &model.eligibleEvents()}) {
        if (const auto found = std::find_if(events->begin(), events->end(), isSelected); found != events->end()) {
            return std::make_unique<MeetingPopoverView>(model, *found, contentWidth,
                MeetingPopoverView::Presentation{.availableHeight = double(available.height())});
        }
    }
    return nullptr;
}

bool MeetingDetailController::reduceMotion() const { return m_reduceMotion && m_reduceMotion(); }

bool MeetingDetailController::compositing() const
{
    // Off X11 (Wayland, offscreen) windows are composited.
    return m_compositing.value_or(X11Desktop::compositingManagerRunning().value_or(true));
}

void MeetingDetailController::completeTransition()
{
    if (m_transitions->isAnimating())
        m_transitions->advance(1);
}

void MeetingDetailController::settleGrowth() { m_growth.reset(); }

// ---- Presenting ------------------------------------------------------------------------------

void MeetingDetailController::growOutOfWidgetBubble()
{
    const QPointer<MeetingDetailController> self(this);
    growthOrigin = [self]() -> std::optional<GrowthOrigin> {
        if (!self)
            return std::nullopt;
        const auto bubble = self->m_widget.hoverPreview().bubbleShowing(self->m_model.selected());
        if (!bubble)
            return std::nullopt;
        return GrowthOrigin{
            .frame = bubble->window, .opacity = bubble->opacity, .surface = bubble->surface, .singleRow = bubble->singleRow};
    };
    releaseGrowthOrigin = [self] {
        if (self)
            self->m_widget.hoverPreview().handOverBubble();
    };
    holdGrowthOrigin = [self](std::function<bool()> pending) {
        if (self)
            self->m_widget.hoverPreview().keepBubbleWhile(std::move(pending));
    };
}

void MeetingDetailController::present(bool activate)
{
    if (m_stopped || m_presentingPrep)
        return;
    const bool wasShown = m_expanded && m_transitions->mode() == PanelTransitionCoordinator::Mode::expanded;
    const bool onScreen = m_panel->isVisible();
    // The bubble of the same meetings, taken before anything moves.
    const std::optional<GrowthOrigin> origin = !onScreen && growthOrigin ? growthOrigin() : std::nullopt;

    // 1. A running transition stops where it is; a close in flight is
    // taken back from there.
    m_transitions->cancel();
    settleGrowth();
    m_expanded = true;
    const bool blended = compositing();
    m_panel->setOpaque(!blended);

    // 2. The content for the selection and the target frame, next to the
    // block as the widget draws it for this selection; the panel does not
    // move yet.
    m_widget.canvas().refresh();
    updateLayout(true, false);
    const QRect target = m_lastRequestedFrame.value_or(m_panel->geometry());

    // 3. A hidden panel takes the bubble's place and grows out of it,
    // drawn as the bubble until the details replace its content; else it
    // rises into place while it fades in. Nothing blends an unblended
    // window, which just shows.
    PanelTransitionCoordinator::Options options;
    options.activate = activate;
    const QPointer<MeetingDetailController> self(this);
    options.finish = [self] {
        if (!self)
            return;
        self->settleGrowth();
        self->updateLayout(false, true);
    };
    const bool reduce = reduceMotion() || !blended;
    if (origin) {
        options.from = reduce ? target : origin->frame;
        options.fromOpacity = std::clamp(origin->opacity, 0.0, 1.0);
        if (!reduce && origin->surface) {
            m_growth = std::make_unique<MeetingDetailGrowth>(
                *m_panel, MeetingDetailGrowth::Bubble{.surface = *origin->surface, .singleRow = origin->singleRow},
                target.size());
            options.step = [self](double progress) {
                if (self && self->m_growth)
                    self->m_growth->step(progress);
            };
        }
    } else if (!onScreen) {
        options.from = reduce ? target : target.translated(0, riseDistance);
        options.fromOpacity = 0;
    }
    // The bubble goes once the panel over it shows what it painted: hidden
    // in the turn the panel maps, nothing would show there for a frame.
    if (origin) {
        options.shown = [self] {
            if (self && self->releaseGrowthOrigin)
                self->releaseGrowthOrigin();
        };
    }
    const double duration = wasShown ? PanelMotion::swap : PanelMotion::expand;
    m_hadFocus = false;
    m_transitions->animate(PanelTransitionCoordinator::Mode::expanded, target, duration, reduce, std::move(options));
    // Faded out on its own, the bubble could go first on a busy machine.
    if (origin && holdGrowthOrigin && m_transitions->awaitingFirstPaint())
        holdGrowthOrigin([self] { return self && self->m_transitions->awaitingFirstPaint(); });

    // 4. Clicks elsewhere close the details from now on.
    watchClicks();
}

// ---- Closing ---------------------------------------------------------------------------------

void MeetingDetailController::dismiss()
{
    // 1. Only shown details close, and only once.
    if (m_stopped || m_presentingPrep || !m_expanded || m_transitions->mode() == PanelTransitionCoordinator::Mode::hidden)
        return;

    // 2. No bubble over the meeting whose details just closed.
    if (dismissHoverPreview)
        dismissHoverPreview(m_model.selected());

    // 3. Nothing more to watch; a growth in flight ends where it is.
    unwatchClicks();
    settleGrowth();

    // 4. Shrink into the meeting's block, or only fade where it is on no
    // display.
    std::size_t primary = 0;
    const std::vector<DisplayArea> displays = currentDisplays(&primary);
    const QRect current = m_panel->geometry();
    QRect target = current;
    double duration = PanelMotion::hoverOut;
    if (!displays.empty()) {
        const QRect widgetFrame = m_widget.panel().geometry();
        const std::size_t index = DetailPlacement::displayFor(current, widgetFrame, displays, primary).value_or(0);
        const BottomLeftSpace space(displays);
        const auto anchor = m_eventAnchor ? std::optional<Rect>(space.toBottomLeft(*m_eventAnchor)) : std::nullopt;
        const auto widget = m_widget.panel().isVisible() ? std::optional<Rect>(space.toBottomLeft(widgetFrame))
                                                          : std::nullopt;
        if (const auto spot = PanelMotion::contraction(anchor, widget, space.toBottomLeft(current),
                space.toBottomLeft(displays[index].available), space.toBottomLeft(displays[index].geometry))) {
            target = space.toTopLeft(*spot);
            duration = PanelMotion::prepMinimize;
        }
    }

    // 5. At the end the details are closed and the selection ends.
    PanelTransitionCoordinator::Options options;
    const QPointer<MeetingDetailController> self(this);
    options.finish = [self] {
        if (!self)
            return;
        self->m_expanded = false;
        self->m_stable.reset();
        self->m_model.activation().clearSelection();
    };
    const bool reduce = reduceMotion() || !compositing();
    m_transitions->animate(PanelTransitionCoordinator::Mode::hidden, target, duration, reduce, std::move(options));
}

void MeetingDetailController::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_transitions->hide();
    settleGrowth();
    const bool wasShown = m_expanded || m_presentingPrep;
    m_expanded = false;
    m_presentingPrep = false;
    if (wasShown && !m_model.isStopped())
        m_model.activation().clearSelection();
    m_update.stop();
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_widget.panel().removeEventFilter(this);
    unwatchClicks();
}

// ---- Clicks elsewhere ------------------------------------------------------------------------

bool MeetingDetailController::clickCloses(QPoint point) const
{
    if (!m_panel->isVisible() || m_panel->geometry().contains(point))
        return false;
    // The program's own windows under the point: the widget, a menu, the
    // settings and a sheet of the details keep them; any other window, the
    // program's or another's, closes them.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->geometry().contains(point))
            continue;
        if (window == m_panel.get() || window == &m_widget.panel() || isMenu(window) || belongsToSettings(window))
            return false;
        // A sheet of the details belongs to them.
        for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
            if (w == m_panel.get())
                return false;
        }
    }
    return true;
}

void MeetingDetailController::watchClicks()
{
    if (m_watching)
        return;
    const QPointer<MeetingDetailController> self(this);
    if (m_clickWatcher && m_clickWatcher->start([self](QPoint point) {
            if (self && self->clickCloses(point))
                self->dismiss();
        })) {
        m_watching = true;
        return;
    }
    // Without raw presses: losing the keyboard focus closes them.
    m_focusWatch = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &MeetingDetailController::focusChanged);
    m_watching = true;
}

void MeetingDetailController::unwatchClicks()
{
    if (m_clickWatcher)
        m_clickWatcher->stop();
    disconnect(m_focusWatch);
    m_focusWatch = {};
    m_watching = false;
}

void MeetingDetailController::focusChanged()
{
    const QWindow* focus = QGuiApplication::focusWindow();
    const QWindow* own = m_panel->windowHandle();
    const auto isDetails = [&](const QWindow* window) {
        for (const QWindow* w = window; w; w = w->transientParent()) {
            if (w == own)
                return true;
        }
        return false;
    };
    if (focus && isDetails(focus)) {
        m_hadFocus = true;
        return;
    }
    if (!m_hadFocus)
        return;
    // A menu or the settings taking the focus leaves the details open.
    if (focus) {
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowHandle() == focus && (isMenu(window) || belongsToSettings(window)))
                return;
        }
    }
    dismiss();
}

// ---- Layout ----------------------------------------------------------------------------------

QRect MeetingDetailController::anchorRect() const
{
    const TimelineCanvas& canvas = m_widget.canvas();
    const QRectF local = PopoverAnchor::rect(canvas.scene(), m_model.selected());
    const QPoint origin = canvas.mapToGlobal(local.topLeft().toPoint());
    return QRect(origin, local.size().toSize().expandedTo(QSize(1, 1)));
}

void MeetingDetailController::updateLayout(bool force, bool applyFrame)
{
    // 1. Gate: a transition owns the frame until its end; closed or lent
    // details are not laid out.
    if (m_stopped || m_presentingPrep || m_transitions->isAnimating() || !m_expanded)
        return;
    if (!force && !m_panel->isVisible() && !m_transitions->hiddenRendering())
        return;
    std::size_t primary = 0;
    const std::vector<DisplayArea> displays = currentDisplays(&primary);
    if (displays.empty())
        return;

    // 2. Another selection opens next to its own block, not where the last
    // one left the panel.
    const QStringList selected = m_model.selected();
    if (selected != m_contentSelection)
        m_stable.reset();

    // 3. The anchor and the display showing most of it.
    const QRect anchor = anchorRect();
    m_eventAnchor = anchor;
    const QRect widgetFrame = m_widget.panel().geometry();
    const std::size_t index = DetailPlacement::displayFor(anchor, widgetFrame, displays, primary).value_or(primary);
    const QRect visible = displays[index].available;

    // 4. Content: rebuilt for another selection, work area or width, or
    // when forced; otherwise it follows the model itself.
    const int width = DetailPlacement::width(visible, m_model.settings().detailPanelWidth);
    const int contentWidth = std::max(width - 2 * MeetingDetailPanel::contentMargin, 1);
    const bool rebuild = force || !m_panel->content() || m_contentArea != visible.size()
        || selected != m_contentSelection || contentWidth != m_contentWidth;
    if (rebuild && m_content) {
        m_panel->retireContent();
        if (auto content = m_content(m_model, selected, contentWidth, visible.size()))
            m_panel->setContent(std::move(content));
        m_contentArea = visible.size();
        m_contentSelection = selected;
        m_contentWidth = contentWidth;
    }

    // 5. Frame.
    const int fitting = DetailPlacement::fittingHeight(
        visible, MeetingDetailPanel::heightFor(m_panel->contentHeightFor(width)));
    const QRect frame = DetailPlacement::frame(anchor, widgetFrame, visible, width, fitting, m_stable);
    m_stable = DetailPlacement::StableOrigin{.bottomLeft = QPoint(frame.x(), frame.y() + frame.height()),
        .widget = widgetFrame};
    if (!force && !rebuild && m_lastRequestedFrame == frame && m_lastAppliedFrame == m_panel->geometry())
        return;

    // 6. Application.
    if (applyFrame && m_panel->geometry() != frame)
        m_panel->setGeometry(frame);
    m_lastRequestedFrame = frame;
    m_lastAppliedFrame = m_panel->geometry();
    ++m_layoutApplications;
}

bool MeetingDetailController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_widget.panel() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        completeTransition();
        updateLayout(false, true);
    }
    return QObject::eventFilter(watched, event);
}

// ---- Lending the panel to the prep panel ------------------------------------------------------

std::optional<QString> MeetingDetailController::morphEventID() const
{
    if (!m_expanded || m_model.selected().isEmpty())
        return std::nullopt;
    return m_model.selected().front();
}

std::optional<QRect> MeetingDetailController::morphFrame() const
{
    if (!m_panel->isVisible())
        return std::nullopt;
    return m_panel->geometry();
}

QWidget* MeetingDetailController::beginPrepPresentation()
{
    if (m_stopped || !m_expanded || m_presentingPrep)
        return nullptr;
    // A growth in flight ends first: the details are back in the panel.
    completeTransition();
    m_transitions->cancel();
    settleGrowth();
    if (!m_panel->content())
        return nullptr;
    m_presentingPrep = true;
    unwatchClicks();
    m_transitions->hide();
    return m_panel->content();
}

void MeetingDetailController::endPrepPresentation()
{
    if (!m_presentingPrep)
        return;
    m_transitions->reset(PanelTransitionCoordinator::Mode::hidden);
    m_panel->hide();
    m_panel->setWindowOpacity(1);
    m_panel->reclaimContent();
    m_presentingPrep = false;
    m_expanded = false;
    m_stable.reset();
    if (!m_model.isStopped())
        m_model.activation().clearSelection();
}

} // namespace tarnwick
