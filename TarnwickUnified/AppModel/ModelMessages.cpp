/*
 * Publishes the last action's message and mirrors it into the feedback line, which a scheduled
 * task empties after 8 seconds.
 */
#include "AppModel/ModelMessages.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void ModelMessages::setAction(QString value)
{
    m_thread.check();
    Observable::write(this, m_action, std::move(value), static_cast<void (ModelMessages::*)()>(nullptr));
    // Dropped first, or an earlier message's pending clearing could blank this one early.
    m_feedbackTask.reset();
    setFeedback(m_action);
    m_feedbackTask = m_scheduler.schedule(8, [this] { setFeedback(QString()); });
}

void ModelMessages::setFeedback(QString value)
{
    m_thread.check();
    Observable::write(this, m_feedback, std::move(value), static_cast<void (ModelMessages::*)()>(nullptr));
}

} // namespace tarnwick
