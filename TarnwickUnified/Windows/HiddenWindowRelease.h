#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

namespace tarnwick {

// Gives a top-level window's native window and its backing store (a
// shared-memory image as large as the window) back once the window has
// stayed hidden for `delay`, and returns the freed heap to the system.
// Showing it again creates both anew; the widget keeps its geometry, flags,
// opacity and content, so it looks as before. A window hidden only for a
// transition is shown again within the delay and keeps them.
class HiddenWindowRelease final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds delay{1500};

    // Owned by the window from here.
    static void install(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HiddenWindowRelease(QWidget& window);
    void release();

    QWidget& m_window;
    QTimer m_timer;
};

} // namespace tarnwick
