#include "AppModel/TitleColorLookup.h"

#include "CalendarSources/CalendarProvider.h"
#include "OnDevice/MeetingIntelligence.h"
#include "TitleColorPolicy/TitleColorCacheKey.h"
#include "TitleColorPolicy/TitleColorPolicy.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarnwick {

namespace {

bool isGoogle(const Settings& settings)
{
    return settings.calendarSource == CalendarSourceName::google;
}

// The calendar's non-empty override, if it has one.
std::optional<QString> calendarOverride(const Settings& settings, const QString& calendarID)
{
    const auto entry = settings.colorOverrides.find(calendarID);
    if (entry == settings.colorOverrides.end() || entry->second.isEmpty())
        return std::nullopt;
    return entry->second;
}

// A learned kind; a value that is not exactly a kind's raw value is ignored.
std::optional<TitleColorKind> learnedKind(const Settings& settings, TitleKindMemo& titles, const QString& title)
{
    if (settings.learnedMeetingTypeColors.empty())
        return std::nullopt;
    const auto entry = settings.learnedMeetingTypeColors.find(titles.savedKey(title));
    if (entry == settings.learnedMeetingTypeColors.end())
        return std::nullopt;
    return enumFromRaw<TitleColorKind>(entry->second);
}

// Takes the intelligence by value, so it lives as long as its question.
QCoro::Task<TitleClassification> classifyTitle(std::shared_ptr<MeetingIntelligence> intelligence, QString titleKey,
    std::stop_token stop)
{
    if (!intelligence)
        co_return Failure{TitleClassificationError::unavailable};
    auto asking = intelligence->titleCategory(std::move(titleKey), stop);
    const IntelligenceResult<TitleColorKind> answer = co_await asking;
    if (answer) {
        const TitleColorKind kind = *answer;
        co_return kind;
    }
    const auto* failure = std::get_if<IntelligenceFailure>(&answer.error());
    if (failure && *failure == IntelligenceFailure::unavailable)
        co_return Failure{TitleClassificationError::unavailable};
    co_return Failure{TitleClassificationError::failed};
}

} // namespace

size_t qHash(const PresentationColorKey& key, size_t seed) noexcept
{
    const int flag = key.explicitColor ? (*key.explicitColor ? 2 : 1) : 0;
    return qHashMulti(seed, key.title, key.calendarID, key.color, flag);
}

TitleColorLookup::TitleColorLookup(Services services)
    : m_services(std::move(services))
{
}

TitleColorLookup::~TitleColorLookup()
{
    m_classifications.request_stop();
}

bool TitleColorLookup::usesGoogleCalendarSource() const
{
    return isGoogle(m_services.settings());
}

bool TitleColorLookup::usesGoogleEventColors() const
{
    const Settings& settings = m_services.settings();
    return isGoogle(settings) && settings.useEventColors;
}

// ---- Colour of one event ----------------------------------------------------------------

QString TitleColorLookup::color(const Event& event)
{
    m_thread.check();
    // 1. Key, answered from the cache when it can be.
    PresentationColorKey key{
        .title = event.title, .calendarID = event.calendarID, .color = event.color, .explicitColor = event.hasExplicitEventColor};
    if (const auto cached = m_cachedPresentationColors.constFind(key); cached != m_cachedPresentationColors.constEnd())
        return *cached;
    QString result = computeColor(event);
    // 6. Stored; a full cache is emptied, not evicted one by one.
    if (m_cachedPresentationColors.size() >= maximumCachedColors)
        m_cachedPresentationColors.clear();
    m_cachedPresentationColors.insert(std::move(key), result);
    ++m_presentationColorBuildCount;
    return result;
}

QString TitleColorLookup::computeColor(const Event& event) const
{
    const Settings& settings = m_services.settings();
    const bool google = isGoogle(settings);
    // 2. Google with event colours: the event's own.
    if (google && settings.useEventColors)
        return event.color;
    // 3. The category style: override, then the rules; the refiner is not asked.
    if (settings.meetingBlockStyle == MeetingBlockStyle::categoryInspired && !google) {
        if (auto chosen = calendarOverride(settings, event.calendarID))
            return *chosen;
        if (const auto kind = m_kinds.kind(event.title, settings.meetingTypeColorRules))
            return hex(*kind);
        return event.color;
    }
    // 4. Title colours: rules, learned kinds, the refiner's colour.
    if (!m_services.demo() && settings.meetingTypeColors
        && TitleColorPolicy::enabled(settings.calendarSource, int(m_services.enabledCalendarIDs().size()), true)) {
        if (const auto kind = m_kinds.kind(event.title, settings.meetingTypeColorRules))
            return hex(*kind);
        if (const auto kind = learnedKind(settings, m_kinds, event.title))
            return hex(*kind);
        return m_titleColors.color(event.title);
    }
    // 5. Otherwise the override, else the event's own.
    if (auto chosen = calendarOverride(settings, event.calendarID))
        return *chosen;
    return event.color;
}

// ---- Refinement plan --------------------------------------------------------------------

bool TitleColorLookup::refinementEnabled(const Settings& settings, const QSet<QString>& enabledCalendars) const
{
    if (!settings.assistantEnabled || m_services.preparingForUpdate() || m_services.demo() || m_services.stopped()
        || !m_services.backgroundStarted() || !settings.meetingTypeColors)
        return false;
    if (!TitleColorPolicy::enabled(settings.calendarSource, int(enabledCalendars.size()), true))
        return false;
    if (!settings.meetingTypeColorAI)
        return false;
    const std::shared_ptr<MeetingIntelligence> intelligence = m_services.intelligence();
    if (!intelligence || !intelligence->available())
        return false;
    return m_services.permission() == CalendarPermission::fullAccess && !m_services.showingLastKnownEvents();
}

TitleColorLookup::Plan TitleColorLookup::plan() const
{
    const Settings& settings = m_services.settings();
    const QSet<QString> enabledCalendars = m_services.enabledCalendarIDs();
    Plan plan{.enabled = refinementEnabled(settings, enabledCalendars)};

    // 3. Candidates: open titles of upcoming, shown, timed events.
    const Instant now = m_services.now();
    const QSet<QString>& hidden = m_services.hidden();
    std::vector<const Event*> candidates;
    for (const Event& event : m_services.events()) {
        if (!enabledCalendars.contains(event.calendarID) || event.allDay || !(event.end > now) || !event.eligible()
            || hidden.contains(event.id))
            continue;
        if (m_kinds.kind(event.title, settings.meetingTypeColorRules))
            continue;
        candidates.push_back(&event);
    }
    const auto earlier = [](const Event* a, const Event* b) {
        if (a->start != b->start)
            return a->start < b->start;
        return a->id < b->id;
    };
    const std::size_t kept = std::min(candidates.size(), maximumCandidates);
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(kept), candidates.end(), earlier);
    candidates.resize(kept);

    // 4-5. Titles in that order, and the kinds already learned for them.
    for (const Event* event : candidates) {
        plan.titles.append(event->title);
        if (const auto kind = learnedKind(settings, m_kinds, event->title))
            plan.known[TitleColorPolicy::key(event->title)] = *kind;
    }
    return plan;
}

void TitleColorLookup::refresh()
{
    m_thread.check();
    // 1. Google: no refinement.
    if (usesGoogleCalendarSource()) {
        m_titleColors.stop();
        m_classifications.request_stop();
        return;
    }
    // 2-5. The plan, with the intelligence of this moment; a plan that is
    //      not enabled asks nothing, so it needs none. Off, staying off and
    //      with nothing learned to hand on, it would change nothing: the
    //      candidates are not worth gathering on every change.
    const Settings& settings = m_services.settings();
    if (m_titleColors.isOff() && settings.learnedMeetingTypeColors.empty()
        && !refinementEnabled(settings, m_services.enabledCalendarIDs()))
        return;
    Plan next = plan();
    std::shared_ptr<MeetingIntelligence> intelligence = next.enabled ? m_services.intelligence() : nullptr;
    // 6. Handed to the refiner: a classification keeps its intelligence and
    //    ends early once its plan is replaced or this lookup is gone.
    std::stop_source questions;
    TitleColorRefiner::Classify classify
        = [intelligence = std::move(intelligence), stop = questions.get_token()](QString titleKey) {
              return classifyTitle(intelligence, std::move(titleKey), stop);
          };
    TitleColorRefiner::Changed changed = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            learn();
    };
    const std::shared_ptr<RefinementRun> running = m_titleColors.task();
    m_titleColors.schedule(next.titles, next.enabled, next.known, std::move(classify), std::move(changed));
    // A plan that ended the running one stops the question it still has out;
    // an unchanged plan keeps running with its own.
    if (m_titleColors.task() != running) {
        m_classifications.request_stop();
        m_classifications = std::move(questions);
    }
}

// ---- Learning ---------------------------------------------------------------------------

bool TitleColorLookup::mayLearn(const Settings& settings) const
{
    if (m_services.stopped() || m_services.demo() || !settings.meetingTypeColors)
        return false;
    if (!TitleColorPolicy::enabled(settings.calendarSource, int(m_services.enabledCalendarIDs().size()), true))
        return false;
    return m_services.permission() == CalendarPermission::fullAccess && !m_services.showingLastKnownEvents();
}

std::optional<std::map<QString, QString>> TitleColorLookup::learnedAfterRefinement() const
{
    const Settings& settings = m_services.settings();
    // 1. Only while title colours are in use on a live calendar.
    if (!mayLearn(settings))
        return std::nullopt;
    // 2. The refiner's answers over what was learned before.
    std::map<QString, QString> learned = settings.learnedMeetingTypeColors;
    for (const auto& [titleKey, kind] : m_titleColors.values())
        learned[titleColorCacheKey(titleKey)] = rawText(kind);
    // 3. Bounded: the keys that sort first stay.
    if (learned.size() > maximumLearned)
        learned.erase(std::next(learned.begin(), std::ptrdiff_t(maximumLearned)), learned.end());
    return learned;
}

void TitleColorLookup::learn()
{
    m_thread.check();
    // 4. Saved through the model, which announces it and drops its caches.
    if (auto learned = learnedAfterRefinement())
        m_services.saveLearned(std::move(*learned));
}

// ---- Stopping ---------------------------------------------------------------------------

void TitleColorLookup::stop()
{
    m_thread.check();
    m_titleColors.stop();
    m_classifications.request_stop();
}

QCoro::Task<> TitleColorLookup::pauseAndDrain()
{
    m_thread.check();
    // The run is awaited, its question is not: that is stopped.
    m_classifications.request_stop();
    return m_titleColors.pauseAndDrain();
}

} // namespace tarnwick
