#pragma once

#include <QThread>
#include <QtGlobal>

namespace tarnwick {

// The thread an object was made on. An object that lives on one thread and
// takes no locks holds one and checks it at each entry point, so a call from
// another thread stops a debug build at the caller instead of racing.
class ThreadAffinity {
public:
    void check() const
    {
        Q_ASSERT_X(QThread::currentThread() == m_owner, "ThreadAffinity", "called from a thread other than its owner's");
    }

private:
    QThread* m_owner = QThread::currentThread();
};

} // namespace tarnwick
