/*
 * Prepares a meeting in two stages: prepare() checks the request and puts a topic-library version
 * in the cache and the panel at once, then runLocal() refines it as a coroutine with the user's
 * part, a cached preparation or an on-device draft. Three maps keyed by event id hold the
 * preparation, the event and the conditions it was made under, so that a later request can decide
 * on reuse. A run stores a result only while localRunIsCurrent() holds, since each accepted
 * request raises m_revision and stops the run before it. Regenerating, copying and saving start
 * from what the panel and the host hold.
 */
#include "AppModel/PreparationLifecycle.h"

#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "Briefs/AgentLifecycle.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "OnDevice/MeetingIntelligence.h"
#include "Platform/PrivateFiles.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace tarnwick {

namespace {

const QString topicLibraryOrigin = QStringLiteral("Topic library");
const QString demoTopicLibraryOrigin = QStringLiteral("Synthetic topic-library demo");
const QString onDeviceOriginPrefix = QStringLiteral("Apple Intelligence");
// The limit is checked after the new entry is stored: a 41st meeting makes the size 41, one other
// entry is evicted, and 40 remain.
constexpr std::size_t localPrepCacheLimit = 40;

} // namespace

// ---- Preparing a meeting -----------------------------------------------------------------

LocalPrepContext PreparationLifecycle::localContext(const Event& event) const
{
    return {.calendarRevision = m_calendarRevision,
        .binding = m_host.calendarBinding(event),
        .contextEnabled = m_host.settings().localMeetingContextEnabled};
}

// Returns with the topic-library version already shown; the user's part and any model draft arrive
// later through m_localTask. A refused request returns before the revision and the stop source are
// touched, so a run in progress goes on.
void PreparationLifecycle::prepare(const Event& requested, bool regenerate, const std::optional<QString>& templateOverride,
    bool ignoringCache)
{
    m_thread.check();
    // 1-2. Nothing while an update or quit is prepared; a message when off.
    if (m_host.preparingForUpdate())
        return;
    if (!m_host.settings().preparationEnabled()) {
        m_host.showActionMessage(QStringLiteral("Enable meeting prep in Meeting prep settings (Beta)."));
        return;
    }
    // 3. Only the meeting exactly as the calendar has it now.
    const auto& eligible = m_host.eligibleEvents();
    const auto found = std::find_if(eligible.begin(), eligible.end(), [&](const Event& e) { return e.id == requested.id; });
    // Whole events are compared, not just ids: a meeting moved from 10:00 to 11:00 keeps its id
    // but fails here, so nothing is prepared from outdated details.
    if (found == eligible.end() || *found != requested) {
        m_host.showActionMessage(QStringLiteral("Calendar details changed. Open the updated event before preparing."));
        return;
    }
    const Event event = *found;

    // 4. The panel is reset for this meeting.
    m_host.setMorningBriefOpen(false);
    m_localStop.request_stop();
    // A stop source stays stopped once asked, so the new run needs a fresh one; with the old one
    // it would count as stopped from the start.
    m_localStop = std::stop_source();
    // The number outdates the earlier run as well: if that run finishes late, it finds another
    // revision and leaves the busy flag to the new one.
    const qint64 revision = ++m_revision;
    const PrepTemplate from = PrepLibrary::templateFor(event, templateOverride);
    m_panel.setPinnedPrepIdentity(std::nullopt);
    m_panel.setPrepEvent(event);
    m_panel.setPrepTemplateID(from.id);
    m_panel.setPresentationDocked(false);
    m_panel.setPrepMessage(QString());
    m_panel.setPrepBusy(false);

    // 5-6. The request's conditions, and whether the cached preparation was
    //      made under them, read before anything is overwritten.
    const LocalPrepContext context = localContext(event);
    std::optional<MeetingPrep> cached;
    if (const auto entry = m_cache.find(event.id); entry != m_cache.end())
        cached = entry->second;
    const auto snapshot = m_snapshots.find(event.id);
    const auto stored = m_contexts.find(event.id);
    // Must be settled before the maps are overwritten below; afterwards the event and context
    // would match themselves and any request would look reusable.
    const bool reusable = snapshot != m_snapshots.end() && snapshot->second == event && stored != m_contexts.end()
        && stored->second == context;

    // 7. The topic library at once.
    const QString origin = m_host.demo() ? demoTopicLibraryOrigin : topicLibraryOrigin;
    storePrep(MeetingPrep::make(event, from, m_host.currentDate(), origin, Participation::unknown));
    m_snapshots.insert_or_assign(event.id, event);
    m_contexts.insert_or_assign(event.id, context);
    QSet<QString> stale = m_panel.prepParticipationStale();
    if (stale.remove(event.id))
        m_panel.setPrepParticipationStale(std::move(stale));

    // 8. The panel opens.
    m_host.openPrepPanel();
    // 9. At most 40, the oldest other one going first.
    if (m_cache.size() > localPrepCacheLimit)
        evictOldestBut(event.id);

    // 10. A demo counts the model as there.
    bool available = m_host.demo() || m_host.intelligence().available();
    if (regenerate && !available)
        m_panel.setPrepMessage(m_host.intelligence().statusText() + QStringLiteral(". Showing the topic library."));

    // 11. Busy while saved context or the model is awaited.
    m_panel.setPrepBusy((context.contextEnabled && context.binding) || (regenerate && available));

    // 12. The rest runs on its own.
    m_localTask = runLocal({.revision = revision,
                               .event = event,
                               .context = context,
                               .ignoringCache = ignoringCache,
                               .reusable = reusable,
                               .cached = std::move(cached),
                               .from = from,
                               .regenerate = regenerate,
                               .origin = origin,
                               .modelAvailable = available},
        m_localStop.get_token());
}

// Tells whether a run may still store a result: not stopped, the latest, its meeting unchanged in
// both the panel and the eligible list, and its conditions the same. Any of these can change
// during a wait, so runLocal() asks again before it stores anything.
bool PreparationLifecycle::localRunIsCurrent(const LocalRun& run, const std::stop_token& stop)
{
    if (stop.stop_requested() || m_host.stopped() || m_revision != run.revision)
        return false;
    const auto& shown = m_panel.prepEvent();
    if (!shown || *shown != run.event)
        return false;
    const auto& eligible = m_host.eligibleEvents();
    if (std::find(eligible.begin(), eligible.end(), run.event) == eligible.end())
        return false;
    return localContext(run.event) == run.context;
}

QCoro::Task<> PreparationLifecycle::runLocal(LocalRun run, std::stop_token stop)
{
    // Goes null if the object is destroyed during a wait. Each co_await is followed by a check of
    // it before members are used again.
    const QPointer<PreparationLifecycle> self(this);
    // Checks the revision, not localRunIsCurrent(): a run whose meeting has changed must still
    // clear the busy flag if no newer request owns it.
    const std::function<void()> finish = [&] {
        // T9. Only the latest request clears the busy flag.
        if (self && m_revision == run.revision)
            m_panel.setPrepBusy(false);
    };
    // A stopped or overtaken run fails without a message, since the panel may already belong to
    // another request.
    const std::function<void()> fail = [&] {
        if (self && localRunIsCurrent(run, stop))
            m_panel.setPrepMessage(QStringLiteral("The model or local context could not prepare a draft. Showing the topic library."));
        finish();
    };

    // T2. The user's part in the meeting.
    auto reading = m_host.participation(run.event, stop);
    const Result<Participation, bool> participation = co_await std::move(reading);
    // T1. A lifecycle gone meanwhile is left alone.
    if (!self)
        co_return;
    if (!participation) {
        fail();
        co_return;
    }
    // T3.
    if (!localRunIsCurrent(run, stop)) {
        finish();
        co_return;
    }
    // T4. A preparation made under the same conditions for the same part.
    if (!run.ignoringCache && run.reusable && run.cached && run.cached->templateID == run.from.id
        && run.cached->participation == *participation
        && (!run.regenerate || run.cached->origin.startsWith(onDeviceOriginPrefix) || m_host.demo())) {
        storePrep(*run.cached);
        finish();
        co_return;
    }
    // T5. The topic library for the user's part.
    storePrep(MeetingPrep::make(run.event, run.from, m_host.currentDate(), run.origin, *participation));
    // T6.
    if (!run.regenerate || !run.modelAvailable) {
        finish();
        co_return;
    }
    // T7. The on-device draft, then the part read again.
    auto drafting = m_host.intelligence().prepDraft(run.event, run.from, m_host.currentDate(), *participation, stop);
    const IntelligenceResult<MeetingPrep> draft = co_await std::move(drafting);
    if (!self)
        co_return;
    if (!draft || stop.stop_requested()) {
        fail();
        co_return;
    }
    // The part may change while the draft is written. If it was unknown before and is known now,
    // the comparison below fails and the topic-library version for the part read first stays.
    auto rereading = m_host.participation(run.event, stop);
    const Result<Participation, bool> again = co_await std::move(rereading);
    if (!self)
        co_return;
    if (!again) {
        fail();
        co_return;
    }
    // T8. A draft for another part, or a run overtaken, is dropped silently.
    if (localRunIsCurrent(run, stop) && *again == *participation && draft->participation == *participation) {
        storePrep(*draft);
        m_snapshots.insert_or_assign(run.event.id, run.event);
    }
    finish();
}

// Keeps the cache and the panel on the same preparation. It makes no check itself, so after a wait
// the caller must first confirm that the run is current.
void PreparationLifecycle::storePrep(const MeetingPrep& prep)
{
    m_cache.insert_or_assign(prep.eventID, prep);
    m_panel.setPrep(prep);
}

// Scans for the lowest generatedAt, sparing the given id so that the meeting just opened cannot be
// removed; with no other entry it does nothing. On equal times the strict comparison keeps the one
// met first.
void PreparationLifecycle::evictOldestBut(const QString& eventID)
{
    auto oldest = m_cache.end();
    for (auto entry = m_cache.begin(); entry != m_cache.end(); ++entry) {
        if (entry->first != eventID && (oldest == m_cache.end() || entry->second.generatedAt < oldest->second.generatedAt))
            oldest = entry;
    }
    if (oldest == m_cache.end())
        return;
    // Copied because erasing the entry destroys the key, which is still needed to remove the same
    // id from the other two maps.
    const QString id = oldest->first;
    m_cache.erase(oldest);
    m_snapshots.erase(id);
    m_contexts.erase(id);
}

// Waits for the local run and then for the private-cache task. Each is looked at once, so a task
// started after its check is not waited for.
QCoro::Task<> PreparationLifecycle::settled()
{
    if (!m_localTask.isReady())
        co_await m_localTask;
    if (!m_privateCacheTask.isReady())
        co_await m_privateCacheTask;
}

// ---- Staleness ------------------------------------------------------------------------------

bool PreparationLifecycle::localPrepIsStale(const Event& event)
{
    m_thread.check();
    // A meeting no longer eligible exactly as prepared has changed or gone.
    const auto& eligible = m_host.eligibleEvents();
    if (std::find(eligible.begin(), eligible.end(), event) == eligible.end())
        return true;
    // The participation mark counts only for the local preparation.
    if (m_host.agentBrief() || m_host.adaptiveArtifact() || m_host.adaptiveLocalDraft())
        return false;
    // prepare() takes the id out of this set, so preparing the meeting again clears the mark.
    return m_panel.prepParticipationStale().contains(event.id);
}

bool PreparationLifecycle::localPrepIsStale()
{
    const auto& event = m_panel.prepEvent();
    return event && localPrepIsStale(*event);
}

// ---- Regenerating, copying and saving ------------------------------------------------------------

void PreparationLifecycle::regenerate()
{
    m_thread.check();
    const auto& shown = m_panel.prepEvent();
    std::optional<Event> event;
    if (shown) {
        for (const Event& candidate : m_host.eligibleEvents()) {
            // Matches by id alone so that an edited meeting is found in its present form;
            // prepare() would refuse the panel's older copy as changed.
            if (candidate.id == shown->id) {
                event = candidate;
                break;
            }
        }
    }
    if (!event) {
        m_panel.setPrepMessage(QStringLiteral("This occurrence is no longer available."));
        return;
    }
    // Adaptive and agent work is regenerated on its own path; an agent run counts even before
    // there is a brief, whichever meeting it is for.
    if ((m_host.settings().adaptivePrepEnabled && m_host.adaptiveArtifact()) || m_host.agentBrief() || m_host.agentRunEventID()) {
        m_host.prepareAdaptive(*event, true);
        return;
    }
    const QString templateID = m_panel.prepTemplateID();
    // The last argument skips the cache. Without it, an on-device draft made under the same
    // conditions would come back in place of a new one.
    prepare(*event, true, templateID, true);
}

void PreparationLifecycle::regenerateForParticipation()
{
    // The new part is read again by the preparation itself.
    regenerate();
}

std::optional<std::pair<QString, QString>> PreparationLifecycle::exportable()
{
    static const QString localName = QStringLiteral("Meeting prep.md");
    if (const auto& artifact = m_host.adaptiveArtifact())
        return std::pair(artifact->markdown(), QStringLiteral("Meeting preparation.md"));
    if (const auto& brief = m_host.agentBrief())
        return std::pair(brief->markdown(), localName);
    if (m_panel.prep() && m_panel.prepEvent())
        return std::pair(m_panel.prep()->markdown(*m_panel.prepEvent()), localName);
    return std::nullopt;
}

// Uses the same conditions as exportable() without building the markdown, so the two must change
// together.
bool PreparationLifecycle::hasExportablePrep()
{
    return m_host.adaptiveArtifact() || m_host.agentBrief() || (m_panel.prep() && m_panel.prepEvent());
}

void PreparationLifecycle::copy()
{
    m_thread.check();
    const auto found = exportable();
    if (!found)
        return;
    if (m_host.demo()) {
        m_panel.setPrepMessage(QStringLiteral("Demo: simulated copy"));
        return;
    }
    if (m_host.copyMarkdown(found->first))
        m_panel.setPrepMessage(QStringLiteral("Prep copied"));
}

void PreparationLifecycle::exportPrep()
{
    m_thread.check();
    if (!m_host.adaptiveArtifact()) {
        if (const auto& brief = m_host.agentBrief()) {
            m_host.exportAgentBrief(*brief);
            return;
        }
    }
    const auto found = exportable();
    if (!found)
        return;
    if (m_host.demo()) {
        m_panel.setPrepMessage(QStringLiteral("Demo: simulated export"));
        return;
    }
    // The text is fixed when asked: what is saved is what the panel showed.
    const QPointer<PreparationLifecycle> self(this);
    // The callback owns the bytes, because found is local and may be gone when the file is chosen.
    m_host.chooseSaveFile(found->second, [self, markdown = found->first.toUtf8()](std::optional<QString> path) {
        if (!self || !path)
            return;
        const bool written = bool(PrivateFiles::writeAtomically(*path, markdown));
        self->m_panel.setPrepMessage(written ? QStringLiteral("Prep saved")
                                             : QStringLiteral("Could not save the prep. Choose a writable location."));
    });
}

} // namespace tarnwick
