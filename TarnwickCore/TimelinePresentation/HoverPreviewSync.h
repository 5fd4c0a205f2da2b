#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnwick {

// The conditions under which the widget may show a hover bubble, in the
// order they are checked; the first that fails closes the gate.
enum class HoverGateCondition {
    activeDesktop, // the widget is on the desktop the user looks at
    noGesture, // no resize in progress or armed, no scroll gesture
    widgetLive, // the model runs, is visible and is not in move mode
    nothingSelected, // no meeting's details are open
    timelineShown, // neither the empty-day state nor a calendar setup state
    notDismissed, // none of the hovered meetings was dismissed
    notSuppressed, // the meeting whose preparation a right click opened is not hovered
};

QString hoverGateConditionName(HoverGateCondition condition);

// What the gate reads of the widget and the model at one moment.
struct HoverGate {
    bool onActiveDesktop = true;
    bool resizing = false;
    bool resizeEdgeArmed = false;
    bool scrolling = false;
    bool stopped = false;
    bool visible = true;
    bool moving = false;
    bool selection = false;
    bool emptyDayShown = false;
    bool setupStatePresent = false;
    QSet<QString> dismissedIDs;
    // Absent: no meeting is suppressed.
    std::optional<QString> suppressedID;

    // The first condition that fails for these hovered ids; none: open.
    std::optional<HoverGateCondition> closedBy(const QStringList& hoveredIDs) const;
    bool open(const QStringList& hoveredIDs) const { return !closedBy(hoveredIDs); }
};

// What the bubble reports at the moment of a decision.
struct HoverBubbleState {
    bool exists = false;
    bool visible = false;
    // The pointer is on the bubble's shape, or in the corridor from the
    // hovered block to it.
    bool pointerOnBubble = false;
    bool pointerInCorridor = false;
};

enum class HoverCommand { none, show, hide };

QString hoverCommandName(HoverCommand command);

struct HoverDecision {
    HoverCommand command = HoverCommand::none;
    // The meetings to show, for `show`.
    QStringList ids;

    bool operator==(const HoverDecision&) const = default;
};

// Decides when the widget's hover bubble appears, switches, stays and goes.
// A new meeting shows after a 40 ms delay unless a bubble is visible already,
// when it switches at once; without hovered meetings the bubble hides after a
// 120 ms grace, unless the pointer then rests on the bubble or travels the
// corridor to it. The caller runs a timer to `nextDeadline` and calls `fire`;
// the clock is injected (milliseconds, monotonic). Pure logic: it never
// touches a window.
class HoverPreviewSync {
public:
    static constexpr qint64 showDelay = 40;
    static constexpr qint64 hideGrace = 120;

    using Clock = std::function<qint64()>;

    explicit HoverPreviewSync(Clock clock);

    // One synchronisation after a change of hover or state. `hoveredIDs` are
    // the model's hovered ids; `presentedIDs` those of them that belong to
    // presented meetings, in timeline order.
    HoverDecision sync(const HoverGate& gate, const QStringList& hoveredIDs, const QStringList& presentedIDs,
        const HoverBubbleState& bubble, bool immediate);

    // When the next delayed show or hide falls due; none when none waits.
    std::optional<qint64> nextDeadline() const;
    // Runs whatever fell due by now. A delayed show re-synchronises
    // immediately while the ids are still pending; a delayed hide hides only
    // while nothing is hovered and the pointer is neither on the bubble nor
    // in the corridor.
    HoverDecision fire(const HoverGate& gate, const QStringList& hoveredIDs, const QStringList& presentedIDs,
        const HoverBubbleState& bubble);

    // Everything dropped: no delayed show or hide, no pending ids.
    void clear();

    const QStringList& pendingIDs() const { return m_pendingIDs; }
    bool showPending() const { return m_showAt.has_value(); }
    bool hidePending() const { return m_hideAt.has_value(); }

private:
    Clock m_clock;
    QStringList m_pendingIDs;
    std::optional<qint64> m_showAt;
    QStringList m_showFor;
    std::optional<qint64> m_hideAt;
};

} // namespace tarnwick
