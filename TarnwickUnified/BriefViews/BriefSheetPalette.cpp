/*
 * Recolours a copy of the given palette in dark tones with white text; roles not set here keep the
 * colours they came with.
 */
#include "BriefViews/BriefSheetPalette.h"

#include <QColor>

namespace tarnwick {

QPalette briefSheetPalette(QPalette palette)
{
    const QColor window = QColor::fromRgbF(0.16, 0.17, 0.20);
    const QColor text(Qt::white);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, window);
    palette.setColor(QPalette::AlternateBase, window.lighter(115));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        palette.setColor(role, text);
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgbF(1, 1, 1, 0.55));
    // This must follow the loop above: setColor() without a group writes every group, so it would
    // turn the dimmed disabled text back to full white.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor::fromRgbF(1, 1, 1, 0.4));
    palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.25, 0.61, 1.0, 0.45));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, QColor::fromRgbF(0.25, 0.61, 1.0));
    return palette;
}

} // namespace tarnwick
