#pragma once

class QScrollArea;
class QWidget;

namespace tarnwick {

// A scroll area the panel's material shows through: no frame, no fill, no
// horizontal scrolling, and content that follows its width.
void makeClearScrollArea(QScrollArea& area);

// Puts `content` into the area. `QScrollArea::setWidget` turns the content's
// fill on, which would lay a lighter sheet over the panel: it goes off after.
void setClearContent(QScrollArea& area, QWidget* content);

} // namespace tarnwick
