#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "TimelineViews/DisplayOptions.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarnwick {

// The bubble's outline around a body rectangle (widget coordinates, y down):
// a rounded rectangle with a small rounded pointer on its bottom edge, or on
// its top edge when `pointerOnTop`. As `progress` goes from 0 to 1 (the
// bubble growing into the meeting details) the pointer shrinks away and the
// corners grow from 12 to 18. The tip's x is `pointerX` kept 28 clear of the
// body's ends; everything lies 0.6 inside the rectangle so strokes stay in.
// One path serves painting, masking and hit testing.
QPainterPath hoverBubblePath(bool pointerOnTop, const QRectF& rect, double pointerX, double progress);

// The painter of the bubble's chrome: under the content the shadow, the
// dark gradient body and the glow under the pointer; over it (`foreground`)
// the inner glow, the border line and the border glow near the pointer.
// Never takes the mouse.
class HoverChrome final : public QWidget {
    Q_OBJECT

public:
    HoverChrome(bool foreground, QWidget* parent);

    struct State {
        double pointerX = 180;
        double progress = 0;
        bool pointerOnTop = false;
        HoverAppearance style;
        DisplayOptions display;
    };
    void setState(const State& state);
    bool foreground() const { return m_foreground; }

    // Paints into any painter over `bounds`; what `paintEvent` does.
    static void paintChrome(QPainter& painter, const QRectF& bounds, const State& state, bool foreground);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_foreground = false;
    State m_state;
};

// The content view of the hover bubble's window: the hosted content in a
// rounded body with a pointer at the hovered meeting, painted chrome under it
// and a rim over it, inside a 24 point transparent margin that holds the
// shadow. The same surface carries the meeting details when the bubble grows:
// the margin, the pointer and the corner rounding follow the expansion.
class HoverGlassSurface final : public QWidget {
    Q_OBJECT

public:
    static constexpr double effectInset = 24;

    // Takes ownership of `content`.
    explicit HoverGlassSurface(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // Replaces the hosted content; the old one is deleted.
    void setContent(QWidget* content);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const std::optional<double>& expansionProgress() const { return m_expansionProgress; }
    void setExpansionProgress(std::optional<double> progress);
    bool pointerOnTop() const { return m_pointerOnTop; }
    void setPointerOnTop(bool onTop);
    const std::optional<QSizeF>& fixedContentSize() const { return m_fixedContentSize; }
    void setFixedContentSize(std::optional<QSizeF> size);
    const HoverAppearance& style() const { return m_style; }
    void setStyle(const HoverAppearance& style);
    double pointerX() const { return m_pointerX; }
    void setPointerX(double x);
    void setDisplayOptions(const DisplayOptions& options);
    const DisplayOptions& displayOptions() const { return m_display; }
    void setContentAlpha(double alpha);
    void invalidateLayout() { relayout(); }

    // The expansion in use: the progress clamped to 0...1 when set, else 1
    // when expanded and 0 when not.
    double clampedExpansion() const;
    // The body: the bounds less the margin of the current expansion.
    QRectF body() const;
    // The outline the surface paints and masks with.
    QPainterPath outline() const;
    // Whether a point (surface coordinates) lies inside the outline.
    bool bubbleContains(QPointF point) const;
    // Whether the surface is large enough to draw anything.
    bool drawable() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QPointer<QWidget> m_content;
    HoverChrome* m_chrome = nullptr;
    HoverChrome* m_rim = nullptr;
    HoverAppearance m_style;
    DisplayOptions m_display;
    bool m_expanded = false;
    std::optional<double> m_expansionProgress;
    bool m_pointerOnTop = false;
    std::optional<QSizeF> m_fixedContentSize;
    double m_pointerX = 180;
};

} // namespace tarnwick
