#pragma once

#include "DomainModel/Event.h"

#include <QWidget>

#include <vector>

namespace tarnwick {

class AppModel;

// What the details show while several meetings are selected: "Meeting info"
// with the close button, "Choose a meeting · N" and one button per selected
// meeting, in timeline order. Choosing one leaves it the only selection.
class MeetingChooserView : public QWidget {
    Q_OBJECT
public:
    MeetingChooserView(AppModel& model, std::vector<Event> events, double width, QWidget* parent = nullptr);

    // The model's timeline events whose ids are selected, in timeline order.
    static std::vector<Event> selectedEvents(AppModel& model);

    // The height the chooser needs at its width.
    int preferredHeight() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppModel& m_model;
};

} // namespace tarnwick
