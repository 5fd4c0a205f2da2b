#pragma once

#include <QWidget>

namespace tarnwick {

class AppModel;

// The Google source's block: connect, cancel a sign-in or disconnect, with
// the status, the load timings and where the credentials are kept. Used by
// the Calendars page and the welcome.
class GoogleConnectionView final : public QWidget {
    Q_OBJECT

public:
    explicit GoogleConnectionView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& m_model;
};

} // namespace tarnwick
