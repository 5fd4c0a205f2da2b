#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

namespace tarnwick {

class HoverGlassSurface;
class MeetingDetailPanel;
class MeetingPrepMorphSurface;

// The meeting details growing out of the hover bubble inside the details'
// own window. For one presentation the panel, started at the bubble's frame,
// is drawn by a glass surface like the bubble's that holds the bubble's
// content (lent, not copied) and the details (taken out of the panel, laid
// out once at their final size). As the window grows the surface expands:
// the pointer shrinks away, the margin goes and the corners grow from 12 to
// 18. The bubble's content stays until 80 % of the time; then the details
// replace it and fade in over the rest, a single meeting's summary widening
// from the bubble's width to the panel's. While its content is lent, the
// bubble's window paints nothing: it keeps showing the bubble as it was
// until it hides, not its glass emptied. Main thread only.
class MeetingDetailGrowth final {
public:
    struct Bubble {
        // The bubble's surface: its shape, style and content.
        HoverGlassSurface& surface;
        // The bubble shows one meeting, not a list.
        bool singleRow = false;
    };

    // `target` is the panel's frame size at the end.
    MeetingDetailGrowth(MeetingDetailPanel& panel, Bubble bubble, QSize target);
    // Settles.
    ~MeetingDetailGrowth();

    MeetingDetailGrowth(const MeetingDetailGrowth&) = delete;
    MeetingDetailGrowth& operator=(const MeetingDetailGrowth&) = delete;

    // One frame at the animation's linear progress 0...1.
    void step(double progress);
    // The details back into the panel, opaque and at their full width, the
    // bubble's content back into the bubble, the panel drawing itself again.
    // Nothing the second time.
    void settle();

    // While growing.
    HoverGlassSurface* surface() const;
    MeetingPrepMorphSurface* morph() const;
    // The expansion the bubble had when the growth began.
    double startExpansion() const { return m_p0; }
    QSize bubbleContentSize() const { return m_bubbleContent; }
    // The details replaced the bubble's content.
    bool swapped() const { return m_swapped; }

private:
    QPointer<MeetingDetailPanel> m_panel;
    QPointer<HoverGlassSurface> m_surface;
    QPointer<MeetingPrepMorphSurface> m_morph;
    // The bubble's window, its painting held while its content is lent.
    QPointer<QWidget> m_heldBubble;
    QSize m_target;
    QSize m_bubbleContent;
    double m_p0 = 0;
    bool m_singleRow = false;
    int m_bubbleWidth = 0;
    bool m_swapped = false;
    bool m_settled = false;
};

} // namespace tarnwick
