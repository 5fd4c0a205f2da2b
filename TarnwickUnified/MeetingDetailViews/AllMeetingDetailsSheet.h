#pragma once

#include "DomainModel/Event.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarnwick {

class AppModel;

// Everything the calendar supplied for one event as plain, selectable text:
// title, times, location, guests, the invitation, links, dial-in lines and
// reminders. Shown over the details; "Done" or Escape closes it.
class AllMeetingDetailsSheet : public QWidget {
    Q_OBJECT
public:
    enum class LineKind { title, times, location, attendee, heading, invitation, link, dialIn, reminders };

    struct Line {
        LineKind kind = LineKind::title;
        QString text; // of an invitation: the description as the calendar wrote it

        bool operator==(const Line&) const = default;
    };

    static std::vector<Line> lines(const AppModel& model, const Event& event);

    // `openLink` receives the links clicked in the invitation.
    AllMeetingDetailsSheet(const AppModel& model, const Event& event, std::function<void(const QUrl&)> openLink,
        QWidget* parent = nullptr);

Q_SIGNALS:
    void done();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarnwick
