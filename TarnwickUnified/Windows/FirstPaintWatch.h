#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tarnwick {

// Runs `ready` once, in the turn after the window first paints, or when
// `fallbackMs` pass without a paint, whichever comes first. A compositor
// shows a freshly mapped window that has not painted as black for a frame;
// whatever that window replaces goes only once it has a painted buffer.
// Destroying the watch drops the run. Main thread only.
class FirstPaintWatch final : public QObject {
    Q_OBJECT

public:
    FirstPaintWatch(QWidget& window, int fallbackMs, std::function<void()> ready);
    ~FirstPaintWatch() override;

    bool pending() const { return bool(m_ready); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    QPointer<QWidget> m_window;
    std::function<void()> m_ready;
    QTimer m_fallback;
};

} // namespace tarnwick
