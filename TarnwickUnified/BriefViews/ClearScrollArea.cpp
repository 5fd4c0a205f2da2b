/*
 * Strips a scroll area of frame and fill in two stages: the area and its viewport at set-up, the
 * content each time a widget is placed.
 */
#include "BriefViews/ClearScrollArea.h"

#include <QScrollArea>

namespace tarnwick {

void makeClearScrollArea(QScrollArea& area)
{
    area.setWidgetResizable(true);
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setAutoFillBackground(false);
    area.viewport()->setAutoFillBackground(false);
}

void setClearContent(QScrollArea& area, QWidget* content)
{
    area.setWidget(content);
    content->setAutoFillBackground(false);
}

} // namespace tarnwick
