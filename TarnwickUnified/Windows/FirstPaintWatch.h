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
// Destroying the watch, or `stop`, drops the run. Main thread only.
class FirstPaintWatch final : public QObject {
    Q_OBJECT

public:
    // Watching nothing until `start`.
    explicit FirstPaintWatch(QWidget& window);
    FirstPaintWatch(QWidget& window, int fallbackMs, std::function<void()> ready);
    ~FirstPaintWatch() override;

    // Watches for the next paint; a run still pending is dropped. May be
    // called from within `ready`.
    void start(int fallbackMs, std::function<void()> ready);
    void stop();
    bool pending() const { return bool(m_ready); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    QPointer<QWidget> m_window;
    std::function<void()> m_ready;
    QTimer m_fallback;
    // Raised by every start and stop: a run queued before is inert.
    quint64 m_round = 0;
};

} // namespace tarnwick
