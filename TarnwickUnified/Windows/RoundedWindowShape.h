#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPainterPath>

#include <functional>
#include <optional>

class QWidget;

namespace tarnwick {

// Cuts a frameless, translucent window to its rounded outline while no
// compositing manager runs: X shows the clear corners of such a window as
// black squares then. The cut follows every resize and every show of the
// window (and of the child the outline is drawn on), goes when a compositing
// manager starts and comes back when it ends. The window paints its own
// edge, so it also asks the compositing manager for no shadow of its
// rectangle, and what it has not painted yet stays clear. Off X11 nothing
// is cut. Main
// thread only; a child of the window.
class RoundedWindowShape final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The outline in window coordinates.
    using Outline = std::function<QPainterPath()>;

    // `surface`, when given, is the child whose size the outline follows.
    RoundedWindowShape(QWidget& window, Outline outline, QWidget* surface = nullptr);

    // Cuts again: the outline changed without a resize.
    void update();
    // Whether the window is cut to its outline now.
    bool cut() const { return m_cut; }
    // Whether a compositing manager blends windows; none: the X server is
    // asked at every change, and off X11 the answer is yes.
    void setCompositing(std::optional<bool> compositing);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool compositing() const;

    QWidget& m_window;
    Outline m_outline;
    std::optional<bool> m_compositing;
    // The X server's last answer, while it reports changes.
    std::optional<bool> m_serverCompositing;
    bool m_cut = false;
};

} // namespace tarnwick
