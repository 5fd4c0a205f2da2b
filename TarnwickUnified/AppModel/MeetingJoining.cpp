/*
 * Takes a join request from the click to the coordinator, checking camera, event and link on the
 * way. With a Google source or an asynchronous provider, `join` hands over to the coroutine
 * `revalidateAndJoin`; otherwise it refreshes, confirms and launches directly. Both paths need
 * `confirm` to find the event among those presented now, and both end in `launch`, which asks
 * about the camera once more. The source revision and `m_revalidating` decide whether a resumed
 * join may go on and whether it may clear the calendar's refresh mark.
 */
#include "AppModel/MeetingJoining.h"
#include "AppModel/EventActivation.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/CameraPoll.h"
#include "MeetingJoin/ConferenceJoinSnapshot.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

const QString staleMessage = QStringLiteral("Event changed or is no longer available. Review its updated details.");

std::optional<Event> byID(const std::vector<Event>& events, const QString& id)
{
    const auto found = std::find_if(events.begin(), events.end(), [&](const Event& event) { return event.id == id; });
    if (found == events.end())
        return std::nullopt;
    // A copy, so the event stays valid after the model replaces the list it came from.
    return *found;
}

} // namespace

MeetingJoining::MeetingJoining(AppModel& model, std::unique_ptr<MeetingLauncher> launcher)
    : m_model(model), m_coordinator(std::make_unique<JoinCoordinator>(std::move(launcher)))
{
}

void MeetingJoining::report(const QString& message)
{
    // The setter also shows the line as feedback.
    m_model.messages().setAction(message);
}

bool MeetingJoining::cameraBlocksMeetLink(const std::optional<WebLink>& link)
{
    // Only this exact host is held back: a link to another service, or one without a host, passes
    // even while the camera is in use.
    if (!link || link->url().host().isEmpty() || link->url().host().toLower() != QLatin1String(meetHost))
        return false;
    if (!m_model.cameraPoll().cameraInUse())
        return false;
    report(QStringLiteral("Camera is in use. Another Google Meet was not opened."));
    return true;
}

std::optional<QCoro::Task<>> MeetingJoining::join(
    const QString& id, std::optional<WebLink> link, std::optional<Event> seen, bool selectWhenCameraBusy)
{
    AppModel& model = m_model;
    if (model.isStopped())
        return std::nullopt;
    if (!seen)
        seen = byID(model.presentation().timelineEvents(), id);
    // Settled from the event as it was seen, before any refresh. The user's own pick stays apart
    // in `requestedLink`, so `confirm` can tell it from this default.
    std::optional<WebLink> chosen = link;
    if (!chosen && seen && !seen->links.empty())
        chosen = seen->links.front();
    if (cameraBlocksMeetLink(chosen))
        return std::nullopt;

    Request request{.id = id, .requestedLink = std::move(link), .seen = std::move(seen),
        .selectWhenCameraBusy = selectWhenCameraBusy, .chosenLink = std::move(chosen)};
    if (model.settings().calendarSource == QLatin1String("google")
        || dynamic_cast<AsyncCalendarReading*>(&model.calendarProvider())) {
        // A refresh mark set by another join is not a read to wait for. Such a request skips the
        // wait and is turned away as "refreshing".
        const bool readRunning = model.calendarState().isRefreshing() && !m_revalidating;
        return revalidateAndJoin(std::move(request), model.sourceRevision(), readRunning);
    }
    model.refreshPipeline().refresh();
    // The read state must be good here, since a failed refresh would leave older events to be
    // confirmed.
    auto confirmed = confirm(request, true);
    if (!confirmed)
        return std::nullopt;
    return launch(std::move(*confirmed), request.chosenLink);
}

std::optional<Event> MeetingJoining::confirm(const Request& request, bool requireSuccessfulRead)
{
    AppModel& model = m_model;
    if (!request.seen) {
        report(staleMessage);
        return std::nullopt;
    }
    auto confirmed = byID(model.presentation().presentedEvents(), request.id);
    // Finding the id is not enough: the event must also match what the user saw, or the click
    // would act on changed details.
    if (!confirmed || !ConferenceJoinSnapshot::matches(*request.seen, *confirmed)) {
        report(staleMessage);
        return std::nullopt;
    }
    if (requireSuccessfulRead && model.calendarState().readState() != QLatin1String("Calendar ready")) {
        report(QStringLiteral("Calendar could not be revalidated. Try again after a successful read."));
        return std::nullopt;
    }
    if (!confirmed->joinable())
        return std::nullopt;
    // With two links and no pick, `chosenLink` already holds the first, yet the event is selected
    // and the user asked. A picked link goes through.
    if (confirmed->links.size() > 1 && !request.requestedLink) {
        model.activation().select({request.id});
        report(QStringLiteral("Choose a conference link"));
        return std::nullopt;
    }
    // Holds for a link to any host, unlike `cameraBlocksMeetLink`: the event is selected and
    // nothing opens.
    if (request.selectWhenCameraBusy && model.cameraPoll().cameraInUse()) {
        model.activation().select({confirmed->id});
        return std::nullopt;
    }
    return confirmed;
}

QCoro::Task<> MeetingJoining::launch(Event confirmed, std::optional<WebLink> link)
{
    // The camera may have gone on since the click.
    if (cameraBlocksMeetLink(link))
        co_return;
    // The model may be destroyed while the coordinator works, so it is tested again before the
    // message is set.
    const QPointer<AppModel> model(&m_model);
    const QString text = co_await m_coordinator->join(std::move(confirmed), std::move(link), false, m_model.clock().now());
    if (model)
        model->messages().setAction(text);
}

QCoro::Task<> MeetingJoining::revalidateAndJoin(Request request, qint64 revision, bool readWasRunning)
{
    const QPointer<AppModel> model(&m_model);
    // Wait for the calendar read that runs now; its outcome does not matter.
    if (readWasRunning) {
        // The state is tested again after each signal. The wait also ends when another join has
        // taken the mark; the refresh test below then refuses this one.
        while (model && model->calendarState().isRefreshing() && !m_revalidating)
            co_await qCoro(&model->calendarState(), &CalendarFeatureState::isRefreshingChanged);
    }
    // A source changed during the wait makes the request void, and it ends without a message.
    if (!model || model->isStopped() || model->sourceRevision() != revision)
        co_return;
    if (model->calendarState().isRefreshing()) {
        report(QStringLiteral("Calendar is refreshing. Please try again."));
        co_return;
    }

    // Taken before the first await of the read, so that a second join arriving meanwhile finds the
    // mark and is refused.
    model->calendarState().setIsRefreshing(true);
    m_revalidating = true;
    bool endSilently = false;
    if (auto* source = dynamic_cast<AsyncCalendarReading*>(&model->calendarProvider())) {
        const Instant now = model->currentDate();
        const auto& loaded = model->refreshPipeline().loadedRange();
        // Spans the loaded range, or now if nothing is loaded, and the seen event, with 86400 more
        // on either side. With now at 90000, nothing loaded and an event from 100000 to 103600, it
        // reads 3600 to 190000.
        const Instant from = std::min(loaded ? loaded->start : now, request.seen ? request.seen->start : now) - 86400;
        const Instant to = std::max(loaded ? loaded->end : now, request.seen ? request.seen->end : now) + 86400;
        auto reading = source->read(from, to, model->enabledCalendarIDs(), std::stop_token());
        CalendarResult<CalendarReadResult> read = co_await std::move(reading);
        if (!model)
            co_return;
        if (!read) {
            report(QStringLiteral("Could not revalidate calendar event. ") + read.error().localizedDescription());
        } else if (model->isStopped() || model->sourceRevision() != revision) {
            // A changed source leaves the refresh mark alone; a model that is merely stopped still
            // has it cleared below.
            endSilently = model->sourceRevision() != revision;
        } else {
            // Must come before `confirm`, which looks the event up in what the model presents.
            model->refreshPipeline().apply(std::move(read->calendars), std::move(read->events));
            if (auto confirmed = confirm(request, false))
                co_await launch(std::move(*confirmed), request.chosenLink);
        }
    } else if (auto confirmed = confirm(request, false)) {
        co_await launch(std::move(*confirmed), request.chosenLink);
    }
    if (!model)
        co_return;
    // Lowered even when the source has changed, or later joins would go on taking a refresh mark
    // for a join's own.
    m_revalidating = false;
    // Only a join whose source is still current owns the refresh mark.
    if (endSilently || model->sourceRevision() != revision)
        co_return;
    model->calendarState().setIsRefreshing(false);
    auto& refresh = model->refreshPipeline();
    if (refresh.refreshAgain() && !model->isStopped()) {
        // Lowered before the refresh starts, so a request raised during that refresh is not wiped
        // out.
        refresh.setRefreshAgain(false);
        model->refreshPipeline().refresh();
    }
}

void MeetingJoining::joinNextMeeting(std::optional<std::vector<Event>> targets)
{
    AppModel& model = m_model;
    // An empty list handed in still counts as given: the launch targets are not computed and the
    // selection below gets no ids.
    const std::vector<Event> chosen = targets ? std::move(*targets)
                                              : TimelineEngine::launchTargets(model.eligibleEvents(), model.currentDate());
    if (chosen.size() == 1 && chosen.front().joinable()) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        join(chosen.front().id, std::nullopt, chosen.front(), false);
        return;
    }
    QStringList ids;
    for (const Event& event : chosen)
        ids.append(event.id);
    model.activation().select(ids);
}

} // namespace tarnwick
