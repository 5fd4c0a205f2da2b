#include "Briefs/BriefFeature.h"

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

#include <sys/stat.h>
#include <functional>

namespace tarnwick {

namespace {

const QString unreadableBrief = QStringLiteral("Unreadable brief. Use Refresh to repair it.");

// The meeting's binding when its calendar belongs to the personal or the
// work domain; an unassigned calendar keeps its briefs in the root's folders.
std::optional<QString> assignedBinding(const BriefFeatureHost& host, const Event& event)
{
    auto binding = host.calendarBinding(event);
    if (!binding || domainOfBinding(*binding) == MeetingContextDomain::unassigned)
        return std::nullopt;
    return binding;
}

std::optional<BriefDocument> entryOf(const std::map<QString, BriefDocument>& documents, const QString& eventID)
{
    if (const auto found = documents.find(eventID); found != documents.end())
        return found->second;
    return std::nullopt;
}

// The device and inode of the folder at `path`; none for a link, anything
// but a folder, or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folderIdentity(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
}

// A saved brief written before the meeting was moved or edited, but still
// about it: only its calendar facts need refreshing.
bool needsMetadataRefresh(const BriefDocument& document, const Event& event)
{
    return document.matchesCalendar(event)
        && (document.contentKey != BriefRules::contentKey(event) || document.start != event.start
            || document.end != event.end);
}

} // namespace

QCoro::Task<> BriefFeature::loadSavedBriefs(SavedBriefLoad load, std::stop_token stop)
{
    m_thread.check();
    // 1. A feature that ends meanwhile is never touched again.
    const QPointer<BriefFeature> self(this);
    const auto storage = load.storage;

    const std::function<bool()> current = [&] {
        if (!self || stop.stop_requested())
            return false;
        if (m_loadRevision != load.loadRevision || m_revision != load.stateRevision
            || m_configurationRevision != load.configurationRevision)
            return false;
        const auto host = model();
        return host && !host->isStopped() && host->eligibilityRevision() == load.eligibilityRevision;
    };
    const std::function<void()> finish = [&] {
        if (self)
            finishLoad(load.loadRevision);
    };
    const std::function<void()> pauseForStorage = [&] {
        if (!current())
            return;
        setMessage(enumTitle(BriefError::storage));
        setDiskPaused(true);
    };

    // 2. Pending failure, recorded whether or not the load is current.
    if (load.pendingFailure) {
        const auto& [run, failure] = *load.pendingFailure;
        co_await storage->record(run); // a ledger failure is not the load's to report
        if (!self)
            co_return;
        co_await recordDiagnostic(DiagnosticCause{failure}, run.provider, generationPhase);
        if (!self)
            co_return;
    }

    // 3. Folder.
    if (const auto prepared = co_await storage->prepareWorkspace(load.configuration.includeInBackup); !prepared) {
        pauseForStorage();
        co_return finish();
    }

    // 4. Each meeting of interest, in order.
    if (!current())
        co_return finish();
    for (const Event& event : load.events) {
        const QString& id = event.id;

        // 4.1 What the meeting shows now, and where its brief lives.
        const std::optional<BriefDocument> before = entryOf(m_contentState.documents(), id);
        std::optional<QString> binding;
        if (const auto host = model())
            binding = assignedBinding(*host, event);

        // 4.2 Read; an unreadable file is remembered as it is.
        const auto read = co_await storage->read(event, load.zone, false, binding);
        if (!read) {
            const auto raw = co_await storage->markdown(event, load.zone, binding);
            if (!current())
                co_return finish();
            auto rawFiles = m_contentState.rawFiles();
            rawFiles[id] = raw && raw.value() ? *raw.value() : unreadableBrief;
            m_contentState.setRawFiles(std::move(rawFiles));
            continue;
        }

        // 4.3 A brief stored meanwhile, by a run, wins over this read.
        if (!current())
            co_return finish();
        if (entryOf(m_contentState.documents(), id) != before)
            continue;

        if (const std::optional<BriefDocument>& saved = read.value()) {
            // 4.4 Saved brief found.
            m_persisted.insert(id);
            BriefDocument loaded = *saved;

            // Out-of-date calendar facts are rewritten only over the very
            // file that was read.
            if (needsMetadataRefresh(loaded, event)) {
                BriefDocument updated = loaded;
                updated.contentKey = BriefRules::contentKey(event);
                updated.start = event.start;
                updated.end = event.end;
                const auto replaced = co_await storage->replace(updated, loaded, event, load.zone, binding);
                if (!replaced) {
                    pauseForStorage();
                    co_return finish();
                }
                if (!self)
                    co_return;
                if (!replaced.value())
                    continue;
                loaded = std::move(updated);
            }

            BriefDocument checked = co_await checkStaleness(std::move(loaded), event, stop);
            if (!current())
                co_return finish();
            if (entryOf(m_contentState.documents(), id) == before) {
                auto documents = m_contentState.documents();
                documents.insert_or_assign(id, std::move(checked));
                m_contentState.setDocuments(std::move(documents));
            }
            continue;
        }

        // 4.5 No saved brief: one already shown, or a raw entry, stays.
        if (before || m_contentState.rawFiles().contains(id))
            continue;

        const auto participation = co_await currentParticipation(event, stop);
        if (!self)
            co_return;
        const auto plan = co_await currentPreparationPlan(event, stop);
        if (!current())
            co_return finish();
        if (m_contentState.documents().contains(id))
            continue;
        const auto host = model();
        if (assignedBinding(*host, event) != binding)
            continue;

        const auto chosen = participation ? participation.value() : MeetingBriefReaderDocument::Participation::unknown;
        const MeetingPreparationPlan resolved = plan
            ? plan.value()
            : MeetingPreparationPlan{.purpose = PrepPurpose::unknown,
                  .origin = MeetingPreparationPlan::Origin::localContextUnavailable};
        BriefDocument calendarOnly = BriefDocument::calendar(event, load.configuration, load.now, {}, std::nullopt, chosen,
            resolved, load.zone, QLocale());
        calendarOnly.preparationContextID = resolved.fingerprint(event, host->preparationBinding(event));
        if (const auto verified = host->calendarBinding(event))
            calendarOnly.participationContextID = MeetingBriefParticipationContext::fingerprint(chosen, event, *verified);

        auto documents = m_contentState.documents();
        documents.insert_or_assign(id, std::move(calendarOnly));
        m_contentState.setDocuments(std::move(documents));
    }

    // 5. Runs, their failure notices, and the folders to watch.
    const auto runs = co_await storage->recentRuns();
    if (!runs) {
        pauseForStorage();
        co_return finish();
    }
    if (current()) {
        setActivity(runs.value());
        restoreFailureNotices(load.events);
        co_await updateWatchers(load.events, load.zone, stop);
    }

    // 6. History, while automatic preparation wants it.
    if (!current())
        co_return finish();
    if (load.configuration.automatic && shouldReadHistory(load.now))
        co_await refreshCalendarHistory(load.now, stop);

    // 7. Automation and reminders act on the briefs just loaded.
    if (current()) {
        runAutomation();
        updateReminders();
    }

    // 8. Finish, current or not.
    finish();
}

void BriefFeature::finishLoad(std::int64_t loadRevision)
{
    m_thread.check();
    // 1. A newer load owns the bookkeeping.
    if (loadRevision != m_loadRevision)
        return;
    // 2. Idle.
    m_loadTask.reset();
    // 3. One further load for every reconcile that came meanwhile.
    if (std::exchange(m_reloadPending, false))
        reconcile();
}

void BriefFeature::requestUnlessSaved(Event event, std::optional<BriefWriter> writer)
{
    m_thread.check();
    const auto host = model();
    if (!host || !m_storage || m_contentState.documents().contains(event.id))
        return;
    // The loads may not have reached this meeting yet, so its file is read
    // first: a saved brief is shown, never prepared again by a click.
    if (m_openTask)
        m_openTask->cancel();
    FeatureTask::startIn(m_openTask,
        [self = QPointer(this), storage = m_storage, zone = host->timeZone(), binding = assignedBinding(*host, event),
            event = std::move(event), writer](std::stop_token stop) -> QCoro::Task<> {
            auto reading = storage->read(event, zone, false, binding);
            const auto read = co_await std::move(reading);
            if (!self || stop.stop_requested() || self->m_contentState.documents().contains(event.id))
                co_return;
            if (read && read.value()) {
                auto documents = self->m_contentState.documents();
                documents.insert_or_assign(event.id, *read.value());
                self->m_contentState.setDocuments(std::move(documents));
                self->m_persisted.insert(event.id);
                co_return;
            }
            self->requestPreparation(event, PreparationRequest::manualReason, writer);
        });
}

void BriefFeature::restoreFailureNotices(const std::vector<Event>& events)
{
    m_thread.check();
    for (const Event& event : events) {
        // 1. A notice already shown stays. The meeting being prepared has
        // had its old notice cleared; its run sets the one to show.
        if (m_contentState.agendaFailures().contains(event.id) || m_running == event.id)
            continue;

        // 2. The writers' runs of the meeting, 3. the newest by end; the
        // earlier in `activity` (newest first) wins a tie.
        const BriefRun* newest = nullptr;
        for (const BriefRun& run : m_activity) {
            if (!run.concerns(event.id) || run.provider == BriefWriter::none)
                continue;
            if (!newest || run.end > newest->end)
                newest = &run;
        }
        if (!newest)
            continue;

        // 4. Only a failure with words to show.
        if (newest->status != QStringLiteral("failed") || newest->message.isEmpty())
            continue;

        // 5. A writer's brief saved after the failure stands.
        const auto document = entryOf(m_contentState.documents(), event.id);
        if (document && document->provider != BriefWriter::none && document->generatedAt >= newest->end)
            continue;

        // 6. The notice, named for the writer once: a failed check's text
        // names it already.
        const QString named = enumTitle(newest->provider) + QStringLiteral(": ");
        calendarOnlyDocument(event, newest->message.contains(named) ? newest->message : named + newest->message);
    }
}

QCoro::Task<> BriefFeature::updateWatchers(std::vector<Event> events, QTimeZone zone, std::stop_token stop)
{
    m_thread.check();
    // 1. Only a started feature with full calendar access watches; otherwise
    // what is watched stays as it is.
    {
        const auto host = model();
        if (!m_started || !host || host->isStopped() || host->demo() || host->calendarPermission() != CalendarPermission::fullAccess)
            co_return;
    }

    // 2. The state this answer is for.
    const QPointer<BriefFeature> self(this);
    const std::int64_t revision = m_revision;
    const auto storage = m_storage;

    // 3. The dated folder of every meeting, as the storage spells it.
    QStringList wanted;
    for (const Event& event : events) {
        std::optional<QString> binding;
        if (const auto host = model())
            binding = assignedBinding(*host, event);
        const auto path = co_await storage->briefPath(event, zone, false, binding);
        if (!self)
            co_return;
        if (path) {
            const QString folder = QFileInfo(*path).path();
            if (!wanted.contains(folder))
                wanted.push_back(folder);
        }
    }

    // 4. An answer overtaken by a newer state changes nothing.
    if (stop.stop_requested() || m_revision != revision)
        co_return;

    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        // A change only asks for a reconcile; bursts fold into one further load.
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { scheduleReconcile(); });
    }

    // 5. Folders no meeting needs any more, and paths that no longer name
    // the folder their watch was set on (moved away, or swapped for a link).
    QStringList watched = m_watcher->directories();
    QStringList unwanted;
    for (const QString& folder : watched) {
        const auto identity = m_watchedFolders.find(folder);
        if (!wanted.contains(folder) || identity == m_watchedFolders.end() || folderIdentity(folder) != identity->second)
            unwanted.push_back(folder);
    }
    if (!unwanted.isEmpty())
        m_watcher->removePaths(unwanted);
    watched = m_watcher->directories();
    std::erase_if(m_watchedFolders, [&](const auto& entry) { return !watched.contains(entry.first); });

    // 6. New folders; one that does not exist yet is watched from a later
    // load. A link in place of a dated folder would have us watch wherever
    // it leads, so only a real folder is watched.
    for (const QString& folder : wanted) {
        if (watched.contains(folder))
            continue;
        if (const auto identity = folderIdentity(folder); identity && m_watcher->addPath(folder))
            m_watchedFolders.insert_or_assign(folder, *identity);
    }
}

void BriefFeature::cancelWatchers()
{
    m_thread.check();
    m_watcher.reset();
    m_watchedFolders.clear();
}

void BriefFeature::scheduleReconcile()
{
    m_thread.check();
    // Queued on the feature itself, so it is dropped once the feature is gone.
    QMetaObject::invokeMethod(this, [this] { reconcile(); }, Qt::QueuedConnection);
}

} // namespace tarnwick
