#pragma once

#include "PrepViews/PrepPanelSources.h"

#include <QPoint>
#include <QWidget>

class QStackedLayout;

namespace tarnwick {

class MorningContentSurface;
class MorningContentView;
class MorningDaySummaryView;

// The morning panel's content: the day summary until a brief (or its
// placeholder) is published, then the brief's surface with the day column
// in its side column. Dragging the surface's title moves the panel.
class MorningBriefView final : public QWidget {
    Q_OBJECT

public:
    explicit MorningBriefView(const PrepPanelSources& sources, QWidget* parent = nullptr);

    MorningDaySummaryView& daySummary() const { return *m_summary; }
    MorningContentView& content() const { return *m_content; }
    // Whether the brief's face is the one shown.
    bool showsContent() const;

Q_SIGNALS:
    void dragStarted(QPoint globalPosition);
    void dragMoved(QPoint globalPosition);
    void dragFinished(QPoint globalPosition);

private:
    void follow();
    void furnish(MorningContentSurface* surface);

    PrepPanelSources m_sources;
    QStackedLayout* m_faces = nullptr;         // owned by this
    MorningDaySummaryView* m_summary = nullptr; // children of this
    MorningContentView* m_content = nullptr;
};

} // namespace tarnwick
