#include "AppModel/CalendarRefresh.h"

#include "Diagnostics/StartupMarks.h"
#include "AppModel/AppModel.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/StatusTexts.h"
#include "AppModel/TimelineContextSummaries.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "Support/LocalTime.h"
#include "Support/ObservableField.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace tarnwick {

namespace {

const QString loadingMeetingsText = QStringLiteral("Loading your meetings…");
const QString readFailedText = QStringLiteral("Calendar read failed");
const QString notAnsweringText = QStringLiteral("Calendar store not answering");
const QString lastKnownSuffix = QStringLiteral(" · showing last-known events");
const QString readyText = QStringLiteral("Calendar ready");
const QString truncatedSuffix = QStringLiteral(" · a calendar holds more events than can be shown");
const QString noteSeparator = QStringLiteral(" · ");

// The events from which the redraws around a re-read that changed nothing
// still leave megabytes of freed pages behind.
constexpr std::size_t largeReadEvents = 1000;

// The status line of a failed read, over loaded events or none.
QString failureText(const CalendarSourceError& error, bool eventsLoaded)
{
    const QString& text = error.code == CalendarSourceErrorCode::notAnswering ? notAnsweringText : readFailedText;
    return eventsLoaded ? text + lastKnownSuffix : text;
}

} // namespace

CalendarRefresh::CalendarRefresh(AppModel& model, TaskScheduler& scheduler, std::function<double()> random)
    : m_model(model), m_scheduler(scheduler), m_random(random ? std::move(random) : systemRandom()),
      m_context(std::make_unique<QObject>())
{
}

CalendarRefresh::~CalendarRefresh()
{
    m_readStop.request_stop();
}

void CalendarRefresh::setLoadTimings(std::vector<LoadTiming> value)
{
    m_thread.check();
    Observable::write(this, m_loadTimings, std::move(value), &CalendarRefresh::loadTimingsChanged);
}

void CalendarRefresh::setInitialLoad(bool value)
{
    m_thread.check();
    Observable::write(this, m_initialLoad, value, static_cast<void (CalendarRefresh::*)()>(nullptr));
}

double CalendarRefresh::backoffInterval(int failures, double u)
{
    const double jitter = 0.75 + 0.5 * std::clamp(u, 0.0, 1.0);
    return std::min(30.0 * jitter * std::exp2(std::clamp(failures, 0, 3)), 300.0);
}

Viewport CalendarRefresh::readRange(Instant now, const Viewport& shown, const QTimeZone& zone)
{
    const QDate first = LocalTime::dateOf(std::min(shown.start, now), zone);
    const Instant start = LocalTime::startOfDay(first.addDays(-1), zone);
    const Instant eighthDay = LocalTime::startOfDay(LocalTime::dateOf(now, zone).addDays(8), zone);
    // A calendar day after the shown end, at the same wall-clock time.
    const QDateTime local = LocalTime::localDateTime(shown.end, zone);
    const QTime time = local.time();
    const double withinSecond = shown.end - LocalTime::resolve(local.date(), time.hour(), time.minute(), time.second(), zone);
    const Instant afterShown
        = LocalTime::resolve(local.date().addDays(1), time.hour(), time.minute(), time.second(), zone) + withinSecond;
    return Viewport{.start = start, .end = std::max(eighthDay, afterShown)};
}

std::function<double()> CalendarRefresh::systemRandom()
{
    return [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
        constexpr std::uint64_t top = std::uint64_t(1) << 53;
        std::uniform_int_distribution<std::uint64_t> draw(0, top);
        return double(draw(*engine)) / double(top);
    };
}

Viewport CalendarRefresh::currentReadRange() const
{
    return readRange(m_model.currentDate(), m_model.viewport(), m_model.timeZone());
}

// ---- Reading --------------------------------------------------------------------

void CalendarRefresh::refresh()
{
    m_thread.check();
    if (m_model.isStopped())
        return;
    if (m_model.calendarState().isRefreshing()) {
        m_refreshAgain = true;
        return;
    }
    CalendarProvider& source = m_model.calendarProvider();
    if (m_model.settings().calendarSource == CalendarSourceName::desktop)
        m_model.permissionDiagnostics().record(source.permission());
    const QString permission = source.permission();
    if (permission != CalendarPermission::fullAccess) {
        clearForLostPermission(permission);
        // The source is still being reached: the read starts as soon as it
        // is, not after the pause that gathers its change notices.
        if (source.accessPending()) {
            m_model.calendarState().setReadState(loadingMeetingsText);
            readWhenReached(source);
        }
        return;
    }
    setInitialLoad(!m_model.calendarState().lastRead());

    if (m_model.settings().calendarSource == CalendarSourceName::google)
        return readGoogle();
    const Viewport range = currentReadRange();
    if (auto* asynchronous = dynamic_cast<AsyncCalendarReading*>(&source))
        readAsynchronously(*asynchronous, range);
    else
        readSynchronously(source, range);
}

void CalendarRefresh::readWhenReached(CalendarProvider& source)
{
    if (std::exchange(m_awaitingAccess, true))
        return;
    const qint64 revision = m_model.sourceRevision();
    QCoro::connect(source.accessSettled(), m_context.get(), [this, revision] {
        m_awaitingAccess = false;
        if (m_model.sourceRevision() != revision || m_model.isStopped())
            return;
        // Reads, or says that the source is out of reach. The source's
        // notice that the reach ended asked for the same in a moment.
        refresh();
        m_deferred.reset();
    });
}

bool CalendarRefresh::googleReadCurrent(qint64 revision) const
{
    return !m_model.isStopped() && m_model.sourceRevision() == revision && m_model.settings().calendarSource == CalendarSourceName::google;
}

void CalendarRefresh::readGoogle()
{
    m_model.calendarState().setIsRefreshing(true);
    if (!m_model.calendarState().lastRead())
        m_model.calendarState().setReadState(loadingMeetingsText);
    const qint64 revision = m_model.sourceRevision();
    const Viewport range = currentReadRange();
    const QSet<QString> ids = m_model.enabledCalendarIDs();
    const bool firstLoad = !m_model.calendarState().lastRead();
    m_keyringProblem.reset();

    // The provider may call these after we are gone; the context tells.
    const QPointer<QObject> alive = m_context.get();
    FetchObserver observer{
        .progress = [this, alive, revision, firstLoad](const QString& text) {
            if (alive && firstLoad && googleReadCurrent(revision))
                m_model.calendarState().setReadState(text);
        },
        .timing = [this, alive, revision](const LoadTiming& timing) {
            if (!alive || !googleReadCurrent(revision))
                return;
            std::vector<LoadTiming> timings = m_loadTimings;
            timings.push_back(timing);
            if (timings.size() > 30)
                timings.erase(timings.begin(), timings.end() - 30);
            setLoadTimings(std::move(timings));
        },
        .initialEvents = [this, alive, revision, firstLoad, ids, range](const CalendarReadResult& partial) {
            if (!alive || !firstLoad || !googleReadCurrent(revision) || m_model.enabledCalendarIDs() != ids)
                return;
            m_loadedRange = range;
            apply(partial.calendars, partial.events);
        },
    };
    m_readStop = std::stop_source();
    QCoro::connect(m_model.google().read(range.start, range.end, ids, std::move(observer), m_readStop.get_token()),
        m_context.get(), [this, revision, ids, range](GoogleResult<CalendarReadResult> result) {
            googleFinished(revision, ids, range, std::move(result));
        });
}

void CalendarRefresh::googleFinished(qint64 revision, const QSet<QString>& ids, Viewport range,
    GoogleResult<CalendarReadResult> result)
{
    if (result) {
        if (!googleReadCurrent(revision)) {
            result = failWith(GoogleFailure::cancelled);
        } else if (m_model.enabledCalendarIDs() != ids) {
            // The roles changed during the read; read the new calendars.
            m_refreshAgain = true;
            result = failWith(GoogleFailure::cancelled);
        } else {
            m_loadedRange = range;
            applyRead(std::move(*result));
            m_refreshFailures = 0;
        }
    }
    if (!result) {
        const GoogleError& error = result.error();
        const bool abandoned = error.is(GoogleFailure::cancelled) || error.isTaskCancellation()
            || m_model.sourceRevision() != revision || m_model.isStopped();
        if (!abandoned) {
            ++m_refreshFailures;
            if (m_model.google().permission() != CalendarPermission::fullAccess) {
                // Access is gone: stale events of the account are not kept.
                m_model.setEvents({});
                m_model.setInteractionEvents(nullptr);
                m_model.setSelected({});
            }
            QString text = error.localizedDescription();
            if (!m_model.calendarState().events().empty())
                text += lastKnownSuffix;
            m_model.calendarState().setReadState(text);
            m_model.calendarState().setGoogleConnectionError(text);
        }
    }
    finish(revision);
}

void CalendarRefresh::noteKeyringProblem(QString sentence)
{
    m_keyringProblem = sentence;
    m_model.calendarState().setGoogleConnectionError(std::move(sentence));
}

void CalendarRefresh::readSynchronously(CalendarProvider& source, Viewport range)
{
    m_model.calendarState().setIsRefreshing(true);
    if (!m_model.calendarState().lastRead())
        m_model.calendarState().setReadState(loadingMeetingsText);
    auto result = source.read(range.start, range.end);
    if (!result) {
        ++m_refreshFailures;
        m_lastFailure = result.error().code;
        m_model.calendarState().setReadState(failureText(result.error(), !m_model.calendarState().events().empty()));
    } else {
        applyRead(std::move(*result));
        m_loadedRange = range;
        m_refreshFailures = 0;
        m_lastFailure.reset();
    }
    m_model.calendarState().setIsRefreshing(false);
    lookForGreetingName();
}

void CalendarRefresh::readAsynchronously(AsyncCalendarReading& source, Viewport range)
{
    const qint64 revision = m_model.sourceRevision();
    const QSet<QString> ids = m_model.enabledCalendarIDs();
    m_model.calendarState().setIsRefreshing(true);
    if (!m_model.calendarState().lastRead())
        m_model.calendarState().setReadState(loadingMeetingsText);
    m_opening.reset();
    if (!m_observingOpening) {
        m_observingOpening = true;
        // Other readers of the source (joining, revalidation) read while
        // no refresh runs; only a refresh's opening is said.
        source.observeOpening([this, alive = QPointer<QObject>(m_context.get())](int calendars) {
            if (!alive || !m_model.calendarState().isRefreshing())
                return;
            m_opening = openingText(calendars);
            if (!m_model.calendarState().lastRead())
                m_model.calendarState().setReadState(*m_opening);
            Q_EMIT changes();
        });
    }
    m_readStop = std::stop_source();
    QCoro::connect(source.readChanges(range.start, range.end, ids, heldRevision(), m_readStop.get_token()),
        m_context.get(),
        [this, revision, ids, range](CalendarResult<CalendarReadResult> result) {
            asyncFinished(revision, ids, range, std::move(result));
        });
}

void CalendarRefresh::asyncFinished(qint64 revision, const QSet<QString>& ids, Viewport range,
    CalendarResult<CalendarReadResult> result)
{
    const bool current = m_model.sourceRevision() == revision;
    if (result) {
        if (!current)
            return; // a replaced source: touch nothing
        if (m_model.isStopped())
            return finish(revision);
        if (m_model.calendarProvider().permission() != CalendarPermission::fullAccess) {
            result = Failure{CalendarSourceError{.code = CalendarSourceErrorCode::noPermission}};
        } else if (m_model.enabledCalendarIDs() != ids) {
            // The roles changed during the read; read the new calendars at once.
            m_refreshAgain = true;
            return finish(revision);
        } else {
            m_loadedRange = range;
            StartupMarks::mark("readAnswered");
            applyRead(std::move(*result));
            StartupMarks::mark("readApplied");
            m_refreshFailures = 0;
            m_lastFailure.reset();
            return finish(revision);
        }
    }
    if (!current || result.error().isCancellation() || m_model.isStopped())
        return finish(revision);
    ++m_refreshFailures;
    m_lastFailure = result.error().code;
    const QString permission = m_model.calendarProvider().permission();
    if (permission != CalendarPermission::fullAccess) {
        m_model.setEvents({});
        m_model.setCalendars({});
        m_model.calendarState().setLastRead(std::nullopt);
        m_model.setSelected({});
        m_model.setInteractionEvents(nullptr);
        m_model.setFrozenViewport(std::nullopt);
        m_model.permissionDiagnostics().record(permission);
        m_model.calendarState().setReadState(CalendarConnection::accessMessage(permission));
    } else {
        m_model.calendarState().setReadState(failureText(result.error(), !m_model.calendarState().events().empty()));
    }
    finish(revision);
}

QString CalendarRefresh::loadingText() const { return m_opening.value_or(loadingMeetingsText); }

QString CalendarRefresh::openingText(int calendars)
{
    return QStringLiteral("Opening %1 calendars…").arg(QLocale(QLocale::English).toString(calendars));
}

void CalendarRefresh::finish(qint64 revision)
{
    if (m_model.sourceRevision() != revision)
        return;
    m_opening.reset();
    m_model.calendarState().setIsRefreshing(false);
    lookForGreetingName();
    if (m_refreshAgain && !m_model.isStopped()) {
        m_refreshAgain = false;
        refresh();
    }
}

void CalendarRefresh::lookForGreetingName()
{
    // A read may have brought the calendar owner the greeting is named for.
    if (!m_model.isStopped())
        m_model.preparationLifecycle().inferMorningNameIfNeeded();
}

void CalendarRefresh::clearForLostPermission(const QString& permission)
{
    m_model.setEvents({});
    m_model.setCalendars({});
    m_loadedRange.reset();
    m_model.calendarState().setLastRead(std::nullopt);
    m_model.setSelected({});
    m_model.setFocusID(std::nullopt);
    m_model.setInteractionEvents(nullptr); // also raises the render revision
    m_model.setFrozenViewport(std::nullopt);
    ++m_generation;
    m_model.calendarState().setReadState(CalendarConnection::accessMessage(permission));
}

QByteArray CalendarRefresh::heldRevision() const
{
    if (!m_held || m_held->events != m_model.calendarState().sharedEvents())
        return {};
    return m_held->revision;
}

void CalendarRefresh::sourceReplaced()
{
    m_held.reset();
    m_fetching.clear();
    m_readStop.request_stop();
    m_refreshAgain = false;
    m_model.calendarState().setIsRefreshing(false);
}

void CalendarRefresh::stop()
{
    m_timer.reset();
    m_deferred.reset();
    m_release.reset();
    m_readStop.request_stop();
}

// ---- Timers ------------------------------------------------------------------------

void CalendarRefresh::scheduleRefresh()
{
    m_thread.check();
    m_timer.reset();
    if (!m_backgroundStarted)
        return;
    const double interval = backoffInterval(m_refreshFailures, m_random());
    m_timer = m_scheduler.schedule(interval, TimerTolerance::coarse, [this] {
        refresh();
        scheduleRefresh();
    });
}

void CalendarRefresh::scheduleDeferredRefresh()
{
    m_thread.check();
    if (m_model.isStopped())
        return;
    m_deferred = m_scheduler.schedule(0.35, TimerTolerance::precise, [this] {
        m_model.setPresentationDate(m_model.clock().now());
        refresh();
    });
}

// ---- Applying a read -----------------------------------------------------------------

void CalendarRefresh::applyRead(CalendarReadResult result)
{
    if (result.unchanged && (!result.revision || heldRevision() != *result.revision)) {
        // The shown events changed while the source looked: it has not
        // got them to give, so ask again for all of them.
        m_held.reset();
        m_refreshAgain = true;
        return;
    }
    m_fetching = std::move(result.fetching);
    ReadEvents events;
    if (result.unchanged)
        events = std::monostate();
    else if (result.sharedEvents)
        events = std::move(result.sharedEvents);
    else
        events = std::move(result.events);
    const bool eventsChanged = applyEvents(std::move(result.calendars), std::move(events), std::move(result.revision));
    // A cut read piled up to twice the budget before it was cut, whether or
    // not what is shown changed; a changed one was trimmed already, and an
    // unchanged one piled up nothing.
    if (result.truncated && !eventsChanged && !result.unchanged)
        malloc_trim(0);
    // The status line says how the source read and that the read was cut,
    // for as long as that read is shown.
    if (m_model.calendarState().readState() != readyText)
        return;
    QString line = readyText;
    if (result.statusNote)
        line += noteSeparator + *result.statusNote;
    if (result.truncated)
        line += truncatedSuffix;
    if (!m_fetching.empty())
        line += noteSeparator + StatusTexts::fetchingText(m_fetching);
    m_model.calendarState().setReadState(line);
}

bool CalendarRefresh::apply(std::vector<CalendarInfo> calendars, std::vector<Event> events)
{
    return applyEvents(std::move(calendars), std::move(events), std::nullopt);
}

bool CalendarRefresh::applyEvents(std::vector<CalendarInfo> calendars, ReadEvents events, std::optional<QByteArray> revision)
{
    m_thread.check();
    if (m_model.isStopped())
        return false;
    std::stable_sort(calendars.begin(), calendars.end(),
        [](const CalendarInfo& a, const CalendarInfo& b) { return a.id < b.id; });

    // A calendar whose account binding moved or vanished invalidates every
    // preparation keyed by it.
    std::map<QString, QString> previous;
    std::set<QString> previousBindings;
    for (const CalendarInfo& calendar : m_model.calendarState().calendars()) {
        const auto binding = m_model.bindings().calendarBinding(calendar);
        previous[calendar.id] = binding.value_or(QString());
        if (binding)
            previousBindings.insert(*binding);
    }
    std::set<QString> newBindings;
    bool stable = true;
    for (const CalendarInfo& calendar : calendars) {
        const auto binding = m_model.bindings().calendarBinding(calendar);
        if (binding)
            newBindings.insert(*binding);
        const auto known = previous.find(calendar.id);
        if (known != previous.end() && known->second != binding.value_or(QString()))
            stable = false;
    }
    const bool bindingLost = std::any_of(previousBindings.begin(), previousBindings.end(),
        [&](const QString& binding) { return !newBindings.contains(binding); });
    if (bindingLost || !stable)
        m_model.preparationLifecycle().resetForCalendarChange();

    if (!calendars.empty() && m_initializeConnectedCalendars) {
        m_initializeConnectedCalendars = false;
        const bool google = m_model.settings().calendarSource == CalendarSourceName::google;
        CalendarRoles roles = InitialCalendarSelection::roles(calendars, m_model.settings().roles, google);
        if (roles != m_model.settings().roles) {
            m_model.modifySettings([&](Settings& settings) { settings.roles = std::move(roles); });
            if (google || dynamic_cast<AsyncCalendarReading*>(&m_model.calendarProvider())) {
                // The events of this read are of the old selection; read the new one.
                m_model.setCalendars(std::move(calendars));
                m_model.calendarState().setLastRead(std::nullopt);
                m_refreshAgain = true;
                return false;
            }
        }
    }

    const bool calendarsDiffer = calendars != m_model.calendarState().calendars();
    if (calendarsDiffer)
        m_model.setCalendars(std::move(calendars));
    // An unchanged read brought no events, so no copy of them is built,
    // compared or dropped.
    bool eventsDiffer = false;
    if (!std::holds_alternative<std::monostate>(events)) {
        if (auto* shared = std::get_if<std::shared_ptr<const std::vector<Event>>>(&events)) {
            eventsDiffer = **shared != m_model.calendarState().events();
            if (eventsDiffer)
                m_model.setSharedEvents(std::move(*shared));
            else {
                // The source's list in place of the equal one held, so that
                // one copy is kept, not two; what was made from the held one
                // is not made again.
                m_model.calendarState().setSharedEvents(std::move(*shared));
                m_model.invalidatePresentationCaches();
            }
        } else {
            std::vector<Event> unique = TimelineEngine::uniqueInOrder(std::move(std::get<std::vector<Event>>(events)));
            eventsDiffer = unique != m_model.calendarState().events();
            if (eventsDiffer)
                m_model.setEvents(std::move(unique));
        }
        if (revision)
            m_held = HeldRead{.revision = std::move(*revision), .events = m_model.calendarState().sharedEvents()};
        else
            m_held.reset();
    }
    // A read builds and drops tens of thousands of events on the reading
    // thread's heap, and the views redrawing the new list build and drop
    // their scenes: give the freed pages back once both are done. Around
    // an unchanged re-read of a large calendar the timeline's redraws of
    // its thousands of meetings still drop megabytes the process would
    // otherwise hold from then on; not around that of an ordinary calendar:
    // that costs more idle CPU than the pages are worth.
    const bool largeRead = m_model.calendarState().events().size() >= largeReadEvents;
    if (eventsDiffer || largeRead)
        m_release = m_scheduler.schedule(1.0, TimerTolerance::coarse, [] { malloc_trim(0); });
    if (calendarsDiffer || eventsDiffer)
        ++m_generation;
    m_model.calendarState().setLastRead(m_model.clock().now());
    m_model.calendarState().setReadState(readyText);
    // A keyring problem met during this read stays in view until the next
    // read starts; partial results of the same read must not drop it.
    m_model.calendarState().setGoogleConnectionError(m_keyringProblem);

    if (const auto& focus = m_model.focusID()) {
        const auto& loaded = m_model.calendarState().events();
        if (std::none_of(loaded.begin(), loaded.end(), [&](const Event& event) { return event.id == *focus; }))
            m_model.setFocusID(std::nullopt);
    }
    // Only after a read that changed the calendar: a failed read, or the lost
    // access that emptied the events and so stopped the briefs, leaves them be.
    if (calendarsDiffer || eventsDiffer) {
        m_model.preparationLifecycle().reconcileWithCalendar();
    }
    m_model.timelineContextSummaries().refresh();
    return eventsDiffer;
}

} // namespace tarnwick
