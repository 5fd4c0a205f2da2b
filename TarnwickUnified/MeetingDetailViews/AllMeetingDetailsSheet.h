#pragma once

#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarnwick {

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

    // The times are written by `timeText`, with the day when `dated`.
    using TimeText = std::function<QString(Instant, bool dated)>;

    static std::vector<Line> lines(const Event& event, const TimeText& timeText);

    // `openLink` receives the links clicked in the invitation.
    AllMeetingDetailsSheet(const Event& event, const TimeText& timeText, std::function<void(const QUrl&)> openLink,
        QWidget* parent = nullptr);

Q_SIGNALS:
    void done();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarnwick
