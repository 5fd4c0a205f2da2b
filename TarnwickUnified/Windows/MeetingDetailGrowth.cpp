#include "Windows/MeetingDetailGrowth.h"

#include "HoverViews/HoverGlassSurface.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "TimelineGeometry/WindowTransitionMotion.h"
#include "Windows/MeetingDetailPanel.h"
#include "Windows/MeetingPrepMorphSurface.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarnwick {

HoverGlassSurface* MeetingDetailGrowth::surface() const { return m_surface; }
MeetingPrepMorphSurface* MeetingDetailGrowth::morph() const { return m_morph; }

namespace Motion = WindowTransitionMotion;

namespace {

MeetingPopoverView* detailsView(QWidget* widget) { return qobject_cast<MeetingPopoverView*>(widget); }

} // namespace

MeetingDetailGrowth::MeetingDetailGrowth(MeetingDetailPanel& panel, Bubble bubble, QSize target)
    : m_panel(&panel)
    , m_target(target)
    , m_p0(bubble.surface.clampedExpansion())
    , m_singleRow(bubble.singleRow)
{
    HoverGlassSurface& from = bubble.surface;
    QWidget* bubbleContent = from.content();
    if (!bubbleContent || !panel.content()) {
        // Nothing to grow out of: the panel draws itself.
        m_settled = true;
        return;
    }
    m_bubbleContent = bubbleContent->size();
    m_bubbleWidth = m_bubbleContent.width();
    // Taking the content out would repaint the bubble as empty glass, which
    // shows until the panel over it has painted.
    if (QWidget* bubbleWindow = from.window(); bubbleWindow->updatesEnabled()) {
        bubbleWindow->setUpdatesEnabled(false);
        m_heldBubble = bubbleWindow;
    }
    std::unique_ptr<QWidget> details = panel.takeContent();
    constexpr int margin = MeetingDetailPanel::contentMargin;
    const QSize detailsSize(std::max(target.width() - 2 * margin, 1), std::max(target.height() - 2 * margin, 1));

    // The bubble's shape where the bubble was; the panel gives it its parent.
    auto* surface = new HoverGlassSurface(nullptr);
    m_surface = surface;
    surface->setStyle(from.style());
    surface->setDisplayOptions(from.displayOptions());
    surface->setPointerOnTop(from.pointerOnTop());
    surface->setPointerX(from.pointerX());
    surface->setExpanded(m_p0 >= 1);
    surface->setExpansionProgress(m_p0 >= 1 ? std::nullopt : std::optional<double>(m_p0));
    surface->setFixedContentSize(QSizeF(m_bubbleContent));
    auto* morph = new MeetingPrepMorphSurface(*bubbleContent, QPoint(0, 0), std::move(details), QPoint(margin, margin),
        detailsSize, Motion::detailGrowth);
    m_morph = morph;
    surface->setContent(morph); // owned by the surface
    surface->setContentAlpha(1);
    if (auto* view = detailsView(morph->incoming()); view && m_singleRow)
        view->setSummaryWidth(m_bubbleWidth);
    panel.setGrowthSurface(surface); // owned by the panel
}

MeetingDetailGrowth::~MeetingDetailGrowth() { settle(); }

void MeetingDetailGrowth::step(double progress)
{
    if (m_settled || !m_surface)
        return;
    const double x = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    // 1. The glass expands as the window grows.
    if (m_p0 < 1)
        m_surface->setExpansionProgress(m_p0 + Motion::smoothstep(x) * (1 - m_p0));
    if (m_morph)
        m_morph->setProgress(x);
    // 2. The bubble's content keeps its size while the surface grows around it.
    if (x < Motion::detailGrowth.outgoingEnd)
        return;
    // 3. Then the details at the panel's size, fading in, the summary widening.
    if (!m_swapped) {
        m_swapped = true;
        m_surface->setFixedContentSize(QSizeF(m_target));
    }
    if (auto* view = detailsView(m_morph ? m_morph->incoming() : nullptr); view && m_singleRow) {
        const double r = Motion::detailGrowth.incomingAlpha(x);
        const int full = int(view->contentWidth());
        view->setSummaryWidth(int(std::lround(m_bubbleWidth + r * (full - m_bubbleWidth))));
    }
}

void MeetingDetailGrowth::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    std::unique_ptr<QWidget> details;
    if (m_morph) {
        m_morph->returnOutgoing();
        details = m_morph->takeIncoming();
    }
    if (auto* view = detailsView(details.get()))
        view->setSummaryWidth(std::nullopt);
    if (m_panel) {
        m_panel->setGrowthSurface(nullptr);
        if (details)
            m_panel->setContent(std::move(details));
    }
    // The morph goes with the surface.
    delete m_surface.data();
    if (m_heldBubble)
        m_heldBubble->setUpdatesEnabled(true);
}

} // namespace tarnwick
