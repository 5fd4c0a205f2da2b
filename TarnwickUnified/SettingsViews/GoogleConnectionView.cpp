#include "SettingsViews/GoogleConnectionView.h"

namespace tarnwick {

GoogleConnectionView::GoogleConnectionView(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {}

} // namespace tarnwick
