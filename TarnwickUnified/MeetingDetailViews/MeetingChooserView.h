#pragma once

#include "DomainModel/Event.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarnwick {

class PresentationState;

// What the details show while several meetings are selected: "Meeting info"
// with the close button, "Choose a meeting · N" and one button per selected
// meeting, in timeline order. Choosing one leaves it the only selection.
class MeetingChooserView : public QWidget {
    Q_OBJECT
public:
    // What the close button (and Escape) and a choice do; each runs after
    // the click, since it rebuilds whatever hosts this view.
    struct Actions {
        std::function<void()> close;
        std::function<void(const QString& eventID)> choose;
    };

    MeetingChooserView(Actions actions, std::vector<Event> events, double width, QWidget* parent = nullptr);

    // The presented events whose ids are `selected`, in timeline order.
    static std::vector<Event> selectedEvents(const QStringList& selected, PresentationState& presentation);

    // The height the chooser needs at its width.
    int preferredHeight() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Actions m_actions;
};

} // namespace tarnwick
