#pragma once

#include <QLayout>
#include <QList>

namespace tarnwick {

// The cards of the usage page side by side: one row while every card gets
// at least `rowMinimum`, else a grid of as many columns of at least
// `gridMinimum` as the width holds. Cards share the width evenly and sit at
// the top of their row.
class UsageCardFlow final : public QLayout {
public:
    UsageCardFlow(int rowMinimum, int gridMinimum, int spacing, QWidget* parent = nullptr);
    ~UsageCardFlow() override;

    // The columns at a width: every card in one row, or the grid's.
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_rowMinimum;
    int m_gridMinimum;
    int m_gap;
};

} // namespace tarnwick
