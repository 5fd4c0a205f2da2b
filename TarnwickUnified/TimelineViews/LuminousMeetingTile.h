#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QFont>
#include <QString>

#include <optional>

class QPainter;

namespace tarnwick {

class TileShadowCache;

// One meeting drawn as a native tile: a rounded gradient card with a corner
// glow, a gradient border, fitted text and chevrons where the meeting runs
// past the visible range. A plain value: an unchanged tile is not redrawn.
struct LuminousMeetingTile {
    QString color;
    QString title;
    std::optional<QString> subtitle;
    double width = 0;
    double height = 0;
    double scale = 1;
    bool clippedLeft = false;
    bool clippedRight = false;
    bool declined = false;
    bool hovered = false;
    bool highContrast = false;
    MeetingBlockStyle style = MeetingBlockStyle::luminous;
    // Room the host keeps at the trailing end for its overlap badge.
    double accessoryWidth = 0;
    bool accessoryBelow = false;
    bool preserveSourceColor = false;
    bool past = false;
    // Tiles painted after it cover where its text and chevrons would go.
    bool textCovered = false;

    bool operator==(const LuminousMeetingTile&) const = default;

    // What the tile measures before it draws.
    struct Layout {
        double leadingInset = 0;
        double trailingInset = 0;
        double textWidth = 0;
        double titleLine = 0;
        double subtitleLine = 0;
        double lineGap = 0;
        bool showsSubtitle = false;
        double verticalInset = 0;
        bool showsText = false;
        // Chevrons alone when there is no room for text.
        bool showsChevronOverlay = false;
        bool showsRightChevronInOverlay = false;
    };
    Layout layout() const;

    QFont titleFont() const;
    QFont subtitleFont() const;
    QString inkColor() const;
    QString secondaryInkColor() const;
    // Opacity of the text's legibility shadow over a preserved source colour.
    double scrimOpacity() const;

    // Text width in a font, the measure handed to label fitting.
    static double textWidth(const QString& text, const QFont& font);

    // The spoken label: title and shown subtitle joined by " · ".
    QString accessibilityLabel() const;

    // Draws the tile with its top-left corner at the painter's origin. The
    // strip passes its shadow cache so a repaint does not blur again.
    void paint(QPainter& painter) const;
    void paint(QPainter& painter, TileShadowCache& shadows) const;
    // The drop shadow alone, as `paint` draws it first.
    // `copies` alike shadows one on another, drawn as one image.
    void paintShadow(QPainter& painter, TileShadowCache& shadows, int copies = 1) const;
};

} // namespace tarnwick
