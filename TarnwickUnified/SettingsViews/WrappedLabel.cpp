/*
 * Keeps a small ring of measured heights by width: each query first compares a snapshot of what
 * shapes the text with the stored one, and a difference empties the ring before it is searched.
 */
#include "SettingsViews/WrappedLabel.h"

#include <QEvent>

#include <algorithm>

namespace tarnwick {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

WrappedLabel::Shape WrappedLabel::shape() const
{
    return Shape{.text = text(),
        .font = font(),
        .contents = contentsMargins(),
        .margin = margin(),
        .indent = indent(),
        .alignment = int(alignment()),
        .format = int(textFormat()),
        .interaction = int(textInteractionFlags()),
        .wrap = wordWrap(),
        .dpiX = logicalDpiX(),
        .dpiY = logicalDpiY()};
}

int WrappedLabel::heightForWidth(int width) const
{
    // A picture's height is QLabel's own business.
    if (!pixmap().isNull() || movie())
        return QLabel::heightForWidth(width);
    Shape now = shape();
    if (m_shape != now) {
        m_shape = std::move(now);
        m_heights.fill(std::nullopt);
    }
    const auto known = std::ranges::find_if(m_heights, [width](const auto& m) { return m && m->width == width; });
    if (known != m_heights.end())
        return (*known)->height;
    const int height = QLabel::heightForWidth(width);
    // With four slots, a fifth distinct width overwrites the oldest measurement; a repeated width
    // returns above and does not move the ring on.
    m_heights[m_next] = Measured{width, height};
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

// Dropping the snapshot makes the next height query see a difference, and that query clears the
// remembered heights.
void WrappedLabel::changeEvent(QEvent* event)
{
    // A style or screen may measure the same text differently.
    m_shape.reset();
    QLabel::changeEvent(event);
}

} // namespace tarnwick
