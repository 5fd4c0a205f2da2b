#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <map>
#include <optional>

namespace tarnwick {

// "✓" for no meetings left, the count up to 10, "10+" above; none without a count.
std::optional<QString> statusBadgeText(std::optional<int> count);

// What a status image shows in words: the monogram's name without a badge,
// "Pellmoor Calendar · 3" with one.
QString statusImageDescription(std::optional<int> count);

// The 20 × 20 point tray image at `pixelSize` pixels. Without a badge the
// letter fills the square; with one the letter sits higher and a gap is
// knocked out of its stroke around the badge text at the bottom right. Mark
// and text are drawn in `ink`, the colour of the panel's text.
QImage renderStatusItemImage(const std::optional<QString>& badge, int pixelSize, const QColor& ink);

// The tray icons, one per badge text, made once and reused: refreshing the
// badge after every model change costs a lookup. Only the plain image (no
// count) is made afresh, which happens rarely. Main thread.
class StatusBadgeImages {
public:
    explicit StatusBadgeImages(QColor ink = Qt::black);

    // The icon for a count, at the usual panel icon sizes.
    QIcon statusItemImage(std::optional<int> count);
    // A new panel text colour; drops the icons drawn in the old one.
    void setInk(const QColor& ink);
    const QColor& ink() const { return m_ink; }
    std::size_t cachedCount() const { return m_images.size(); }

    // The pixel sizes each icon carries, so the panel picks its own.
    static constexpr int pixelSizes[] = {16, 20, 22, 24, 32, 40, 44, 48, 64};

private:
    QIcon makeIcon(const std::optional<QString>& badge) const;

    QColor m_ink;
    std::map<QString, QIcon> m_images; // at most 12: "✓", 1 to 10 and "10+"
};

} // namespace tarnwick
