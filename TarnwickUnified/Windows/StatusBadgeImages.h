#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <map>
#include <optional>

namespace tarnwick {

// "✓" for no meetings left, the count up to 10, "10+" above; none without a count.
std::optional<QString> statusBadgeText(std::optional<int> count);

// What a status image shows in words: the monogram's name without a badge,
// "Pellmoor Calendar · 3" with one.
QString statusImageDescription(std::optional<int> count);

// The tray image's own colours. No panel tints a Linux tray image, and a
// panel may be light or dark, so the image brings its ground with it: a
// light glyph on a dark disc reads on either.
namespace StatusImageColors {
QColor disc();  // the dark ground of the mark and of the badge
QColor glyph(); // the letter and the badge text
} // namespace StatusImageColors

// The installed symbolic icon a tray host may recolour to suit its panel.
inline const QString statusSymbolicIconName = QStringLiteral("pellmoor-calendar-symbolic");

// The square tray image at `pixelSize` pixels: the letter in a light stroke
// on a dark disc. A badge sits at the bottom right on a dark pill of its own,
// over the letter's lower bowl, its text sized to the pixels rather than to
// points so that a 16-pixel panel still shows a legible count.
QImage renderStatusItemImage(const std::optional<QString>& badge, int pixelSize);
// Where the badge's pill lies in an image of `pixelSize` pixels.
QRectF statusBadgeFrame(const QString& badge, int pixelSize);

// The tray icons, one per badge text, made once and reused: refreshing the
// badge after every model change costs a lookup. Only the plain image (no
// count) is made afresh, which happens rarely. Main thread.
//
// The plain icon also carries the symbolic icon's name, which a
// StatusNotifierItem host prefers to the images; a badged icon carries none,
// since a named icon would hide the count on every host that finds it.
class StatusBadgeImages {
public:
    // The icon for a count, at the usual panel icon sizes.
    QIcon statusItemImage(std::optional<int> count);
    std::size_t cachedCount() const { return m_images.size(); }

    // The pixel sizes each icon carries, so the panel picks its own.
    static constexpr int pixelSizes[] = {16, 22, 24, 32, 48};

private:
    static QIcon makeIcon(const std::optional<QString>& badge);

    std::map<QString, QIcon> m_images; // at most 12: "✓", 1 to 10 and "10+"
};

} // namespace tarnwick
