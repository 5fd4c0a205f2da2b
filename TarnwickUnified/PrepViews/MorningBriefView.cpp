/*
 * Stacks the day summary and the brief's content in one widget and shows the content while the
 * model has some. When the content view replaces its surface, a new day column goes into that
 * surface's slot and its header's drag signals are passed on as this view's own.
 */
#include "PrepViews/MorningBriefView.h"

#include "AppModel/MorningFeatures.h"
#include "PrepViews/MorningContentSurface.h"
#include "PrepViews/MorningContentView.h"
#include "PrepViews/MorningDayColumn.h"
#include "PrepViews/MorningDaySummaryView.h"
#include "PrepViews/MorningSurfaceHeader.h"
#include "PrepViews/PanelDragRegion.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarnwick {

MorningBriefView::MorningBriefView(const PrepPanelSources& sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
{
    m_faces = new QStackedLayout(this); // owned by this
    m_summary = new MorningDaySummaryView(sources, this);
    m_content = new MorningContentView(sources, this);
    m_faces->addWidget(m_summary);
    m_faces->addWidget(m_content);
    connect(m_content, &MorningContentView::surfaceReplaced, this, &MorningBriefView::furnish);
    // The content view may have made its first surface in its constructor, before the connection
    // above existed, so that one is furnished by hand.
    if (m_content->surface())
        furnish(m_content->surface());
    // Connected after the content view's own connection: Qt runs slots in connection order, so the
    // new surface exists before the faces switch.
    connect(&sources.morning, &MorningFeatures::contentChanged, this, &MorningBriefView::follow);
    follow();
}

bool MorningBriefView::showsContent() const
{
    return m_faces->currentWidget() == m_content;
}

void MorningBriefView::follow()
{
    // The content view makes its surface for the new snapshot first.
    m_faces->setCurrentWidget(m_sources.morning.content() ? static_cast<QWidget*>(m_content) : m_summary);
}

void MorningBriefView::furnish(MorningContentSurface* surface)
{
    if (!surface)
        return;
    auto* column = new MorningDayColumn(m_sources, surface->state(), &surface->dayColumnSlot()); // owned by the slot
    surface->dayColumnSlot().layout()->addWidget(column);
    const PanelDragRegion& region = surface->header().dragRegion();
    connect(&region, &PanelDragRegion::dragStarted, this, &MorningBriefView::dragStarted);
    connect(&region, &PanelDragRegion::dragMoved, this, &MorningBriefView::dragMoved);
    connect(&region, &PanelDragRegion::dragFinished, this, &MorningBriefView::dragFinished);
}

} // namespace tarnwick
