/*
 * Lays widgets out in rows that wrap. arrange() does the arithmetic alone, and heightForWidth(),
 * sizeHint() and setGeometry() feed it the sizes from ideals(), so the reported height and the
 * frames set follow the same rules. Its coordinates start at 0; the callers add the margins.
 */
#include "MeetingDetailViews/MeetingActionLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnwick {

MeetingActionLayout::MeetingActionLayout(QWidget* parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

MeetingActionLayout::~MeetingActionLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item; // QLayout owns its items by raw pointer
}

MeetingActionLayout::Arrangement MeetingActionLayout::arrange(
    const std::vector<QSizeF>& ideals, double width, double spacing)
{
    Arrangement result;
    double x = 0, y = 0, rowHeight = 0;
    for (const QSizeF& ideal : ideals) {
        const double itemWidth = std::min(ideal.width(), width);
        // The test of x keeps a row's first item in place however wide it is. With width 100,
        // spacing 8 and two items of 50, the second would run from 58 to 108, so it wraps.
        if (x > 0 && x + itemWidth > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.frames.emplace_back(x, y, itemWidth, ideal.height());
        rowHeight = std::max(rowHeight, ideal.height());
        x += itemWidth + spacing;
    }
    result.height = y + rowHeight;
    return result;
}

void MeetingActionLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* MeetingActionLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// The caller owns the item from here on, as the destructor shows by deleting what it takes.
QLayoutItem* MeetingActionLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

std::vector<QSizeF> MeetingActionLayout::ideals() const
{
    std::vector<QSizeF> sizes;
    // Empty items, such as hidden widgets, get neither a frame nor a gap. setGeometry() must skip
    // the same ones, or its index would pair frames with the wrong items.
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            sizes.emplace_back(item->sizeHint());
    return sizes;
}

int MeetingActionLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = std::max(width - margins.left() - margins.right(), 0);
    return int(std::ceil(arrange(ideals(), inner, spacing()).height)) + margins.top() + margins.bottom();
}

QSize MeetingActionLayout::sizeHint() const
{
    // Without a proposed width: the natural single row.
    const auto sizes = ideals();
    double width = 0;
    for (const QSizeF& size : sizes)
        width += size.width();
    // One gap fewer than items, and none for an empty layout: three items of 50 at spacing 8 need
    // 166.
    width += spacing() * std::max<double>(double(sizes.size()) - 1, 0);
    const QMargins margins = contentsMargins();
    return {int(std::ceil(width)) + margins.left() + margins.right(),
        int(std::ceil(arrange(sizes, width, spacing()).height)) + margins.top() + margins.bottom()};
}

QSize MeetingActionLayout::minimumSize() const
{
    // A zero minimum lets the parent make the layout narrower than its single row, which is what
    // brings wrapping about.
    return {0, 0};
}

void MeetingActionLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const Arrangement arrangement = arrange(ideals(), inner.width(), spacing());
    std::size_t index = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QRectF& frame = arrangement.frames[index++];
        item->setGeometry(QRect(int(inner.x() + frame.x()), int(inner.y() + frame.y()), int(std::ceil(frame.width())),
            int(std::ceil(frame.height()))));
    }
}

} // namespace tarnwick
