#pragma once

#include "DomainModel/Event.h"
#include "MeetingJoin/JoinCoordinator.h"
#include "MeetingJoin/MeetingLauncher.h"
#include "Support/WebLink.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// Opens a meeting's conference link after checking that the event the user
// saw is still the one the calendar holds, that a busy camera does not forbid
// another Google Meet, and which link to open; every outcome ends as the
// model's action message. The coordinator opens the link itself.
class MeetingJoining final {
public:
    static constexpr auto meetHost = "meet.google.com";

    MeetingJoining(AppModel& model, std::unique_ptr<MeetingLauncher> launcher);
    MeetingJoining(const MeetingJoining&) = delete;
    MeetingJoining& operator=(const MeetingJoining&) = delete;

    // `link`: the one the user picked, else the event's first; `seen`: the
    // event as the caller showed it, else looked up by id. The task, when
    // one started, completes the join; callers may drop it.
    std::optional<QCoro::Task<>> join(const QString& id, std::optional<WebLink> link, std::optional<Event> seen,
        bool selectWhenCameraBusy);
    // The status menu's "Join meeting": the targets it cached, else the
    // launch targets now.
    void joinNextMeeting(std::optional<std::vector<Event>> targets = std::nullopt);
    // True when it refused a Google Meet link because the camera is busy,
    // and said so.
    bool cameraBlocksMeetLink(const std::optional<WebLink>& link);

    JoinCoordinator& coordinator() { return *m_coordinator; }

private:
    struct Request {
        QString id;
        std::optional<WebLink> requestedLink;
        std::optional<Event> seen;
        bool selectWhenCameraBusy = false;
        std::optional<WebLink> chosenLink;
    };

    // The event the calendar holds now, when it may be joined; otherwise
    // the reason was reported.
    std::optional<Event> confirm(const Request& request, bool requireSuccessfulRead);
    QCoro::Task<> launch(Event confirmed, std::optional<WebLink> link);
    QCoro::Task<> revalidateAndJoin(Request request, qint64 revision, bool readWasRunning);
    void report(const QString& message);

    AppModel& m_model;
    std::unique_ptr<JoinCoordinator> m_coordinator;
    bool m_revalidating = false;
};

} // namespace tarnwick
