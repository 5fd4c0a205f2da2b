#pragma once

#include <QWidget>

namespace tarnwick {

// One part of the assistant and preparation pages. It owns no data: the page
// asks it to read the model and the brief feature again after they change
// (at most once per event-loop turn, and only while the page is shown), and
// it updates its rows in place.
class BriefSettingsSection : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void refresh() = 0;
};

} // namespace tarnwick
