#pragma once

#include "AppModel/CalendarConnectionRow.h"
#include "DomainModel/AppearanceOptions.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarnwick {

// The widget's calendar connection row, painted over the model's block
// rectangle: an icon tile, the headline and detail, and the action capsule
// at the chooser's anchor. Lengths follow the timeline scale.
struct CalendarConnectionView {
    CalendarConnectionRow row;
    QRectF rect; // the model's block layout
    double scale = 1;
    Appearance appearance = Appearance::lightText;
    // The pointer is over the row: the capsule brightens.
    bool hovered = false;

    // The row's text and icon colour.
    QColor content() const;
    QColor detailColor() const;
    QRectF capsule() const;
    // The capsule's gradient ends.
    QColor capsuleTop() const;
    static QColor capsuleBottom();

    void paint(QPainter& painter) const;
};

} // namespace tarnwick
