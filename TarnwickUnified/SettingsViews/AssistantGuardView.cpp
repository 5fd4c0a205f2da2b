#include "SettingsViews/AssistantGuardView.h"

namespace tarnwick {

AssistantGuardView::AssistantGuardView(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options)) {}

} // namespace tarnwick
