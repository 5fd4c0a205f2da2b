#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace tarnwick {

// Places the details' action buttons left to right and wraps onto a further
// row when the width runs out; `spacing` is the gap both ways.
class MeetingActionLayout : public QLayout {
    Q_OBJECT
public:
    struct Arrangement {
        std::vector<QRectF> frames; // in item order
        double height = 0;

        bool operator==(const Arrangement&) const = default;
    };

    explicit MeetingActionLayout(QWidget* parent = nullptr, int spacing = 8);
    ~MeetingActionLayout() override;

    // The rows for items of these ideal sizes in `width`: an item wider than
    // the width on its own starts a row and is narrowed to it.
    static Arrangement arrange(const std::vector<QSizeF>& ideals, double width, double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> ideals() const;

    QList<QLayoutItem*> m_items;
};

} // namespace tarnwick
