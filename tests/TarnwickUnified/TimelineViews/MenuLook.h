#pragma once

#include <QAction>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarnwick::testing {

// WCAG relative luminance of an opaque colour.
inline double relativeLuminance(const QColor& color)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// From 1 (no contrast) to 21 (black on white).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A menu as it renders: the colour of its ground, and how the weakest of its
// icons stands against that ground.
struct MenuLook {
    QColor ground;
    int icons = 0;
    std::optional<double> weakestIconContrast; // absent: no icons
};

inline MenuLook menuLook(QMenu& menu)
{
    menu.ensurePolished();
    if (!menu.isVisible())
        menu.resize(menu.sizeHint());
    const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    // The ground is the commonest colour of the image.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    MenuLook look;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            look.ground = QColor::fromRgb(it.key());
        }
    }

    // An icon's ink is the mean of its opaque pixels, as the menu draws it.
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible() || action->icon().isNull())
            continue;
        const QImage icon = action->icon()
                                .pixmap(16, action->isEnabled() ? QIcon::Normal : QIcon::Disabled)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        double red = 0, green = 0, blue = 0;
        int inked = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb pixel = icon.pixel(x, y);
                if (qAlpha(pixel) < 128)
                    continue;
                red += qRed(pixel), green += qGreen(pixel), blue += qBlue(pixel);
                ++inked;
            }
        }
        ++look.icons;
        const double contrast = inked == 0
            ? 1.0
            : contrastRatio(QColor::fromRgbF(float(red / inked / 255), float(green / inked / 255), float(blue / inked / 255)),
                look.ground);
        look.weakestIconContrast = std::min(look.weakestIconContrast.value_or(contrast), contrast);
    }
    return look;
}

} // namespace tarnwick::testing
