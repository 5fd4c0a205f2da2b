#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

namespace tarnwick {

// Reports every mouse-button press anywhere on the screen, in this program's
// windows and in every other client's, so a popup can close on a click
// elsewhere. Only presses: no keys and no motion are watched. Main thread
// only.
class OutsideClickWatcher : public QObject {
    Q_OBJECT

public:
    // The pointer's position (Qt's global coordinates) at a left or right
    // press.
    using Press = std::function<void(QPoint)>;

    ~OutsideClickWatcher() override = default;

    // False when the window system cannot report such presses; the caller
    // then closes on focus loss instead.
    virtual bool start(Press press) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// Makes a watcher for one popup; none, or a null result, when the window
// layer has none to give.
using OutsideClickWatcherFactory = std::function<std::unique_ptr<OutsideClickWatcher>()>;

// For tests: reports the presses the test makes.
class ManualOutsideClickWatcher final : public OutsideClickWatcher {
    Q_OBJECT

public:
    explicit ManualOutsideClickWatcher(bool available = true) : m_available(available) {}

    bool start(Press press) override;
    void stop() override { m_press = nullptr; }
    bool running() const override { return bool(m_press); }

    void press(QPoint point);

private:
    bool m_available = true;
    Press m_press;
};

} // namespace tarnwick
