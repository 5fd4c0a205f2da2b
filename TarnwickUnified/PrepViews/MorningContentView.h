#pragma once

#include "PrepViews/PrepPanelSources.h"

#include <QPointer>
#include <QWidget>

namespace tarnwick {

class MorningContentSurface;

// The morning panel's face while a snapshot is published: one surface for
// the model's current snapshot, filling the width it is given. A new snapshot
// replaces the surface, whose transient state so starts at rest again.
class MorningContentView final : public QWidget {
    Q_OBJECT

public:
    explicit MorningContentView(const PrepPanelSources& sources, QWidget* parent = nullptr);

    // None while the model has no snapshot.
    MorningContentSurface* surface() const { return m_surface; }

Q_SIGNALS:
    // After the surface was made anew; the day column is placed into it.
    void surfaceReplaced(MorningContentSurface* surface);

private:
    void follow();

    PrepPanelSources m_sources;
    QPointer<MorningContentSurface> m_surface; // owned by this
};

} // namespace tarnwick
