#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>
#include <optional>

namespace tarnwick {

// A word-wrapping label that remembers its heights for the last few widths
// until what shapes its text changes. A page's layout asks each label's
// height again for every width it tries, and for the minimum as well, each
// time any row of the page changes; without this every wrapped label of the
// page is shaped anew for a change to one of them.
class WrappedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Everything the label's own height for a width reads.
    struct Shape {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int alignment = 0;
        int format = 0;
        int interaction = 0;
        bool wrap = false;
        int dpiX = 0;
        int dpiY = 0;
        bool operator==(const Shape&) const = default;
    };
    struct Measured {
        int width = 0;
        int height = 0;
    };

    Shape shape() const;

    mutable std::optional<Shape> m_shape;
    mutable std::array<std::optional<Measured>, 4> m_heights;
    mutable std::size_t m_next = 0;
};

} // namespace tarnwick
