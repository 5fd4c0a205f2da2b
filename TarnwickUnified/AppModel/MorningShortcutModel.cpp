/*
 * Decides when the morning shortcut is shown and where, opens and closes the brief, and finds the
 * name for its greeting. update() gathers the model's state for the boundary logic and copies the
 * resulting visibility into the observable flag, which frame() and room() then read; a timer
 * firing leads back into update(). The meeting boundary and the Google profile name are remembered
 * between calls, since both are asked for often. The rules themselves live in MorningShortcut and
 * GreetingName, and this class supplies their inputs.
 */
#include "AppModel/MorningShortcutModel.h"

#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/FirstName.h"
#include "AppModel/ModelMorningBoundaryHost.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/MorningBriefControl.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "Morning/MorningBriefFeature.h"
#include "Support/LocalTime.h"
#include "Support/ObservableField.h"

#include <QLocale>

namespace tarnwick {

// The boundary host is given this object while it is still being built, so the host's constructor
// must not rely on its state.
MorningShortcutModel::MorningShortcutModel(AppModel& model, TaskScheduler& scheduler,
    std::optional<QString> localProfileFirstName)
    : m_model(model),
      m_localProfileFirstName(std::move(localProfileFirstName)),
      m_host(std::make_unique<ModelMorningBoundaryHost>(model, *this, scheduler))
{
}

MorningShortcutModel::~MorningShortcutModel() = default;

void MorningShortcutModel::setVisible(bool value)
{
    m_thread.check();
    // The null pointer says that this field has no signal of its own to send; the cast gives it
    // the member function type that the call expects.
    Observable::write(this, m_visible, value, static_cast<void (MorningShortcutModel::*)()>(nullptr));
}

void MorningShortcutModel::update()
{
    m_thread.check();
    // Read once, so that the boundary and the visibility test below work from the same answer.
    // When stopped, the boundary is still told, but the visible flag keeps its last value.
    const bool stopped = m_model.isStopped();
    // A check run or a demo still gets a visibility decision, but is not allowed timers.
    m_boundary.update({.stopped = stopped,
                          .timersAllowed = !m_model.checkRun() && !m_model.demo(),
                          .now = m_model.currentDate(),
                          .zone = m_model.timeZone(),
                          .eligibilityRevision = m_model.calendarState().eligibilityRevision(),
                          .verifiedToday = hasVerifiedTodaySchedule()},
        m_model.settings(), *m_host);
    // Evaluated on every tick: an unchanged answer is no change, or every
    // view would rebuild once a second.
    if (!stopped && m_boundary.visible() != m_visible)
        setVisible(m_boundary.visible());
}

void MorningShortcutModel::timerFired()
{
    m_thread.check();
    // A timer that fires after the model has stopped must not move the date or touch the shortcut.
    if (m_model.isStopped())
        return;
    // The date is written before update(), so that what update() reads is read after the change.
    m_model.setPresentationDate(m_model.clock().now());
    update();
}

void MorningShortcutModel::cancelTimer() { m_host->cancelTimer(); }

std::optional<Instant> MorningShortcutModel::timerFireDate() const { return m_host->timerFireDate(); }

// Filters all the loaded events by the rules of the brief, with the application's default locale.
std::vector<Event> MorningShortcutModel::briefEvents() const
{
    return MorningShortcut::briefEvents(m_model.calendarState().events(), m_model.settings(), m_model.currentDate(),
        m_model.timeZone(), QLocale());
}

// Keeps the last computed boundary and works it out again only when an input differs. For example,
// calls at 08:00 and 08:01 on one day with the same cutoff share a result, while a cutoff going
// from 600 to 660 and back to 600 is computed three times, as there is just one entry.
Instant MorningShortcutModel::meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const
{
    // The boundary reads `now` only for its day.
    const auto& events = m_model.calendarState().sharedEvents();
    const Settings& settings = m_model.settings();
    // The day is taken in the requested zone: 23:30 UTC on the 1st is already the 2nd in a zone
    // two hours ahead.
    const QDate date = LocalTime::dateOf(now, zone);
    const QLocale locale;
    // The event list is compared by identity, not content, so a changed list has to arrive as a
    // new shared object. The memo holds it weakly: it does not keep an old list alive, and an
    // expired one cannot match a new list at the same address. Any further setting that
    // briefBoundary comes to depend on must be added to this comparison and to the memo, or old
    // results would be returned.
    const bool same = m_boundaryMemo && m_boundaryMemo->events.lock() == events && m_boundaryMemo->date == date
        && m_boundaryMemo->cutoffMinutes == cutoffMinutes && m_boundaryMemo->zone == zone
        && m_boundaryMemo->locale == locale && m_boundaryMemo->rulesEnabled == settings.rulesEnabled
        && m_boundaryMemo->contextRules == settings.contextRules && m_boundaryMemo->roles == settings.roles;
    if (!same) {
        m_boundaryMemo = BoundaryMemo{.events = events,
            .roles = settings.roles,
            .rulesEnabled = settings.rulesEnabled,
            .contextRules = settings.contextRules,
            .date = date,
            .zone = zone,
            .locale = locale,
            .cutoffMinutes = cutoffMinutes,
            .boundary = MorningShortcut::briefBoundary(*events, settings, now, zone, locale, cutoffMinutes)};
    }
    return m_boundaryMemo->boundary;
}

// Collects the evidence that today's events were really read: access, a meeting calendar, refresh
// failures, the last read and the loaded range. The verdict is made in MorningShortcut, and
// update() passes it to the boundary.
bool MorningShortcutModel::hasVerifiedTodaySchedule()
{
    m_thread.check();
    return MorningShortcut::hasVerifiedTodaySchedule(
        {.demo = m_model.demo(),
            .fullAccess = m_model.calendarProvider().permission() == CalendarPermission::fullAccess,
            .hasMeetingCalendar = m_model.calendarConnection().hasMeetingCalendar(),
            .refreshFailures = m_model.refreshPipeline().refreshFailures(),
            .lastRead = m_model.calendarState().lastRead(),
            .loadedRange = m_model.refreshPipeline().loadedRange(),
            .now = m_model.currentDate()},
        m_model.timeZone());
}

bool MorningShortcutModel::hasVerifiedUpcomingWeek()
{
    if (m_model.demo())
        return true;
    // Outside a demo all three must hold, so a single refresh failure is enough for false. The day
    // schedules are asked last, and only if the first two tests pass.
    return m_model.calendarProvider().permission() == CalendarPermission::fullAccess
        && m_model.refreshPipeline().refreshFailures() == 0 && m_model.daySchedules().upcomingWeekLoaded();
}

TimelinePlot::ShortcutRoom MorningShortcutModel::room()
{
    // The calendar counts as set up when no setup state is present, hence the negation.
    return {.shortcutVisible = m_visible,
        .previewing = m_model.previewDay().has_value(),
        .showsEmptyDayState = m_model.timelineLayout().showsEmptyDayState(),
        .dayZoomActive = m_model.interactionState().dayZoomActive(),
        .calendarSetUp = !m_model.calendarConnection().setupState().has_value(),
        .viewport = m_model.viewport(),
        .now = m_model.currentDate()};
}

// Gives no rectangle while the shortcut is hidden, another day is previewed or the day zoom is
// active. Otherwise the layout rule decides, and it may also give none.
std::optional<QRectF> MorningShortcutModel::frame()
{
    m_thread.check();
    // The cheap tests first; the rest reads the day summaries and layouts.
    if (!m_visible || m_model.previewDay() || m_model.interactionState().dayZoomActive())
        return std::nullopt;
    return MorningShortcut::frame({.room = room(), .metrics = m_model.timelineLayout().metrics(), .plotMinX = m_model.timelineLayout().plotMinX()});
}

// Works as a toggle. The setting is tested before the open flag, so with morning preparation off
// an activation neither opens nor closes anything.
void MorningShortcutModel::openBrief()
{
    m_thread.check();
    if (!m_model.settings().morningPreparationEnabled())
        return;
    // A second activation closes what the first opened.
    if (m_model.morning().panelOpen()) {
        m_model.preparationLifecycle().closePanel();
        return;
    }
    // The flag is set before the window hook runs, so the hook already finds the morning brief
    // marked as open.
    m_model.morning().setPanelOpen(true);
    PreparationFeatureState& preparation = m_model.preparationState();
    // The panel is shared with meeting preparation, so the docking, the pinned meeting and the
    // current event are cleared before the brief is shown.
    preparation.setPresentationDocked(false);
    preparation.setPinnedPrepIdentity(std::nullopt);
    preparation.setPrepEvent(std::nullopt);
    // Puts an empty snapshot in place so that the panel has content before loading starts. Content
    // from an earlier opening is kept, and a demo gets no placeholder.
    if (!m_model.morning().content() && !m_model.demo())
        m_model.morning().setContent(MorningBriefFeature::emptySnapshot(m_model.clock().now()));
    preparation.setBriefPanelVisible(false);
    if (m_model.windowHooks().openPrepPanel)
        m_model.windowHooks().openPrepPanel();
    // Loading comes last, once the panel state is settled, and happens even when no window hook is
    // set. The first call may also build the feature.
    m_model.morning().feature().load();
}

// Gathers the candidates from the profile, the attendees, the inference and the local account;
// GreetingName::choose picks among them.
std::optional<QString> MorningShortcutModel::greetingName()
{
    std::optional<GreetingName::InferredName> inferred;
    if (const auto& name = m_model.preparationLifecycle().inferredMorningName())
        inferred = GreetingName::InferredName{.key = name->first, .name = name->second};
    const bool contextEnabled = m_model.settings().localMeetingContextEnabled;
    // The owner is looked for only when an inferred name could be used.
    const bool inferredUsable = inferred && contextEnabled;
    return GreetingName::choose({.googleProfile = googleProfileGreetingName(),
        .attendee = attendeeGreetingName(),
        .localMeetingContextEnabled = contextEnabled,
        .owner = inferredUsable ? ownerIdentity() : std::nullopt,
        .inferred = inferred,
        .localProfile = m_localProfileFirstName});
}

// Gives no name when the settings, the demo state and the calendars point to no account. The
// remembered entry is left alone then, so the same account coming back needs no new read.
std::optional<QString> MorningShortcutModel::googleProfileGreetingName()
{
    m_thread.check();
    const std::optional<QString> account
        = GreetingName::profileAccount(m_model.settings(), m_model.demo(), m_model.calendarState().calendars());
    if (!account)
        return std::nullopt;
    // The stored sign-in is read once per account until the next
    // invalidation, never on every draw of the greeting.
    if (!m_profileGreeting || m_profileGreeting->first != *account)
        m_profileGreeting.emplace(
            *account, m_model.google().profileGivenName(*account, [](const QString& name) { return firstName(name); }));
    return m_profileGreeting->second;
}

// Works from the loaded events, the calendars and the calendar roles, with nothing remembered, so
// the answer follows each reload.
std::optional<QString> MorningShortcutModel::attendeeGreetingName() const
{
    const CalendarFeatureState& calendar = m_model.calendarState();
    return GreetingName::attendeeName(calendar.events(), calendar.calendars(), m_model.settings().roles);
}

std::optional<GreetingName::OwnerIdentity> MorningShortcutModel::ownerIdentity() const
{
    const CalendarFeatureState& calendar = m_model.calendarState();
    // The binding lookup is passed in as a function, which lets the rule match calendars to their
    // bindings without knowing the app model.
    return GreetingName::ownerIdentity(m_model.settings(), calendar.calendars(), calendar.events(),
        [this](const CalendarInfo& info) { return m_model.bindings().calendarBinding(info); });
}

} // namespace tarnwick
