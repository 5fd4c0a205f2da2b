/*
 * Takes the user from no calendar to a readable one: it works out which setup step is open, runs
 * the action for that step, and switches, connects or disconnects the source. Connecting is
 * asynchronous, and its result counts only if the source revision is still the one it started with
 * and its shared cancel flag is unset. Changing or disconnecting the source therefore cancels
 * first, then raises the revision, then empties what was loaded. The outcome reaches the user
 * through the read state, and a successful connection goes on to a refresh.
 */
#include "AppModel/CalendarConnection.h"

#include "AppModel/AppModel.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/CalendarRefresh.h"
#include "Platform/ApplicationLinks.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace tarnwick {

CalendarConnection::CalendarConnection(AppModel& model, CalendarRefresh& refresh)
    : m_model(model), m_refresh(refresh), m_context(std::make_unique<QObject>())
{
}

CalendarConnection::~CalendarConnection() = default;

// ---- Setup state --------------------------------------------------------------------

std::optional<CalendarSetupState> CalendarConnection::setupState()
{
    // The checks run from the outermost obstacle inwards, and the first that applies wins: access,
    // a failed read, no read yet, no calendars, no meeting role. No value means setup is complete.
    CalendarProvider& source = m_model.calendarProvider();
    const QString permission = source.permission();
    if (permission != CalendarPermission::fullAccess) {
        if (permission != CalendarPermission::notDetermined)
            return CalendarSetupState::permissionUnavailable;
        // A source still being reached is loading: nothing is asked of the user.
        return source.accessPending() ? CalendarSetupState::loading : CalendarSetupState::connect;
    }
    // Failures count only while no events are loaded. With events still there, a failed refresh
    // falls through to the later checks.
    if (m_model.calendarState().events().empty() && m_refresh.refreshFailures() > 0)
        return CalendarSetupState::readFailed;
    if (!m_model.calendarState().lastRead())
        return m_model.calendarState().isRefreshing() ? CalendarSetupState::loading : CalendarSetupState::unread;
    if (m_model.calendarState().calendars().empty())
        return CalendarSetupState::noCalendars;
    // One calendar with the meeting role is enough. With A disabled and B missing from the roles,
    // the loop finds none and the user is asked to choose.
    const CalendarRoles& roles = m_model.settings().roles;
    for (const CalendarInfo& calendar : m_model.calendarState().calendars()) {
        const auto role = roles.find(calendar.id);
        if (role != roles.end() && role->second == CalendarRole::meeting)
            return std::nullopt;
    }
    return CalendarSetupState::chooseCalendars;
}

QString CalendarConnection::setupTitle(CalendarSetupState state, std::optional<CalendarSourceErrorCode> lastFailure)
{
    // Only this pair of state and failure has its own wording; a store that does not answer in
    // another state keeps that state's usual title.
    if (state == CalendarSetupState::readFailed && lastFailure == CalendarSourceErrorCode::notAnswering)
        return QStringLiteral("Calendar store not answering · retry");
    return enumTitle(state);
}

std::optional<QString> CalendarConnection::setupStateTitle()
{
    const std::optional<CalendarSetupState> state = setupState();
    if (!state)
        return std::nullopt;
    return setupTitle(*state, m_refresh.lastFailure());
}

// True while the first load is still to come, even if no read is running yet. With full access and
// no read so far, 0 failures give true and 1 failure gives false.
bool CalendarConnection::loadPending()
{
    CalendarProvider& source = m_model.calendarProvider();
    if (source.permission() != CalendarPermission::fullAccess)
        return source.accessPending();
    // A read tried again after one that failed is no first load: the failure
    // stays in view until a read succeeds.
    if (m_model.calendarState().isRefreshing() && m_model.refreshPipeline().initialLoad())
        return m_refresh.refreshFailures() == 0;
    if (m_model.calendarState().lastRead())
        return false;
    return m_refresh.refreshFailures() == 0;
}

// Counts a calendar with any role but disabled, which is wider than the meeting role `setupState`
// looks for. A calendar without an entry in the roles does not count.
bool CalendarConnection::hasMeetingCalendar() const
{
    const CalendarRoles& roles = m_model.settings().roles;
    return std::any_of(m_model.calendarState().calendars().begin(), m_model.calendarState().calendars().end(), [&](const CalendarInfo& calendar) {
        const auto role = roles.find(calendar.id);
        return role != roles.end() && role->second != CalendarRole::disabled;
    });
}

void CalendarConnection::resolveSetup()
{
    m_thread.check();
    if (m_model.isStopped())
        return;
    // The state is worked out afresh, so the action fits the present situation even if the title
    // on screen is older.
    const auto state = setupState();
    if (!state)
        return;
    switch (*state) {
    case CalendarSetupState::unread:
    case CalendarSetupState::readFailed:
        refreshNow();
        break;
    case CalendarSetupState::loading:
        break;
    case CalendarSetupState::noCalendars:
    case CalendarSetupState::chooseCalendars:
        if (m_model.windowHooks().openCalendarSettings)
            m_model.windowHooks().openCalendarSettings();
        break;
    case CalendarSetupState::connect:
    case CalendarSetupState::permissionUnavailable:
        if (m_model.windowHooks().showCalendarConnectionMenu)
            m_model.windowHooks().showCalendarConnectionMenu();
        break;
    }
}

void CalendarConnection::refreshNow()
{
    m_thread.check();
    if (m_model.isStopped())
        return;
    m_model.setPresentationDate(m_model.clock().now());
    // What the user edited elsewhere is fetched from its server now, not at
    // the store's next timed fetch.
    m_model.calendarProvider().fetchFromServersAtNextRead();
    // Comes after the request above, which applies to the next read.
    m_refresh.refresh();
}

// ---- Switching and connecting -------------------------------------------------------------

void CalendarConnection::connectSource(CalendarConnectionProvider provider)
{
    m_thread.check();
    if (m_model.isStopped() || m_model.calendarState().connecting())
        return;
    // Tested before the switch, so an unavailable Google leaves the present source and its events
    // untouched.
    if (provider == CalendarConnectionProvider::google && !m_model.google().isAvailable())
        return;
    // Does nothing if this source is already selected; the connection below is still started.
    // After a real switch, `cancel` has cleared the connecting mark, which would otherwise make
    // `connect` return at once.
    setSource(rawText(provider));
    connect(true);
}

void CalendarConnection::setSource(const QString& name)
{
    m_thread.check();
    if ((name != CalendarSourceName::desktop && name != CalendarSourceName::google) || name == m_model.settings().calendarSource)
        return;
    // Has to run while the settings still name the old source, because `cancel` ends a Google
    // sign-in only if Google is the selected one.
    cancel();
    m_refresh.sourceReplaced(); // cancels the read and clears both refresh marks
    // From here on, a connection started for the old source finds a different revision when it
    // ends and changes nothing.
    m_model.raiseSourceRevision();
    m_model.modifySettings([&](Settings& settings) { settings.calendarSource = name; });
    // Only a Google source that exists has background work to stop; making
    // one here would open the keyring for a user who never chose Google.
    if (GoogleCalendarProvider* google = m_model.existingGoogle())
        google->stop(false);
    m_model.preparationLifecycle().resetForCalendarChange();
    forgetLoadedCalendar();
    // With the calendars now empty, a remaining read time would make `setupState` report that
    // there are no calendars instead of loading or unread.
    m_model.calendarState().setLastRead(std::nullopt);
    m_refresh.refresh();
}

// Leaves the time of the last read alone; both callers clear it themselves. The lists are emptied
// before the caches, summaries and colours are renewed, so that these are not built again from the
// old source's events.
void CalendarConnection::forgetLoadedCalendar()
{
    m_model.setEvents({});
    m_model.setCalendars({});
    m_model.setSelected({});
    m_model.setFocusID(std::nullopt);
    m_model.setHidden({});
    m_model.invalidatePresentationCaches();
    m_model.timelineContextSummaries().refresh();
    m_model.titleColors().refresh();
    m_model.setFrozenViewport(std::nullopt);
    m_model.setInteractionEvents(nullptr); // also raises the render revision
}

void CalendarConnection::connect(bool initialize)
{
    m_thread.check();
    if (m_model.isStopped() || m_model.calendarState().connecting())
        return;
    m_model.calendarState().setGoogleConnectionError(std::nullopt);
    m_model.calendarState().setConnecting(true);
    // Revision and source are taken before the wait, since both may have changed by the time the
    // result arrives.
    const qint64 revision = m_model.sourceRevision();
    const QString source = m_model.settings().calendarSource;
    CalendarProvider& provider = m_model.calendarProvider();
    const bool google = source == CalendarSourceName::google;
    m_model.calendarState().setReadState(google ? QStringLiteral("Waiting for Google in your default browser…")
                                : QStringLiteral("Waiting for calendar permission…"));
    if (google) {
        // Google may report progress after the model is gone, stopped or on another source, so
        // each report checks all three before it writes the read state.
        m_model.google().onProgress = [model = QPointer<AppModel>(&m_model), revision](const QString& text) {
            if (model && !model->isStopped() && model->sourceRevision() == revision)
                model->calendarState().setReadState(text);
        };
    }
    // A newer connection releases this one without cancelling it.
    m_connectionCancelled = std::make_shared<bool>(false);
    // The context object belongs to this class, so once it is destroyed the callback, which uses
    // `this`, no longer runs. The callback holds its own share of the cancel flag and sees a
    // cancellation made during the wait.
    QCoro::connect(provider.connect(), m_context.get(),
        [this, revision, source, initialize, cancelled = m_connectionCancelled](CalendarResult<void> result) {
            connectionEnded(revision, source, initialize, *cancelled,
                result ? std::nullopt : std::optional(result.error().localizedDescription()));
        });
}

void CalendarConnection::connectionEnded(
    qint64 revision, const QString& source, bool initialize, bool cancelled, std::optional<QString> error)
{
    const bool current = m_model.sourceRevision() == revision;
    // A late result, one the user cancelled or one that arrives after the stop is dropped without
    // a message.
    if (current && !cancelled && !m_model.isStopped()) {
        if (!error) {
            m_model.google().onProgress = nullptr;
            // Google calendars are initialized after every successful connection, desktop ones
            // only on request: `connect(false)` on the desktop source passes false. It is set
            // before the refresh that follows.
            m_refresh.setInitializeConnectedCalendars(initialize || m_model.settings().calendarSource == CalendarSourceName::google);
            m_refresh.refresh();
            if (source == CalendarSourceName::google && m_model.windowHooks().openCalendarSettings)
                m_model.windowHooks().openCalendarSettings();
        } else if (source == CalendarSourceName::desktop
            && m_model.appleProvider().permission() != CalendarPermission::fullAccess) {
            // When the desktop lacks full access, the user reads what to do about the permission
            // instead of the provider's error text.
            const QString permission = m_model.appleProvider().permission();
            m_model.calendarState().setReadState(CalendarConnection::accessMessage(permission));
            m_model.permissionDiagnostics().record(permission);
        } else {
            m_model.calendarState().setReadState(*error);
            if (source == CalendarSourceName::google)
                m_model.calendarState().setGoogleConnectionError(*error);
        }
    }
    // After a source change the mark may belong to a newer connection, so an outdated result
    // leaves it as it is.
    if (m_model.sourceRevision() == revision)
        m_model.calendarState().setConnecting(false);
}

void CalendarConnection::cancel()
{
    m_thread.check();
    m_model.calendarState().setGoogleConnectionError(std::nullopt);
    m_refresh.setInitializeConnectedCalendars(false);
    if (m_connectionCancelled)
        *m_connectionCancelled = true;
    // Asking for Google only when it is selected also avoids creating it for a desktop user.
    if (m_model.settings().calendarSource == CalendarSourceName::google)
        m_model.google().cancelAuthorization();
    m_model.calendarState().setConnecting(false);
    m_model.calendarState().setReadState(QStringLiteral("Connection cancelled"));
}

// Unlike `cancel`, this only marks the running connection, so its result is ignored; neither the
// read state nor the provider is touched.
void CalendarConnection::stop()
{
    if (m_connectionCancelled)
        *m_connectionCancelled = true;
}

void CalendarConnection::disconnectGoogle()
{
    m_thread.check();
    cancel();
    m_refresh.sourceReplaced();
    m_model.raiseSourceRevision();
    m_model.preparationLifecycle().resetForCalendarChange();
    forgetLoadedCalendar();
    m_model.calendarState().setLastRead(std::nullopt);
    // The loaded data is already forgotten here, so a failed disconnect still leaves none of it on
    // show. The read state is written afterwards because `cancel` has set it to its own message.
    // The selected source stays the same and no refresh is started.
    auto disconnected = m_model.google().disconnect();
    if (!disconnected) {
        const QString text = disconnected.error().localizedDescription();
        m_model.calendarState().setReadState(text);
        m_model.calendarState().setGoogleConnectionError(text);
    } else {
        m_model.calendarState().setReadState(QStringLiteral("Google disconnected"));
    }
}

bool CalendarConnection::handleCalendarSettingsLink(const QUrl& url)
{
    m_thread.check();
    if (m_model.isStopped() || !isCalendarSettingsDeepLink(url))
        return false;
    if (m_model.windowHooks().openCalendarSettings)
        m_model.windowHooks().openCalendarSettings();
    // The link counts as handled even if no window hook is installed.
    return true;
}

QString CalendarConnection::accessMessage(const QString& permission)
{
    if (permission == CalendarPermission::notDetermined)
        return QStringLiteral("Calendar not connected");
    if (permission == CalendarPermission::denied)
        // The desktop has no per-program switch: an account's calendars are
        // allowed where the account is set up.
        return QStringLiteral("Calendar access is denied. Allow Pellmoor Calendar to read the calendar in the desktop's "
                              "online accounts or in the calendar program that holds it, and make sure the desktop "
                              "calendar service is running, then Check access.");
    if (permission == CalendarPermission::restricted)
        return QStringLiteral("Calendar access is restricted by this computer's policy. Contact your administrator.");
    if (permission == CalendarPermission::writeOnly)
        return QStringLiteral("Calendar access is write-only. Full access is required to read events; use Connect Desktop Calendar.");
    // The answer for every other value, full access included, so callers should ask only when
    // access is lacking.
    return QStringLiteral("Calendar access is unavailable. Check access again; no calendar data is being shown.");
}

} // namespace tarnwick
