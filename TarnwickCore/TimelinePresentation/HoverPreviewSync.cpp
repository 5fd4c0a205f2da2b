/*
 * Turns hover changes and elapsed time into a command to show, hide or leave the hover bubble
 * alone. `sync` judges one snapshot of gate, ids and bubble, and either answers at once or stores
 * a deadline. The caller waits until `nextDeadline` and then calls `fire`, which sends a due show
 * back through `sync` so that the gate is checked again. The pending ids, shared by both, tell a
 * repeated hover from a new one.
 */
#include "TimelinePresentation/HoverPreviewSync.h"

#include <algorithm>

namespace tarnwick {

QString hoverGateConditionName(HoverGateCondition condition)
{
    switch (condition) {
    case HoverGateCondition::activeDesktop: return QStringLiteral("activeDesktop");
    case HoverGateCondition::noGesture: return QStringLiteral("noGesture");
    case HoverGateCondition::widgetLive: return QStringLiteral("widgetLive");
    case HoverGateCondition::nothingSelected: return QStringLiteral("nothingSelected");
    case HoverGateCondition::timelineShown: return QStringLiteral("timelineShown");
    case HoverGateCondition::notDismissed: return QStringLiteral("notDismissed");
    case HoverGateCondition::notSuppressed: return QStringLiteral("notSuppressed");
    }
    return {};
}

QString hoverCommandName(HoverCommand command)
{
    switch (command) {
    case HoverCommand::none: return QStringLiteral("none");
    case HoverCommand::show: return QStringLiteral("show");
    case HoverCommand::hide: return QStringLiteral("hide");
    }
    return {};
}

std::optional<HoverGateCondition> HoverGate::closedBy(const QStringList& hoveredIDs) const
{
    if (!onActiveDesktop)
        return HoverGateCondition::activeDesktop;
    if (resizing || resizeEdgeArmed || scrolling)
        return HoverGateCondition::noGesture;
    if (stopped || !visible || moving)
        return HoverGateCondition::widgetLive;
    if (selection)
        return HoverGateCondition::nothingSelected;
    if (emptyDayShown || setupStatePresent)
        return HoverGateCondition::timelineShown;
    // One dismissed id among the hovered ones is enough to close the gate. With no hovered ids,
    // neither this check nor the next can fail.
    if (std::any_of(hoveredIDs.begin(), hoveredIDs.end(), [&](const QString& id) { return dismissedIDs.contains(id); }))
        return HoverGateCondition::notDismissed;
    if (suppressedID && hoveredIDs.contains(*suppressedID))
        return HoverGateCondition::notSuppressed;
    return std::nullopt;
}

HoverPreviewSync::HoverPreviewSync(Clock clock)
    : m_clock(std::move(clock))
{
}

void HoverPreviewSync::clear()
{
    m_showAt.reset();
    m_showFor.clear();
    m_hideAt.reset();
    m_pendingIDs.clear();
}

HoverDecision HoverPreviewSync::sync(const HoverGate& gate, const QStringList& hoveredIDs, const QStringList& presentedIDs,
    const HoverBubbleState& bubble, bool immediate)
{
    // 1. Gate: any failed condition sends the bubble away.
    if (!gate.open(hoveredIDs)) {
        clear();
        return {.command = bubble.exists ? HoverCommand::hide : HoverCommand::none};
    }
    // 2. The pointer on its way into the bubble keeps it.
    if (bubble.exists && (bubble.pointerOnBubble || bubble.pointerInCorridor)) {
        // Only the waiting hide is dropped here; a waiting show and the pending ids stay as they
        // were.
        m_hideAt.reset();
        return {};
    }
    // 3. Nothing hovered: the bubble goes after the grace.
    if (hoveredIDs.isEmpty()) {
        m_showAt.reset();
        m_showFor.clear();
        m_pendingIDs.clear();
        // The grace is set once and not extended by later calls: a hover lost at 1000 hides at
        // 1120, even if `sync` runs again at 1050.
        if (!m_hideAt && bubble.exists && bubble.visible)
            m_hideAt = m_clock() + hideGrace;
        return {};
    }
    // 4. Hovered meetings: only the presented ones are shown.
    m_hideAt.reset();
    // Something is hovered but none of it is presented, so the bubble goes without the grace.
    if (presentedIDs.isEmpty())
        return {.command = HoverCommand::hide};
    // 5. Immediate: shown now.
    if (immediate) {
        m_showAt.reset();
        m_showFor.clear();
        // Recording the ids makes the next call with the same meetings count as a repeat, so it
        // starts no new delay.
        m_pendingIDs = presentedIDs;
        return {.command = HoverCommand::show, .ids = presentedIDs};
    }
    // 6. The same meetings: a visible bubble refreshes, else the delay acts.
    if (presentedIDs == m_pendingIDs) {
        // While the bubble is not yet visible, a repeat leaves the deadline alone. A show due at
        // 1040 stays due at 1040 when `sync` runs again at 1030; restarting the delay would let
        // frequent calls postpone it forever.
        if (bubble.exists && bubble.visible)
            return {.command = HoverCommand::show, .ids = presentedIDs};
        return {};
    }
    // 7. Other meetings: a visible bubble switches at once, else after the delay.
    m_showAt.reset();
    m_pendingIDs = presentedIDs;
    if (bubble.exists && bubble.visible) {
        m_showFor.clear();
        return {.command = HoverCommand::show, .ids = presentedIDs};
    }
    m_showAt = m_clock() + showDelay;
    m_showFor = presentedIDs;
    return {};
}

std::optional<qint64> HoverPreviewSync::nextDeadline() const
{
    if (m_showAt && m_hideAt)
        return std::min(*m_showAt, *m_hideAt);
    return m_showAt ? m_showAt : m_hideAt;
}

HoverDecision HoverPreviewSync::fire(const HoverGate& gate, const QStringList& hoveredIDs, const QStringList& presentedIDs,
    const HoverBubbleState& bubble)
{
    const qint64 now = m_clock();
    // A call before the deadline changes nothing, so `nextDeadline` still reports it and the
    // caller can wait again.
    if (m_showAt && *m_showAt <= now) {
        const QStringList target = m_showFor;
        m_showAt.reset();
        m_showFor.clear();
        // Conditions are checked again after the wait.
        if (target == m_pendingIDs)
            return sync(gate, hoveredIDs, presentedIDs, bubble, true);
    }
    if (m_hideAt && *m_hideAt <= now) {
        // The deadline is spent even when the bubble may stay; a later `sync` with nothing hovered
        // starts a new grace.
        m_hideAt.reset();
        if (hoveredIDs.isEmpty() && bubble.exists && !bubble.pointerOnBubble && !bubble.pointerInCorridor)
            return {.command = HoverCommand::hide};
    }
    return {};
}

} // namespace tarnwick
