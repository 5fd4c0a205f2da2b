/*
 * Lays out cards left to right in equal columns, with further rows below. One private pass,
 * arrange, serves both needs: with place off it only measures, which answers heightForWidth,
 * sizeHint and minimumSize, and with place on setGeometry moves the items. Both uses take their
 * columns from columnsFor, so the measured height fits the placed rows at the same width.
 */
#include "SettingsViews/UsageCardFlow.h"

#include <QWidget>

#include <algorithm>

namespace tarnwick {

UsageCardFlow::UsageCardFlow(int rowMinimum, int gridMinimum, int spacing, QWidget* parent)
    : QLayout(parent)
    , m_rowMinimum(rowMinimum)
    , m_gridMinimum(gridMinimum)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

UsageCardFlow::~UsageCardFlow()
{
    while (QLayoutItem* item = takeAt(0))
        delete item; // the layout owns its items
}

void UsageCardFlow::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* UsageCardFlow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int UsageCardFlow::columnsFor(int width) const
{
    const int n = std::max(1, count());
    // With 4 cards, a row minimum of 200, a grid minimum of 150 and a gap of 10, one row needs 4 *
    // 200 + 3 * 10 = 830.
    if (n * m_rowMinimum + (n - 1) * m_gap <= width)
        return n;
    // Columns have one gap fewer than their count, so one gap is added before dividing: 500 wide
    // in that example gives 510 / 160 = 3. The lower bound of 1 keeps arrange from dividing by
    // zero.
    return std::clamp((width + m_gap) / (m_gridMinimum + m_gap), 1, n);
}

QSize UsageCardFlow::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : m_items)
        width += item->sizeHint().width();
    width += std::max(0, count() - 1) * m_gap;
    return QSize(width, heightForWidth(width));
}

QSize UsageCardFlow::minimumSize() const { return QSize(m_gridMinimum, heightForWidth(m_gridMinimum)); }

int UsageCardFlow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void UsageCardFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int UsageCardFlow::arrange(const QRect& rect, bool place) const
{
    const int columns = columnsFor(rect.width());
    const int cell = std::max(0, (rect.width() - (columns - 1) * m_gap) / columns);
    int y = rect.top();
    for (int first = 0; first < count(); first += columns) {
        const int last = std::min(count(), first + columns);
        int rowHeight = 0;
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = m_items[i];
            rowHeight = std::max(rowHeight,
                item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height());
        }
        if (place) {
            for (int i = first; i < last; ++i) {
                QLayoutItem* item = m_items[i];
                const int height = item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height();
                item->setGeometry(QRect(rect.left() + (i - first) * (cell + m_gap), y, cell, height));
            }
        }
        y += rowHeight + (last < count() ? m_gap : 0);
    }
    return y - rect.top();
}

} // namespace tarnwick
