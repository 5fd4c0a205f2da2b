/*
 * Holds at most one surface, built for the model's current snapshot, and swaps it whole when a
 * different snapshot arrives.
 */
#include "PrepViews/MorningContentView.h"

#include "AppModel/MorningFeatures.h"
#include "PrepViews/MorningContentSurface.h"

#include <QVBoxLayout>

namespace tarnwick {

MorningContentView::MorningContentView(const PrepPanelSources& sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
{
    auto* layout = new QVBoxLayout(this); // owned by this
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&sources.morning, &MorningFeatures::contentChanged, this, &MorningContentView::follow);
    follow();
}

void MorningContentView::follow()
{
    const auto& content = m_sources.morning.content();
    // An equal snapshot announced again keeps the surface, and so its open sheets and selection.
    if (m_surface && content && m_surface->snapshot() == *content)
        return;
    if (m_surface) {
        m_surface->hide();
        layout()->removeWidget(m_surface);
        // Deletion waits for the event loop, so code of the old surface still on the call stack
        // can finish.
        m_surface->deleteLater();
        m_surface = nullptr;
    }
    if (!content)
        return;
    m_surface = new MorningContentSurface(m_sources, *content, this, width()); // owned by this
    layout()->addWidget(m_surface);
    Q_EMIT surfaceReplaced(m_surface);
}

} // namespace tarnwick
