#pragma once

#include "TimelineGeometry/DayFreeTail.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tarnwick {

// Marks today's empty stretch after the last meeting: a short text, the
// umbrella drawing and, in the evening on glass, a faint dark wash.
struct FreeDayTailView {
    DayFreeTail tail;
    double width = 0;
    double height = 0;
    double scale = 1;
    bool darkText = false;
    // Glass background and not high contrast.
    bool ambient = false;
    bool reduceTransparency = false;
    bool increasedContrast = false;

    bool showsWash() const;
    bool showsText() const;
    // The full label from 150 × scale, else the compact one.
    QString visibleText() const;
    bool showsIllustration() const { return !tail.hasAllDayCommitment; }
    // The text as drawn, line by line: wrapped beside the drawing, at most
    // two lines and no more than the height holds (at least one); the last
    // takes the rest of the text, elided. Empty when no text shows.
    QStringList textLines() const;
    // What the row draws, text and drawing, across the tail's height: the
    // rest of the tail is empty.
    QRectF contentRect() const;
    // The text's font, 11 × scale, and the height of one of its lines.
    QFont textFont() const;
    double lineHeight() const;
    // Read in full even when the compact text shows.
    QString accessibilityLabel() const { return tail.label(); }

    // Draws in (0, 0, width, height), clipped to it.
    void paint(QPainter& painter) const;

private:
    // The content row as laid out: its lines, their width, the gap before
    // the drawing and the drawing's width, and where the row lies.
    struct Row {
        QStringList lines;
        double textWidth = 0;
        double spacing = 0;
        double illustrationWidth = 0;
        QRectF rect;
    };
    Row row() const;
    // The width the text wraps in: the row less its padding and the drawing.
    double textRoom() const;
};

} // namespace tarnwick
