/*
 * Runs one hover bubble window, built once and reused until close(). show() works in a fixed
 * order: it records the anchor and meetings, drops rows until the content fits, picks a side of
 * the block, dresses the surface, moves the window and fades it in unless it is already in hover
 * mode. The pointer queries answer from what show() left behind. HoverPreviewPlacement counts y
 * upwards, so rectangles are flipped on the way in and out. While m_expanded is set, show() and
 * hide() return at once and the pointer queries answer false.
 */
#include "AppModel/EventActivation.h"

#include "Platform/SwayLayout.h"
#include "Windows/MeetingHoverPreviewController.h"

#include "AppModel/AppModel.h"
#include "AppModel/CalendarBindings.h"
#include "HoverViews/HoverGlassSurface.h"
#include "HoverViews/MeetingHoverPreviewView.h"
#include "TimelineGeometry/HoverPreviewPlacement.h"
#include "TimelineGeometry/PanelMotion.h"
#include "TimelineViews/DisplayOptions.h"
#include "Windows/FloatingWindow.h"
#include "Windows/PanelTransitionCoordinator.h"
#include "Windows/RoundedWindowShape.h"
#include "Platform/X11Desktop.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnwick {

namespace {

// The placement geometry counts y upwards; flipping about y = 0 serves,
// since it only compares rectangles with one another.
Rect upward(const QRect& r)
{
    // The lower edge becomes the origin: y 100 with height 50 turns into y -150, reaching up to
    // -100. The sum is used because QRect::bottom() is one less.
    return {.x = double(r.x()), .y = -double(r.y() + r.height()), .width = double(r.width()), .height = double(r.height())};
}

QRect downward(const Rect& r)
{
    const Rect s = r.standardized();
    const int x = int(std::lround(s.x));
    const int width = int(std::lround(s.width));
    const int height = int(std::lround(s.height));
    return QRect(x, int(std::lround(-(s.y + s.height))), width, height);
}

// Either argument turns on the printed measurement in show() for a bubble that cannot fit.
bool checkMode()
{
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.contains(QStringLiteral("--check-welcome-windows")) || arguments.contains(QStringLiteral("--native-check"));
}

} // namespace

// Starts out transparent for input, so clicks reach what lies underneath until containsPointer()
// finds the pointer on the bubble's shape.
HoverBubblePanel::HoverBubblePanel(QWidget* parent)
    : QWidget(parent,
          selfPlacedFlags(
              FloatingWindow::flags | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Meeting preview"));
}

void HoverBubblePanel::showEvent(QShowEvent* event)
{
    // On every desktop, outside the taskbar, above the widget.
    if (windowHandle())
        X11Desktop::applyWidgetHints(*windowHandle(), true);
    QWidget::showEvent(event);
}

MeetingHoverPreviewController::MeetingHoverPreviewController(AttendeePhotoSource* photos, QObject* parent)
    : QObject(parent)
    , m_panel(std::make_unique<HoverBubblePanel>())
    , m_photos(photos)
{
    m_surface = new HoverGlassSurface(nullptr, m_panel.get());
    auto* fill = new QVBoxLayout(m_panel.get());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_surface);
    m_surface->setDisplayOptions(DisplayOptionsProvider().current());
    m_panel->setAttribute(Qt::WA_NoSystemBackground);
    // Without compositing the shadow's margin cannot be blended: the window
    // is cut to the bubble.
    m_shape = new RoundedWindowShape(*m_panel, [surface = m_surface] { return surface->outline().translated(surface->pos()); },
        m_surface);
    // Built on the panel and declared after it, so it is destroyed first.
    m_coordinator = std::make_unique<PanelTransitionCoordinator>(*m_panel);
    m_coordinator->setHiddenRendering(QCoreApplication::arguments().contains(QStringLiteral("--performance-launch")));
}

MeetingHoverPreviewController::~MeetingHoverPreviewController() { close(); }

MeetingPresentationIdentity MeetingHoverPreviewController::identityOf(const Event& event, AppModel& model)
{
    return {.scopeID = model.bindings().preparationBinding(event), .occurrenceID = event.id};
}

void MeetingHoverPreviewController::show(
    const std::vector<Event>& events, AppModel& model, const QRect& anchorRect, const QRect& safeBounds, int rulerTopY)
{
    using namespace HoverPreviewPlacement;
    constexpr double I = effectInset;
    // 1. The details own the panel while expanded.
    if (m_expanded || m_closed)
        return;
    // 2. and 3. The anchor and the meetings, also when the bubble will not fit.
    m_anchor = anchorRect;
    m_displayedIdentities.clear();
    for (const Event& event : events)
        m_displayedIdentities.insert(identityOf(event, model));
    // 4. Nothing to show.
    if (events.empty()) {
        hide();
        return;
    }
    // 5. Room above and below, and the content width.
    const Rect anchor = upward(anchorRect);
    const Rect screen = upward(safeBounds);
    const double rulerTop = std::max(-double(rulerTopY), anchor.maxY());
    const double top = std::max(rulerTop, anchor.maxY());
    // The window is larger than the bubble by the effect margin of 24 on each side. That margin
    // may overlap the gap and the screen inset, so it is given back at both ends of the room above
    // and below.
    const double aboveStart = std::max(top + gap - I, screen.minY() + edgeInset - I);
    const double above = (screen.maxY() - edgeInset + I) - aboveStart;
    const double below = (anchor.minY() - gap + 2 * I) - screen.minY() - edgeInset;
    const double available = std::max(above, below);
    // Floored so that the int sizes below lose nothing of the width; at least 1 on a very narrow
    // display.
    const double contentWidth = std::floor(std::min(std::max(screen.width - 2 * (edgeInset + I), 1.0), maximumContentWidth));

    // 6. As many rows as fit, at most four.
    int count = int(std::min<std::size_t>(events.size(), maximumRows));
    // Each pass prepares the content for `count` rows and retries with one fewer while it is too
    // tall. Six meetings start as 4 rows and 2 extra, then become 3 and 3. One row is the least
    // tried; if that is still too tall, the bubble is hidden further down.
    for (;;) {
        std::vector<HoverMeetingRow> rows;
        const HoverMeetingRow::Sources sources{.now = model.currentDate(), .zone = model.timeZone(),
            .colors = model.titleColors(), .presentation = model.presentation(), .contexts = model.timelineContextSummaries()};
        for (int i = 0; i < count; ++i)
            rows.push_back(HoverMeetingRow::make(events[std::size_t(i)], sources, true));
        const int extra = std::max(int(events.size()) - count, 0);
        // With equal rows, extra count and width, the pass keeps the present view and m_size and
        // measures nothing. The content check forces a build when the surface holds none.
        const bool unchanged = rows == m_displayedRows && extra == m_displayedExtra && contentWidth == m_displayedWidth
            && m_surface->content();
        if (!unchanged) {
            m_displayedRows = rows;
            m_displayedExtra = extra;
            m_displayedWidth = contentWidth;
            // Every event of this show opens, not only the shown rows.
            QStringList ids;
            for (const Event& event : events)
                ids << event.id;
            // A click after the model is gone must find null, not a dangling pointer. The ids are
            // copied because `events` belongs to the caller.
            const QPointer<AppModel> owner(&model);
            auto* view = new MeetingHoverPreviewView({.rows = rows,
                .extra = extra,
                .width = contentWidth,
                .open = [owner, ids] {
                    if (owner)
                        owner->activation().select(ids);
                },
                .photos = m_photos,
                .photoScope = QString::number(model.sourceRevision())});
            m_surface->setContent(view);
            ++m_builds;
            const int height = view->measuredHeight();
            // Content, pointer and the margin on both sides: a content width of 360 gives a window
            // of 408.
            m_size = QSize(int(contentWidth + 2 * I), int(height + pointerHeight + 2 * I));
        }
        if (count >= 2 && m_size.height() > available) {
            --count;
            continue;
        }
        break;
    }

    // 7. Placement above the ruler, else below the block.
    const Size size{.width = double(m_size.width()), .height = double(m_size.height())};
    const auto aboveFrame = frame(anchor, rulerTop, size, screen, I);
    const auto belowFrame = HoverPreviewPlacement::belowFrame(anchor, size, screen, I);
    if (size.height > available || (!aboveFrame && !belowFrame)) {
        if (checkMode()) {
            std::printf("MEASURE hover cannot fit: rulerTop=%g, size=(%g, %g), screen=(%g, %g, %g, %g), available=%g\n",
                rulerTop, size.width, size.height, screen.x, screen.y, screen.width, screen.height, available);
            std::fflush(stdout);
        }
        hide();
        return;
    }
    // 8. The frame, with the pointer on top when the bubble hangs below.
    const Rect chosen = aboveFrame ? *aboveFrame : *belowFrame;
    const QRect target = downward(chosen);
    m_bubbleFrame = target;

    // 9. The surface for a bubble.
    m_surface->setExpanded(false);
    // surface() hands this surface out, so a bubble's values are set afresh on each show instead
    // of relying on what an expansion left.
    m_surface->setExpansionProgress(std::nullopt);
    m_surface->setPointerOnTop(!aboveFrame);
    m_surface->setFixedContentSize(std::nullopt);
    m_surface->setContentAlpha(1);
    m_surface->setStyle(model.settings().hoverAppearance.bounded());
    m_surface->setPointerX(HoverPreviewPlacement::pointerX(anchor, chosen, I));

    // 11. The frame, when it changed, and the shape a desktop without
    // compositing cuts the window to (it cannot blend the margin).
    if (m_requestedFrame != target) {
        m_requestedFrame = target;
        m_panel->setGeometry(target);
    }
    // The layout may not have resized the surface yet, above all in a hidden window. The shape is
    // cut from the surface's outline, so the size must be right before update().
    m_surface->setGeometry(m_panel->rect());
    m_shape->update();
    // 10. Above the widget.
    if (m_panel->isVisible())
        m_panel->raise();

    // 12. A visible bubble changes in place.
    if (m_coordinator->mode() == PanelTransitionCoordinator::Mode::hover)
        return;
    // 13. Otherwise it fades in, passing the mouse on while it does.
    m_panel->setWindowOpacity(0);
    // Guards the callback in case the fade finishes after the controller is gone.
    const QPointer<MeetingHoverPreviewController> self(this);
    m_coordinator->animate(PanelTransitionCoordinator::Mode::hover, target, PanelMotion::hoverIn,
        reduceMotion && reduceMotion(), {.finish = [self] {
            if (!self)
                return;
            // Sets a known state first; the check at the cursor's present place can then let
            // clicks in without waiting for a mouse move.
            PanelTransitionCoordinator::setIgnoresMouseEvents(*self->m_panel, true);
            self->containsPointer(QCursor::pos());
        }});
}

// Fades out where the panel stands, and only from hover mode, so the details' own use of the
// window is not disturbed. `reduceMotion` is tested before it is called, since calling an empty
// std::function throws.
void MeetingHoverPreviewController::hide()
{
    if (m_expanded || m_coordinator->mode() != PanelTransitionCoordinator::Mode::hover)
        return;
    m_coordinator->animate(
        PanelTransitionCoordinator::Mode::hidden, m_panel->geometry(), PanelMotion::hoverOut, reduceMotion && reduceMotion());
}

// The destructor calls this too, so a second call must do nothing. m_closed is set before the
// teardown: from then on show() returns at once and visible() is false.
void MeetingHoverPreviewController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_coordinator->hide();
    m_surface->setContent(nullptr);
    m_panel->close();
}

QRect MeetingHoverPreviewController::safeBounds(const QScreen& screen)
{
    return downward(HoverPreviewPlacement::safeBounds(upward(screen.geometry()), upward(screen.availableGeometry())));
}

bool MeetingHoverPreviewController::visible() const { return !m_closed && m_panel->isVisible(); }

// Also changes state: if the panel ignores the mouse with the pointer inside, or takes it with the
// pointer outside, the setting is flipped, hence the test for equality with `inside`. During an
// animation it is left as it is.
bool MeetingHoverPreviewController::containsPointer(QPoint global)
{
    // 1. Only a visible bubble.
    if (!visible() || m_expanded)
        return false;
    // 2. and 3. The shape test at the pointer.
    const bool inside = m_surface->bubbleContains(QPointF(global - m_panel->geometry().topLeft()));
    // 4. Clicks beside the shape reach the widget below.
    if (!m_coordinator->isAnimating() && PanelTransitionCoordinator::ignoresMouseEvents(*m_panel) == inside)
        PanelTransitionCoordinator::setIgnoresMouseEvents(*m_panel, !inside);
    return inside;
}

bool MeetingHoverPreviewController::pointerInTransferCorridor(QPoint global) const
{
    if (!visible() || m_expanded || !m_anchor || !m_bubbleFrame)
        return false;
    // Negated to match upward(): a pointer at 120 becomes -120 and still lies in a block from 100
    // to 150, now -150 to -100.
    const Point mouse{.x = double(global.x()), .y = -double(global.y())};
    return HoverPreviewPlacement::transferCorridorContains(mouse, upward(*m_anchor), upward(*m_bubbleFrame), effectInset);
}

// Compares sets, so order and duplicates do not matter. The stored set holds the meetings counted
// only as extra too, not just those with a row.
QWidget* MeetingHoverPreviewController::panelShowing(const std::vector<Event>& events, AppModel& model) const
{
    if (!visible() || events.empty())
        return nullptr;
    QSet<MeetingPresentationIdentity> identities;
    for (const Event& event : events)
        identities.insert(identityOf(event, model));
    return identities == m_displayedIdentities ? m_panel.get() : nullptr;
}

} // namespace tarnwick
