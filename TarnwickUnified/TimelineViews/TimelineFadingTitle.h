#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace tarnwick {

// An event title on one line within a width: cut at the trailing edge and
// faded over its last few points instead of ending in an ellipsis.
struct TimelineFadingTitle {
    // Longer titles are cut before measuring or layout, so they cost no more
    // than this many characters; a cut title always fades.
    static constexpr int characterCap = 512;

    QString text;
    double width = 0;
    QFont font;
    double scale = 1;

    // Whitespace runs become single spaces; leading and trailing go.
    QString normalizedText() const;
    // The first 512 user-perceived characters of the normalised text.
    QString displayedText() const;
    bool overflows() const;
    // Width of the trailing fade: min(0.3 × width, 12 × scale), 0 without
    // overflow or for a negative width.
    double fadeWidth() const;

    // Draws the title with its top-leading corner at `origin`.
    void paint(QPainter& painter, QPointF origin) const;

    // The spoken label is the stored title, unshortened.
    QString accessibilityLabel() const { return text; }
};

} // namespace tarnwick
