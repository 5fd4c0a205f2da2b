/*
 * Turns a list of layout items into wrapped rows. `measure` gives the size of each visible item,
 * and `chipOrigins` turns those sizes into positions and a total height without touching any
 * widget. `heightForWidth` and `setGeometry` run the same two steps over the width inside the
 * margins, so the height reported for a width is the height the rows then take up. Sizes stay
 * fractional until they are handed to Qt.
 */
#include "BriefViews/SourceTagFlow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnwick {

SourceTagFlow::SourceTagFlow(double spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

SourceTagFlow::~SourceTagFlow()
{
    // Deletes only the layout items; a widget placed through one belongs to its parent widget.
    // `takeAt` removes an item from the list before returning it, so it is not deleted here a
    // second time.
    for (QLayoutItem* item : m_items)
        delete item;
}

SourceTagFlow::Placement SourceTagFlow::chipOrigins(const std::vector<QSizeF>& sizes, double width, double spacing)
{
    // 1. Nothing to place: the full width, no height.
    Placement placement{.origins = {}, .width = width, .height = 0};
    if (sizes.empty())
        return placement;
    // 2. From the top-left corner.
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    // `x` already includes the gap after the previous chip. Width 100, spacing 4, chips 60, 30 and
    // 20 wide and 16 high: the second starts at 64 and ends at 94; the third would end at 118, so
    // it goes to (0, 20), and the height is 36.
    for (const QSizeF& size : sizes) {
        // 3. A chip that would pass the edge opens a row, unless it opens one already.
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        placement.origins.emplace_back(x, y);
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    // 4. As tall as the rows.
    placement.height = y + rowHeight;
    return placement;
}

QSizeF SourceTagFlow::sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes,
                                   double spacing)
{
    const double width = std::max(proposedWidth.value_or(unproposedWidth), 1.0);
    return {width, chipOrigins(sizes, width, spacing).height};
}

// Appends to `shown` in step with the sizes, so an index means the same chip in both. Hidden items
// are skipped and leave no gap.
std::vector<QSizeF> SourceTagFlow::measure(double width, std::vector<QLayoutItem*>* shown) const
{
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // Offered the flow's width: a chip that wraps takes no more than it.
        const QSize hint = item->sizeHint();
        double w = hint.width();
        double h = hint.height();
        // At flow width 100, a wrapping chip with hint 150 and minimum 40 becomes 100 wide, with
        // its height asked anew; with minimum 120 it stays 120 and sticks out. A chip that cannot
        // wrap keeps its hint.
        if (item->hasHeightForWidth() && w > width) {
            w = std::max<double>(item->minimumSize().width(), width);
            h = item->heightForWidth(int(w));
        }
        sizes.emplace_back(w, h);
        if (shown)
            shown->push_back(item);
    }
    return sizes;
}

void SourceTagFlow::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
    invalidate();
}

int SourceTagFlow::count() const { return int(m_items.size()); }

QLayoutItem* SourceTagFlow::itemAt(int index) const
{
    // Qt walks a layout until it gets null, so an index past the end must be answered, not
    // asserted.
    return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
}

QLayoutItem* SourceTagFlow::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations SourceTagFlow::expandingDirections() const { return {}; }

int SourceTagFlow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Margins wider than the offer would leave a negative width, hence the floor of 1.
    const double inner = std::max(1, width - margins.left() - margins.right());
    const double height = chipOrigins(measure(inner), inner, m_spacing).height;
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize SourceTagFlow::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = sizeThatFits(std::nullopt, measure(unproposedWidth), m_spacing);
    return {int(std::ceil(size.width())) + margins.left() + margins.right(),
            int(std::ceil(size.height())) + margins.top() + margins.bottom()};
}

QSize SourceTagFlow::minimumSize() const
{
    const QMargins margins = contentsMargins();
    // Margins only, so a container may become narrower than its chips and let them wrap.
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void SourceTagFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const double width = std::max(1, inner.width());
    std::vector<QLayoutItem*> shown;
    const std::vector<QSizeF> sizes = measure(width, &shown);
    const Placement placement = chipOrigins(sizes, width, m_spacing);
    for (size_t i = 0; i < shown.size(); ++i) {
        const QPointF origin = placement.origins[i];
        // Positions round to the nearest pixel but sizes round up, so that a fraction never cuts a
        // chip's text.
        shown[i]->setGeometry(QRect(QPoint(inner.x() + int(std::lround(origin.x())), inner.y() + int(std::lround(origin.y()))),
                                    QSize(int(std::ceil(sizes[i].width())), int(std::ceil(sizes[i].height())))));
    }
}

} // namespace tarnwick
