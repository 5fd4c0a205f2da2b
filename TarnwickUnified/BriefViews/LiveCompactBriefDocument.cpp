#include "BriefViews/LiveCompactBriefDocument.h"

#include "AppModel/CalendarFeatureState.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/PresentationClock.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/WindowHooks.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/BriefFeature.h"
#include "TimelinePresentation/CalendarLink.h"

#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <functional>

namespace tarnwick {

const QString LiveCompactBriefDocument::unavailableMessage = QStringLiteral("Participation is unavailable.");
const QString LiveCompactBriefDocument::attendeeReason = QStringLiteral(
    "Suggested from your attendee entry; confirm or change your role. This does not imply meeting ownership.");
const QString LiveCompactBriefDocument::refreshingMessage =
    QStringLiteral("Participation saved. Refreshing will adapt the brief to your choice.");
const QString LiveCompactBriefDocument::savedUpdatingMessage = QStringLiteral("Participation saved. Updating the brief…");
const QString LiveCompactBriefDocument::sessionUpdatingMessage =
    QStringLiteral("Role selected for this session. Updating the brief…");
const QString LiveCompactBriefDocument::regenerateMessage =
    QStringLiteral("Participation saved. Regenerate to update the brief.");
const QString LiveCompactBriefDocument::saveFailedMessage = QStringLiteral("Could not save participation. Try again.");

namespace {

bool liveDocumentOwnAttendee(const Event& event)
{
    if (!event.attendees)
        return false;
    return std::ranges::any_of(*event.attendees, [](const Attendee& attendee) {
        return attendee.isCurrentUser.value_or(false) && !attendee.isResource.value_or(false)
            && !attendee.isGroup.value_or(false);
    });
}

} // namespace

LiveCompactBriefDocument::LiveCompactBriefDocument(LiveBriefSources sources, BriefFeature& feature, Event event,
    MeetingBriefReaderDocument document, std::function<void(const Source&)> onSource, BrowserWorkspace* browser,
    QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_feature(&feature)
    , m_event(std::move(event))
    , m_document(std::move(document))
    , m_onSource(std::move(onSource))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_surface = new BriefReaderSurface(browser, this);
    layout->addWidget(m_surface);

    // Everything the options or the load's identity read.
    const auto follow = [this](const auto* sender, auto signal) {
        connect(sender, signal, this, &LiveCompactBriefDocument::scheduleRefresh);
    };
    m_sources.followChanges(this, [this] { scheduleRefresh(); });
    follow(&m_sources.settings, &SettingsPersistence::settingsChanged);
    // What it shows of the time changes by the minute, not with every tick.
    connect(&m_sources.clock, &PresentationClock::revisionChanged, this, [this] {
        const double minute = std::floor(m_sources.clock.currentDate().secondsSinceReferenceDate / 60);
        if (std::exchange(m_clockMinute, minute) != minute)
            scheduleRefresh();
    });
    follow(&m_sources.calendar, &CalendarFeatureState::changes);
    follow(&m_sources.preparation, &PreparationFeatureState::changes);
    follow(&m_sources.assistant, &AgentFeatureState::changes);
    follow(&feature, &BriefFeature::configurationChanged);
    follow(&feature, &BriefFeature::runningChanged);
    follow(&feature.contentState(), &BriefContentState::changes);
    follow(&feature.assistantState(), &AssistantAvailabilityState::changes);
    follow(&feature.changes(), &BriefFeatureChanges::contentChanged);
    follow(&feature.changes(), &BriefFeatureChanges::runningChanged);
    follow(&feature.changes(), &BriefFeatureChanges::configurationChanged);

    refresh();
}

LiveCompactBriefDocument::~LiveCompactBriefDocument()
{
    if (m_loadStop)
        m_loadStop->request_stop();
}

void LiveCompactBriefDocument::setContent(Event event, MeetingBriefReaderDocument document)
{
    const bool newBrief = document.generatedAt != m_document.generatedAt;
    m_event = std::move(event);
    m_document = std::move(document);
    if (newBrief)
        clearSavedMessage();
    refresh();
}

void LiveCompactBriefDocument::setDisplayOptions(const DisplayOptions& options)
{
    if (options == m_display)
        return;
    m_display = options;
    scheduleRefresh();
}

namespace {

// Hidden by a call, itself or an ancestor; a window never shown yet is not.
bool liveDocumentOutOfSight(const QWidget& widget)
{
    for (const QWidget* w = &widget; w; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
    return false;
}

} // namespace

void LiveCompactBriefDocument::scheduleRefresh()
{
    // A document put out of sight (its panel docked to the rail) does not
    // follow the clock's every tick.
    if (liveDocumentOutOfSight(*this)) {
        m_refreshWhenShown = true;
        return;
    }
    m_refreshes.schedule();
}

void LiveCompactBriefDocument::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_refreshWhenShown, false))
        m_refreshes.schedule();
}

void LiveCompactBriefDocument::refresh()
{
    m_refreshes.ran();
    if (taskIdentity() != m_loadIdentity)
        restartLoad();
    const QPointer<LiveCompactBriefDocument> self(this);
    m_surface->apply({
        .document = m_document,
        .now = m_sources.clock.currentDate(),
        .allowsExternalLinks = !m_sources.demo(),
        .drawsSurface = false,
        .forceOpaque = false,
        .compact = compactOptions(),
        .onParticipation = [self](Participation role) {
            if (self)
                self->chooseParticipation(role);
        },
        .onCalendar = [self] {
            if (self)
                self->openCalendar();
        },
        .onSource = m_onSource,
        .dark = true,
        .reduceTransparency = m_display.reduceTransparency,
        .reduceMotion = m_display.reduceMotion || (m_sources.hooks.reduceMotion && m_sources.hooks.reduceMotion()),
        .increasedContrast = m_display.increaseContrast,
    });
}

// ---- The participation load -----------------------------------------------------------------

ParticipationSuggestionInput LiveCompactBriefDocument::taskIdentity() const
{
    // The scope names everything whose change must reload: the document's
    // scope, local context, the on-device writer and its last check.
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    QString scope = m_document.scopeID + flag(m_sources.settings.settings().localMeetingContextEnabled);
    if (m_feature) {
        const auto writers = m_feature->configuration().writers();
        scope += flag(std::ranges::find(writers, BriefWriter::apple) != writers.end());
        const auto& readiness = m_feature->readiness();
        const auto onDevice = readiness.find(BriefWriter::apple);
        scope += onDevice == readiness.end() ? QStringLiteral("nil")
                                             : QStringLiteral("checked:") + QString::number(onDevice->second.checked.secondsSinceReferenceDate, 'g', 17);
    }
    return ParticipationSuggestionInput::make(m_event, scope);
}

void LiveCompactBriefDocument::restartLoad()
{
    if (m_loadStop)
        m_loadStop->request_stop();
    m_loadStop = std::make_unique<std::stop_source>();
    m_loadIdentity = taskIdentity();
    ++m_loadCount;
    QCoro::connect(loadParticipation(++m_loadGeneration, m_loadStop->get_token()), this, [] {});
}

QCoro::Task<> LiveCompactBriefDocument::loadParticipation(std::uint64_t generation, std::stop_token stop)
{
    // 1. Reset: the row shows no role and cannot be changed.
    m_participation = Participation::unknown;
    m_participationIdentity.reset();
    m_participationMessage.reset();
    m_suggestion.reset();
    m_suggestionReason.reset();
    if (!m_feature)
        co_return;

    const QPointer<LiveCompactBriefDocument> self(this);
    ++m_loadsRunning;
    const QScopeGuard<std::function<void()>> ended([self] {
        if (self)
            --self->m_loadsRunning;
    });
    const Event event = m_event;
    const std::function<bool()> cancelled = [&] { return !self || stop.stop_requested() || generation != m_loadGeneration || !m_feature; };

    // 2.-3. The explicit role; a failure says so unless cancelled.
    // Each task is awaited from a named variable: GCC 12 destroys the
    // temporaries of a co_await expression twice.
    auto loading = m_feature->currentParticipation(event, stop);
    const auto loaded = co_await std::move(loading);
    if (!loaded) {
        if (!cancelled()) {
            m_participationMessage = unavailableMessage;
            scheduleRefresh();
        }
        co_return;
    }
    // 4. Dropped after a cancel or for another open meeting.
    if (cancelled() || !openForBrief())
        co_return;
    // 5. The loaded role; a known one needs no suggestion.
    m_participation = *loaded;
    m_participationIdentity = event.id;
    scheduleRefresh();
    if (m_participation != Participation::unknown)
        co_return;

    // 6.-7. A suggestion, dropped when the user chose meanwhile.
    auto suggesting = m_feature->suggestParticipation(event, stop);
    const SuggestedParticipation suggested = co_await std::move(suggesting);
    if (cancelled() || !openForBrief() || m_participation != Participation::unknown)
        co_return;
    // 8. The suggestion and its explanation.
    m_suggestion = suggested.suggestion;
    m_suggestionReason = suggested.explanation;
    scheduleRefresh();
}

bool LiveCompactBriefDocument::openForBrief() const
{
    if (!m_feature)
        return false;
    const std::optional<Event> selected = m_feature->selectedEvent();
    return selected && selected->id == m_event.id;
}

// ---- Options ------------------------------------------------------------------------------------

const Event& LiveCompactBriefDocument::liveEvent() const
{
    const auto& events = m_sources.calendar.events();
    const auto found = std::ranges::find(events, m_event.id, &Event::id);
    return found == events.end() ? m_event : *found;
}

bool LiveCompactBriefDocument::participationOwed() const
{
    if (m_feature && m_feature->contentState().participationStale().contains(m_event.id))
        return true;
    return m_sources.preparation.prepParticipationStale().contains(m_event.id)
        || m_sources.assistant.agentParticipationStale().contains(m_event.id);
}

bool LiveCompactBriefDocument::calendarActionAvailable(const Event& event)
{
    return event.calendarURL && CalendarLink::isGoogleCalendarPage(*event.calendarURL);
}

CompactBriefOptions LiveCompactBriefDocument::compactOptions() const
{
    const Event& live = liveEvent();
    const bool loadedHere = m_participationIdentity == m_event.id;
    CompactBriefOptions options;

    // 1. The suggested role: the model's, else the user's own attendee entry.
    const bool fromAttendee = !m_suggestion && liveDocumentOwnAttendee(live);
    const Participation suggested = m_suggestion ? m_suggestion->role
        : fromAttendee                           ? Participation::contributor
                                                 : Participation::unknown;
    // 2. The role shown.
    if (loadedHere)
        options.participation = m_participation != Participation::unknown ? m_participation : suggested;
    // 3. Shown as a suggestion.
    options.participationSuggested = m_participation == Participation::unknown && suggested != Participation::unknown;
    // 4. Why it is suggested; an explanation without a suggestion never shows.
    if (m_participation == Participation::unknown) {
        if (m_suggestion)
            options.participationReason = m_suggestionReason;
        else if (fromAttendee)
            options.participationReason = attendeeReason;
    }
    // 5. Changeable once loaded here and while nothing is saved.
    options.participationEnabled = loadedHere && !m_savingParticipation;
    // 6. A preparation still owes the user the new role.
    options.participationMessage = participationOwed() ? std::optional(refreshingMessage) : m_participationMessage;
    // 7. The attendance footer's summary.
    const auto& events = m_sources.calendar.events();
    const bool loaded = std::ranges::find(events, m_event.id, &Event::id) != events.end();
    options.calendar =
        CalendarResponseSummary::make(live, m_sources.calendar.lastRead(), m_sources.showingLastKnownEvents() || !loaded, {});
    // 8. The calendar action.
    options.calendarActionAvailable = calendarActionAvailable(live);
    // 9. Always the compact form.
    options.expanded = false;
    // 10.-11. Coverage and staleness of the saved brief.
    std::optional<BriefDocument> saved;
    if (m_feature) {
        const auto& documents = m_feature->contentState().documents();
        if (const auto found = documents.find(m_event.id); found != documents.end())
            saved = found->second;
    }
    if (saved && saved->provider == BriefWriter::none)
        options.coverage = QStringLiteral("Calendar context only");
    else if (!m_document.visibleSources().empty())
        options.coverage = QStringLiteral("Prepared from calendar + cited sources");
    if (const auto reason = saved ? saved->stalenessReason(live, m_sources.clock.currentDate()) : std::nullopt) {
        options.stalenessExplanation = *reason == BriefDocument::StalenessReason::calendarChanged
            ? QStringLiteral("The invitation changed after this brief was prepared.")
            : QStringLiteral("This brief was prepared more than 12 hours ago.");
    }
    // 12. Ready once loaded or explained.
    options.contentReady = loadedHere || m_participationMessage.has_value();
    // 13. The surface keeps its own open rows.
    return options;
}

// ---- Choosing a role ------------------------------------------------------------------------------

void LiveCompactBriefDocument::chooseParticipation(Participation role)
{
    // 1. One save at a time; the role already chosen changes nothing. Before
    // the load has ended the row is no link, so a choice is not taken either.
    if (m_savingParticipation || role == m_participation || !m_feature || m_participationIdentity != m_event.id)
        return;
    // 2. The row stops being a link at the next render.
    m_savingParticipation = true;
    scheduleRefresh();
    // 3. The feature calls back once.
    const QPointer<LiveCompactBriefDocument> self(this);
    m_feature->setParticipation(role, m_event, [self, role](bool saved) {
        if (self)
            self->finishParticipationSave(saved, role);
    });
}

void LiveCompactBriefDocument::finishParticipationSave(bool saved, Participation role)
{
    const auto finish = qScopeGuard([this] {
        // 4. In every case the row is changeable again.
        m_savingParticipation = false;
        scheduleRefresh();
    });
    // 1. Dropped for another open meeting.
    if (!openForBrief())
        return;
    // 3. Not saved: the role stays.
    if (!saved) {
        m_participationMessage = saveFailedMessage;
        return;
    }
    // 2. Saved: the role, the message and the regeneration.
    m_participation = role;
    m_participationIdentity = m_event.id;
    m_participationMessage =
        m_sources.settings.settings().localMeetingContextEnabled ? savedUpdatingMessage : sessionUpdatingMessage;
    if (m_sources.preparation.briefPanelVisible())
        m_feature->generateBrief(m_event, true);
    else
        m_sources.preparationLifecycle.regenerateForParticipation();
    const bool started = m_feature->runningEvent() == m_event.id || m_sources.preparation.prepBusy() || m_sources.assistant.agentRunEventID();
    if (!started)
        m_participationMessage = regenerateMessage;
}

void LiveCompactBriefDocument::openCalendar()
{
    const auto& events = m_sources.calendar.events();
    const auto found = std::ranges::find(events, m_event.id, &Event::id);
    if (found != events.end())
        m_sources.openCalendarLink(*found);
}

void LiveCompactBriefDocument::clearSavedMessage()
{
    if (!participationOwed())
        m_participationMessage.reset();
}

} // namespace tarnwick
