#include "PrepViews/AgentBriefContent.h"

#include "AppModel/AppModel.h"

namespace tarnwick {

AgentBriefContent::AgentBriefContent(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {}

void AgentBriefContent::refresh() {}

} // namespace tarnwick
