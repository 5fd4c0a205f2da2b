#pragma once

#include "AppModel/TaskScheduler.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarnwick {

// The message of the last user action and the feedback line that shows it
// for a while. Every write sends `changes`.
class ModelMessages final : public QObject {
    Q_OBJECT

public:
    // `scheduler` outlives this object.
    explicit ModelMessages(TaskScheduler& scheduler) : m_scheduler(scheduler) {}

    const QString& action() const { return m_action; }
    // Also shows the message as feedback for 8 s.
    void setAction(QString value);
    const QString& feedback() const { return m_feedback; }
    void setFeedback(QString value);
    // The model stops: the feedback shown stays.
    void stop() { m_feedbackTask.reset(); }

Q_SIGNALS:
    void changes();

private:
    ThreadAffinity m_thread;
    TaskScheduler& m_scheduler;
    QString m_action;
    QString m_feedback;
    std::unique_ptr<ScheduledTask> m_feedbackTask;
};

} // namespace tarnwick
