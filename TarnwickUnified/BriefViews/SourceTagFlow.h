#pragma once

// Chips placed left to right, wrapping onto new rows:
//   auto* flow = new SourceTagFlow(4, container); // container takes the layout
//   flow->addWidget(chip);

#include <QLayout>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tarnwick {

// A flow of chips. `spacing` (points) separates chips in a row and rows from
// each other. A chip goes to a new row when it would pass the right edge,
// unless it is the first of its row: that one stays even when wider than
// the flow. Chips of a row share their top edge; nothing is justified. The
// layout takes the full width it is given. Main thread.
class SourceTagFlow final : public QLayout {
    Q_OBJECT
public:
    // Where every chip goes for one available width.
    struct Placement {
        std::vector<QPointF> origins;
        double width = 0;
        double height = 0;
        bool operator==(const Placement&) const = default;
    };

    // The width asked for when the caller offers none.
    static constexpr double unproposedWidth = 520;

    explicit SourceTagFlow(double spacing, QWidget* parent = nullptr);
    ~SourceTagFlow() override;

    double flowSpacing() const { return m_spacing; }

    // The measuring pass over chip sizes already measured against `width`.
    static Placement chipOrigins(const std::vector<QSizeF>& sizes, double width, double spacing);
    // The size for an offered width: the full width (none offered: 520;
    // never under 1) by the height of the rows.
    static QSizeF sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes,
                               double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Each visible chip's size when offered `width`, with its item.
    std::vector<QSizeF> measure(double width, std::vector<QLayoutItem*>* shown = nullptr) const;

    std::vector<QLayoutItem*> m_items; // owned: QLayout deletes what takeAt does not return
    double m_spacing;
};

} // namespace tarnwick
