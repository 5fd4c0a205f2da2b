#pragma once

#include <QPoint>
#include <QWidget>

namespace tarnwick {

// The invisible handle that moves a panel: a left press starts a drag of its
// window, moves follow the pointer and the release ends it, all in global
// coordinates. It moves nothing itself; the panel's controller does, and
// pulls the panel back into the work area on `dragFinished`, which every
// press ends with, a click without a move included. It draws nothing, so the
// header painted behind it shows through; whatever lies over it (the header's
// buttons) keeps its clicks. Main thread only.
class PanelDragRegion final : public QWidget {
    Q_OBJECT

public:
    explicit PanelDragRegion(QWidget* parent = nullptr);

    bool dragging() const { return m_dragging; }

Q_SIGNALS:
    void dragStarted(QPoint globalPosition);
    void dragMoved(QPoint globalPosition);
    void dragFinished(QPoint globalPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_dragging = false;
};

} // namespace tarnwick
