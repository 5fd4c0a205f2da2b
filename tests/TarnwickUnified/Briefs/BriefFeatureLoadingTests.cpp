/*
 * Runs saved-brief loading and folder watching against real files in a temporary folder, with a
 * fake host supplying meetings, clock and permissions. A test builds a rig, places files through
 * the storage or by hand, then starts a load through the probe or by `reconcile`. It pumps the Qt
 * event loop while the load works, then compares the content state, the bytes on disk and the
 * watched folders. The load revision doubles as the count of loads started, which is how the
 * watcher tests tell one reload from several. The host's meeting list has to be set before
 * `reconcile`, and the feature marked as started before a load if its folders are to be watched.
 */
#include "BriefFeatureHostFake.h"

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/BriefRules.h"
#include "Platform/PrivateFiles.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace tarnwick {

// Starts a load as the queue's reconcile does, over a storage of the test's.
struct BriefFeatureLoadingProbe {
    // A load copies the storage pointer into its snapshot, so a swap affects loads started
    // afterwards and not one already under way.
    static void useStorage(BriefFeature& feature, const QString& root)
    {
        feature.m_storage = std::make_shared<BriefStorage>(root);
    }
    static void markStarted(BriefFeature& feature) { feature.m_started = true; }
    // The snapshot holds its own copy of this counter. If a load took 4 and the feature then moves
    // to 5, the two no longer agree and the load counts as overtaken.
    static void moveRevision(BriefFeature& feature) { ++feature.m_revision; }
    // Takes the whole snapshot first, runs `afterSnapshot`, and starts the task last. A change
    // made by that callback therefore falls between what the load believes and what the feature
    // and host hold when it begins to work.
    static void startLoad(BriefFeature& feature, std::vector<Event> events,
        std::optional<std::pair<BriefRun, BriefResearchFailure>> pendingFailure = std::nullopt,
        const std::function<void()>& afterSnapshot = {})
    {
        const auto host = feature.model();
        // The increment comes before the copy, so the load's number equals the feature's current
        // one until another load starts. `finishLoad` relies on this number to tell a current load
        // from an older one.
        BriefFeature::SavedBriefLoad load{.loadRevision = ++feature.m_loadRevision,
            .stateRevision = feature.m_revision,
            .configurationRevision = feature.m_configurationRevision,
            .eligibilityRevision = host->eligibilityRevision(),
            .pendingFailure = std::move(pendingFailure),
            .storage = feature.m_storage,
            .configuration = feature.m_configuration,
            .events = std::move(events),
            .zone = host->timeZone(),
            .now = host->currentDate()};
        if (afterSnapshot)
            afterSnapshot();
        // The snapshot is captured by value because the work can run on after this function has
        // returned and its locals are gone. The feature is captured by reference.
        auto task = FeatureTask::start(
            [&feature, load](std::stop_token stop) { return feature.loadSavedBriefs(load, stop); });
        // A load whose every answer was ready ended inside `start` and has
        // already finished its bookkeeping.
        if (!task.finished())
            feature.m_loadTask = std::move(task);
    }
    // A stored task is what counts as a load under way. If an already finished task were stored,
    // this would stay true and every wait for the end of a load would run out.
    static bool loading(const BriefFeature& feature) { return feature.m_loadTask.has_value(); }
    static std::int64_t loadRevision(const BriefFeature& feature) { return feature.m_loadRevision; }
    static void setReloadPending(BriefFeature& feature) { feature.m_reloadPending = true; }
    static bool reloadPending(const BriefFeature& feature) { return feature.m_reloadPending; }
    // Gives an empty list both when no watcher exists yet and when the watcher has no folders. The
    // sort makes comparison independent of the order in which Qt reports them.
    static QStringList watched(const BriefFeature& feature)
    {
        QStringList folders = feature.m_watcher ? feature.m_watcher->directories() : QStringList{};
        folders.sort();
        return folders;
    }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using LoadingProbe = BriefFeatureLoadingProbe;

// 2027-01-15T08:00:00Z
const Instant loadingNow{1'800'000'000};
const QString loadingWorkBinding = domainBinding(MeetingContextDomain::work, QStringLiteral("ada@example.com"));

// By default the meeting runs from 09:00Z to 09:30Z, one hour after the fixed clock. Equal
// arguments give equal events, so a test may build the same meeting twice instead of keeping it.
Event loadingMeeting(const QString& id, Instant start = loadingNow + 3600)
{
    Event event;
    event.id = id;
    event.calendarID = QStringLiteral("cal");
    event.title = QStringLiteral("Planning ") + id;
    event.start = start;
    event.end = start + 1800;
    return event;
}

// Tests rebuild the expected brief by calling this again with the same arguments, so its result
// has to depend on nothing but the event and the writer.
BriefDocument loadingBrief(const Event& event, BriefWriter provider = BriefWriter::codex)
{
    return savedTeamBrief(event, provider);
}

// The marker keeps a file that cannot be opened apart from an empty one. Two missing files would
// still compare equal.
QByteArray loadingBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every atomic write replaces the file, and with it the inode.
ino_t loadingInode(const QString& path)
{
    struct stat info {};
    // Zero stands for a failed lookup, so two missing files would look unchanged. The test that
    // compares inodes checks the file's content first.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A feature over real storage in a temporary briefs folder.
struct LoadingRig {
    // Members are destroyed in reverse order, so the folder is deleted after the feature, its
    // storage and the environment settings are gone.
    QTemporaryDir dir;
    ScopedEnvironment environment;
    BriefFeatureRig rig;
    // Points at the feature owned by `rig`. A test that destroys the owner's feature has to clear
    // this pointer too.
    BriefFeature* feature = nullptr;

    LoadingRig()
    {
        // The user's own folders stay out of reach; the log stays in memory.
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            environment.set(name, (dir.path() + QStringLiteral("/") + QString::fromLatin1(name)).toUtf8());
        rig.host->now = loadingNow;
        feature = &rig.make({}, std::make_unique<BriefDiagnosticLog>(std::nullopt));
        // The pass a load ends with queues nothing: each test sees the load alone.
        BriefConfiguration configuration = feature->configuration();
        configuration.automatic = false;
        feature->setConfiguration(configuration);
        LoadingProbe::useStorage(*feature, root());
    }

    // The rig does not create this folder, which lets a test put a plain file in its place first.
    QString root() const { return dir.path() + QStringLiteral("/briefs-root"); }
    BriefFeatureHostFake& host() { return *rig.host; }
    BriefStorage& storage() { return *feature->storage(); }

    // Works out the path for a meeting whose calendar has no binding, whether or not the file or
    // its folder exists. A bound calendar needs its binding passed to the storage directly.
    QString briefPath(const Event& event)
    {
        return *runTask(storage().briefPath(event, host().zone, false, std::nullopt));
    }
    // The workspace is prepared before the write, so this can be the first thing to touch the
    // root. A failing ASSERT leaves this helper but not the calling test, which then carries on
    // without the file.
    void save(const BriefDocument& document, const Event& event)
    {
        ASSERT_TRUE(runTask(storage().prepareWorkspace(false)));
        ASSERT_TRUE(runTask(storage().write(document, event, host().zone, false, std::nullopt, 0, true)));
    }
    // Writes around the storage, so the content need not be a valid brief. The folder has to be
    // made here because no storage call has done it, and the file is closed when the helper
    // returns.
    void put(const Event& event, const QByteArray& bytes)
    {
        const QString path = briefPath(event);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // One load to its end.
    void load(std::vector<Event> events,
        std::optional<std::pair<BriefRun, BriefResearchFailure>> pendingFailure = std::nullopt)
    {
        // `reconcile` takes its meetings from the host, so a follow-up load sees the same list.
        // The copy has to come before the next line moves the list away.
        host().loaded = events;
        LoadingProbe::startLoad(*feature, std::move(events), std::move(pendingFailure));
        briefPumpUntil([this] { return !LoadingProbe::loading(*feature); });
    }
    // Returns a copy, so a later load cannot change what a test has already taken. An id without a
    // brief gives nullopt.
    std::optional<BriefDocument> shown(const QString& id) const
    {
        const auto& documents = feature->contentState().documents();
        const auto found = documents.find(id);
        return found == documents.end() ? std::nullopt : std::optional(found->second);
    }
};

// The saved brief fits the meeting but carries its key in the legacy form. The load has to bring
// the key up to date in memory and on disk while leaving the body alone.
TEST(BriefFeatureLoading, ASavedBriefIsShownAndPersistedAndAnOutOfDateKeyIsRewrittenOnce)
{
    LoadingRig rig;
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    BriefDocument saved = loadingBrief(meeting);
    saved.contentKey = BriefRules::legacyContentKey(meeting);
    rig.save(saved, meeting);

    rig.load({meeting});

    const auto shown = rig.shown(meeting.id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->contentKey, BriefRules::contentKey(meeting));
    EXPECT_EQ(shown->body, saved.body);
    EXPECT_TRUE(rig.feature->isPersisted(meeting.id));
    EXPECT_TRUE(loadingBytes(rig.briefPath(meeting)).contains(BriefRules::contentKey(meeting).toUtf8()));

    // The second load finds nothing to refresh: the file is not replaced.
    const ino_t rewritten = loadingInode(rig.briefPath(meeting));
    rig.load({meeting});
    // Comparing bytes would miss a needless write of identical content, while a replaced file
    // shows up as a different inode.
    EXPECT_EQ(loadingInode(rig.briefPath(meeting)), rewritten);
    EXPECT_FALSE(rig.feature->diskPaused());
}

// The load reads a brief with a legacy key and wants to rewrite it, but has to wait for the folder
// lock. By the time it gets the lock the file holds other bytes, so the refresh prepared from the
// old ones must be dropped.
TEST(BriefFeatureLoading, AMetadataRefreshNeverOverwritesWhatAnotherProgramWroteMeanwhile)
{
    struct Case {
        const char* name;
        std::function<QByteArray(const Event&)> written;
    };
    // The first case leaves a valid brief by another writer, the second a header that is opened
    // and not closed. The load must leave both alone, so it cannot decide by whether the new
    // content parses.
    const Case cases[] = {
        {"a newer brief", [](const Event& meeting) {
             BriefDocument newer = loadingBrief(meeting, BriefWriter::claude);
             newer.body = QStringLiteral("## Why this meeting\nWritten by the other program. [calendar]");
             return newer.markdown()->toUtf8();
         }},
        {"a file half written", [](const Event&) { return QByteArray("---\nschema: 1\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingRig rig;
        const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
        BriefDocument saved = loadingBrief(meeting);
        saved.contentKey = BriefRules::legacyContentKey(meeting);
        rig.save(saved, meeting);
        const QString path = rig.briefPath(meeting);

        // The other program holds the folder while the load reaches its rewrite.
        std::optional<PrivateFiles::FolderLock> lock;
        {
            auto acquired = PrivateFiles::FolderLock::acquire(QFileInfo(path).path());
            ASSERT_TRUE(acquired && acquired->held());
            // The lock sits in an optional so that the test can release it midway, after the
            // outside write and before the load is allowed to finish.
            lock.emplace(std::move(acquired).value());
        }
        rig.host().loaded = {meeting};
        LoadingProbe::startLoad(*rig.feature, {meeting});
        // Nothing signals that the load has reached the lock, so the test allows 400 ms. With too
        // short a wait the load might read the new file from the start, and the case would no
        // longer test a refresh that was overtaken.
        const QDeadlineTimer reach(400);
        while (!reach.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QByteArray written = c.written(meeting);
        // Written under the lock the test already holds and before its release, so the waiting
        // load cannot slip its own rewrite in first.
        ASSERT_TRUE(PrivateFiles::writeAtomically(path, written, *lock));
        lock.reset();
        briefPumpUntil([&] { return !LoadingProbe::loading(*rig.feature); });

        EXPECT_EQ(loadingBytes(path), written);
        // Nothing was in memory beforehand, so this shows that the load published neither the
        // brief it had read nor the one that replaced it.
        EXPECT_FALSE(rig.shown(meeting.id));
        EXPECT_FALSE(rig.feature->diskPaused());
    }
}

// Here the meeting itself has changed, not just the form of the key. Stamping the edited meeting's
// key on this brief would pass off text written for the old title as current.
TEST(BriefFeatureLoading, ABriefThatNoLongerMatchesTheCalendarIsShownAsItIsAndNeverRewritten)
{
    LoadingRig rig;
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    rig.save(loadingBrief(meeting), meeting);
    const QByteArray before = loadingBytes(rig.briefPath(meeting));

    Event edited = meeting;
    edited.title = QStringLiteral("Planning, moved agenda");
    rig.load({edited});

    ASSERT_TRUE(rig.shown(meeting.id));
    EXPECT_EQ(*rig.shown(meeting.id), loadingBrief(meeting));
    EXPECT_EQ(loadingBytes(rig.briefPath(meeting)), before);
}

TEST(BriefFeatureLoading, AnUnreadableBriefIsKeptAsRawTextAndItsRawEntryOutlivesARepair)
{
    const QString unreadable = QStringLiteral("Unreadable brief. Use Refresh to repair it.");
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> plant;
        QString raw;
    };
    // The returned function owns a copy of the content, so it stays valid after the temporary byte
    // array is gone. A short write makes planting fail instead of testing a truncated file.
    const auto bytes = [](QByteArray content) {
        return [content](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        };
    };
    // Text that decodes is kept word for word, and the other cases give the fixed message. The
    // large file is one byte over the limit. The bytes ff and fe do not occur in valid UTF-8.
    // Reading the linked device to its end would not finish, and a plain open of the pipe would
    // wait for a writer that does not come, so the load must judge what kind of file it has before
    // reading it.
    const Case cases[] = {
        {"text that is no brief", bytes("not a brief at all"), QStringLiteral("not a brief at all")},
        {"a file over the size limit", bytes(QByteArray(BriefStorage::briefByteLimit + 1, 'x')), unreadable},
        {"bytes that are no text", bytes("---\nschema: 1\ntitle: \xff\xfe\n---\n"), unreadable},
        {"a link to an endless device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
            unreadable},
        {"a pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
            unreadable},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingRig rig;
        const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
        const BriefDocument shownBefore = loadingBrief(meeting, BriefWriter::claude);
        // The brief in memory names a different writer from the one saved later, so the test can
        // tell whether the old one stayed or the repaired one took its place.
        rig.feature->contentState().setDocuments({{meeting.id, shownBefore}});
        const QString path = rig.briefPath(meeting);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(c.plant(path));

        rig.load({meeting});

        EXPECT_EQ(rig.feature->contentState().rawFiles().at(meeting.id), c.raw);
        EXPECT_EQ(rig.shown(meeting.id), shownBefore);
        EXPECT_FALSE(rig.feature->isPersisted(meeting.id));
        // One unreadable brief is a matter for its own meeting and does not pause preparation,
        // unlike a root folder that cannot be prepared.
        EXPECT_FALSE(rig.feature->diskPaused());

        // Repaired on disk: the brief shows, the raw entry stays.
        removeItemIfPresent(path);
        rig.save(loadingBrief(meeting), meeting);
        rig.load({meeting});
        EXPECT_EQ(rig.shown(meeting.id), loadingBrief(meeting));
        // An entry in `rawFiles` therefore does not prove that the file is unreadable now. A
        // readable document can stand beside it.
        EXPECT_TRUE(rig.feature->contentState().rawFiles().contains(meeting.id));
    }
}

// Neither meeting has a file. The first gets a brief made from the calendar alone, while the
// second keeps the written brief already in memory, which must not be downgraded.
TEST(BriefFeatureLoading, AMeetingWithoutASavedBriefGetsACalendarOnlyBriefUnlessOneIsShown)
{
    LoadingRig rig;
    rig.host().bindings[QStringLiteral("cal")] = loadingWorkBinding;
    const Event bare = loadingMeeting(QStringLiteral("occ-bare"));
    const Event shown = loadingMeeting(QStringLiteral("occ-shown"));
    const BriefDocument inMemory = loadingBrief(shown, BriefWriter::claude);
    rig.feature->contentState().setDocuments({{shown.id, inMemory}});

    rig.load({bare, shown});

    const auto calendarOnly = rig.shown(bare.id);
    ASSERT_TRUE(calendarOnly);
    EXPECT_EQ(calendarOnly->provider, BriefWriter::none);
    EXPECT_EQ(calendarOnly->eventUID, bare.id);
    EXPECT_TRUE(calendarOnly->preparationContextID.has_value());
    EXPECT_FALSE(rig.feature->isPersisted(bare.id));
    EXPECT_EQ(rig.shown(shown.id), inMemory);
    // The calendar-only brief lives in memory alone. The path is asked for with the calendar's
    // binding, because that is where a file for this meeting would belong.
    EXPECT_FALSE(QFileInfo::exists(*runTask(rig.storage().briefPath(bare, rig.host().zone, false, loadingWorkBinding))));
}

TEST(BriefFeatureLoading, ALoadOvertakenAfterItsSnapshotChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(LoadingRig&)> overtake;
    };
    // Each change comes after the snapshot but before the task exists. `cancelLoad` in particular
    // has no new task to stop yet, so the load has to find out for itself that it was cancelled.
    const Case cases[] = {
        {"eligible events rebuilt", [](LoadingRig& rig) { ++rig.host().eligibility; }},
        {"model stopped", [](LoadingRig& rig) { rig.host().stopped = true; }},
        {"feature revision moved", [](LoadingRig& rig) { LoadingProbe::moveRevision(*rig.feature); }},
        {"load cancelled", [](LoadingRig& rig) { rig.feature->cancelLoad(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingRig rig;
        const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
        rig.save(loadingBrief(meeting), meeting);
        // Without a recorded run the activity would be empty even after a successful load, and the
        // last check would prove nothing.
        ASSERT_TRUE(runTask(rig.storage().record(BriefRun{.eventID = meeting.id, .provider = BriefWriter::codex,
            .start = loadingNow - 60, .end = loadingNow - 30, .status = QStringLiteral("complete")})));

        // Overtaken as soon as reconcile has taken the load's snapshot.
        LoadingProbe::startLoad(*rig.feature, {meeting}, std::nullopt, [&] { c.overtake(rig); });
        // The test looks for something that must not happen, so it gives the load a fixed 300 ms
        // in which to publish by mistake.
        const QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        EXPECT_TRUE(rig.feature->contentState().documents().empty());
        EXPECT_FALSE(rig.feature->isPersisted(meeting.id));
        EXPECT_TRUE(rig.feature->activity().empty());
    }
}

TEST(BriefFeatureLoading, AFolderThatCannotBePreparedPausesPreparationWithTheStorageMessage)
{
    LoadingRig rig;
    // A plain file takes the place of the root folder, so no folder can be created at or below
    // that path.
    QFile blocker(rig.root());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    rig.load({loadingMeeting(QStringLiteral("occ-1"))});

    EXPECT_TRUE(rig.feature->diskPaused());
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Brief storage is unavailable. Automatic preparation is paused."));
    EXPECT_TRUE(rig.feature->contentState().documents().empty());
}

// With no meetings there are no briefs to read, yet the load must not return early: the failure it
// carries still has to reach the run store, the activity list and the diagnostic log.
TEST(BriefFeatureLoading, AnEmptyListStillRecordsThePendingFailureAndReplacesActivity)
{
    LoadingRig rig;
    const BriefRun failed{.eventID = QStringLiteral("gone"), .provider = BriefWriter::codex,
        .reason = PreparationRequest::manualReason, .start = loadingNow - 90, .end = loadingNow - 10,
        .status = QStringLiteral("failed"), .message = QStringLiteral("The meeting is gone.")};
    const BriefResearchFailure failure{.code = QStringLiteral("CALENDAR_CHANGED"), .stage = QStringLiteral("validation"),
        .summary = QStringLiteral("The meeting is gone.")};

    rig.load({}, std::pair{failed, failure});

    ASSERT_EQ(rig.feature->activity().size(), 1u);
    EXPECT_EQ(rig.feature->activity().front(), failed);
    const auto records = runTask(rig.feature->diagnosticLog().records(Instant::now()));
    ASSERT_TRUE(records);
    ASSERT_EQ(records.value().size(), 1u);
    EXPECT_EQ(records.value().front().code, QStringLiteral("CALENDAR_CHANGED"));
    // The log record joins both halves of the pair: the code comes from the failure and the writer
    // from the run. The phase is "generation" although the failure's own stage says "validation".
    EXPECT_EQ(records.value().front().provider, BriefWriter::codex);
    EXPECT_EQ(records.value().front().phase, QStringLiteral("generation"));
    EXPECT_TRUE(QFileInfo::exists(rig.root() + QStringLiteral("/state/runs.sqlite")));
    EXPECT_FALSE(rig.feature->diskPaused());
}

TEST(BriefFeatureLoading, AWritersFailureAfterItsSavedBriefIsRestoredAsTheMeetingsNoticeAfterARestart)
{
    struct Case {
        const char* name;
        Instant failedAt;
        std::optional<QString> notice;
    };
    // The saved brief dates from now - 600. A failure ending at now - 300 is later and gives a
    // notice, one at now - 900 is older and gives none. At exactly now - 600 the brief wins, so
    // the failure has to be strictly later. The recorded message has no writer in it, so the
    // notice puts "Codex: " in front.
    const Case cases[] = {
        {"failure after the brief", loadingNow - 300, QStringLiteral("Codex: The writer timed out.")},
        {"brief written after the failure", loadingNow - 900, std::nullopt},
        {"brief written at the failure's end", loadingNow - 600, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingRig rig;
        const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
        rig.save(loadingBrief(meeting), meeting); // generated at now - 600
        ASSERT_TRUE(runTask(rig.storage().record(BriefRun{.eventID = meeting.id, .provider = BriefWriter::codex,
            .reason = PreparationRequest::manualReason, .start = c.failedAt - 60, .end = c.failedAt,
            .status = QStringLiteral("failed"), .message = QStringLiteral("The writer timed out.")})));
        // A later calendar-only run is no writer's and hides nothing.
        ASSERT_TRUE(runTask(rig.storage().record(BriefRun{.eventID = meeting.id, .provider = BriefWriter::none,
            .reason = PreparationRequest::manualReason, .start = loadingNow - 20, .end = loadingNow - 10,
            .status = QStringLiteral("calendar_only")})));

        // A new feature over the same folder, as after a restart.
        rig.load({meeting});

        const auto& failures = rig.feature->contentState().agendaFailures();
        if (c.notice)
            EXPECT_EQ(failures.at(meeting.id), *c.notice);
        else
            EXPECT_FALSE(failures.contains(meeting.id));
        EXPECT_EQ(rig.shown(meeting.id), loadingBrief(meeting));
    }
}

// Neither meeting has a saved brief, so a failure needs no older brief to be restored. Both hold
// the same failed run, and being the running meeting is the sole difference between them.
TEST(BriefFeatureLoading, ARestoredNoticeNamesItsWriterOnceAndNeverCoversTheRunningMeetingsOwnOutcome)
{
    LoadingRig rig;
    const Event running = loadingMeeting(QStringLiteral("occ-1"));
    const Event idle = loadingMeeting(QStringLiteral("occ-2"));
    // This message already names Codex, so it has to come back unchanged. Adding the prefix again
    // would name the writer twice.
    const QString checkFailure = QStringLiteral("[PREFLIGHT_FAILED · connections] Codex: Sign in to Codex.");
    for (const Event& meeting : {running, idle}) {
        ASSERT_TRUE(runTask(rig.storage().record(BriefRun{.eventID = meeting.id, .provider = BriefWriter::codex,
            .reason = PreparationRequest::manualReason, .start = loadingNow - 120, .end = loadingNow - 60,
            .status = QStringLiteral("failed"), .message = checkFailure})));
    }
    // The run under way cleared its meeting's old notice and sets its own.
    rig.feature->setRunning(running.id);

    rig.load({running, idle});

    const auto& failures = rig.feature->contentState().agendaFailures();
    EXPECT_FALSE(failures.contains(running.id));
    ASSERT_TRUE(failures.contains(idle.id));
    EXPECT_EQ(failures.at(idle.id), checkFailure);
}

// Six runs: either side ends, after 0, 4 or 15 ms. The delays let the end fall at different points
// of the load without fixing which. When the feature ends there is nothing left to inspect, so
// getting through the settling time without a crash is the test.
TEST(BriefFeatureLoading, TheFeatureOrTheModelEndingDuringALoadEndsItQuietly)
{
    for (const bool featureEnds : {true, false}) {
        for (const int afterMs : {0, 4, 15}) {
            SCOPED_TRACE(::testing::Message() << (featureEnds ? "feature" : "model") << " after " << afterMs << " ms");
            LoadingRig rig;
            LoadingProbe::markStarted(*rig.feature);
            const Event saved = loadingMeeting(QStringLiteral("occ-1"));
            BriefDocument outdated = loadingBrief(saved);
            outdated.contentKey = BriefRules::legacyContentKey(saved);
            rig.save(outdated, saved);
            const Event bare = loadingMeeting(QStringLiteral("occ-2"));
            rig.put(loadingMeeting(QStringLiteral("occ-3")), "not a brief");
            // The three meetings send the load down different paths: a brief whose key needs
            // rewriting, a meeting with no file, and a file that is no brief.
            const std::vector<Event> events{saved, bare, loadingMeeting(QStringLiteral("occ-3"))};
            rig.host().loaded = events;
            const BriefRun failed{.eventID = QStringLiteral("gone"), .provider = BriefWriter::codex,
                .start = loadingNow - 90, .end = loadingNow - 10, .status = QStringLiteral("failed"),
                .message = QStringLiteral("Gone.")};
            LoadingProbe::startLoad(*rig.feature, events,
                std::pair{failed, BriefResearchFailure{.code = QStringLiteral("CALENDAR_CHANGED")}});

            const QDeadlineTimer until(afterMs);
            // With a delay of 0 the timer has already expired, so the object ends before any event
            // has been processed.
            while (!until.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::weak_ptr<BriefFeatureHostFake> host = rig.rig.host;
            if (featureEnds) {
                // Destroying the feature leaves the rig's plain pointer dangling, so it is cleared
                // straight away.
                rig.rig.feature.reset();
                rig.feature = nullptr;
            } else {
                rig.rig.host.reset();
            }
            // Events go on being processed after the end, so that anything the load had queued
            // gets its chance to run against the object that is gone.
            const QDeadlineTimer settle(300);
            while (!settle.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!featureEnds) {
                EXPECT_FALSE(LoadingProbe::loading(*rig.feature));
                // The host going away must not be mistaken for a storage fault.
                EXPECT_FALSE(rig.feature->diskPaused());
            }
        }
    }
}

// Two loads are started back to back, so the stored task and the current number belong to the
// second. If the first is 5, the second is 6 and the follow-up is 7. Finishing 5 must change
// nothing, while finishing 6 uses up the pending mark and starts 7.
TEST(BriefFeatureLoading, FinishingALoadLeavesANewerLoadsBookkeepingAlone)
{
    LoadingRig rig;
    LoadingProbe::startLoad(*rig.feature, {});
    const std::int64_t first = LoadingProbe::loadRevision(*rig.feature);
    LoadingProbe::startLoad(*rig.feature, {});
    LoadingProbe::setReloadPending(*rig.feature);

    rig.feature->finishLoad(first);
    EXPECT_TRUE(LoadingProbe::loading(*rig.feature));
    EXPECT_TRUE(LoadingProbe::reloadPending(*rig.feature));

    // The reconcile that came meanwhile starts one further load.
    const std::int64_t second = LoadingProbe::loadRevision(*rig.feature);
    rig.feature->finishLoad(second);
    EXPECT_FALSE(LoadingProbe::reloadPending(*rig.feature));
    EXPECT_EQ(LoadingProbe::loadRevision(*rig.feature), second + 1);
    briefPumpUntil([&] { return !LoadingProbe::loading(*rig.feature); });
    // The pending mark was used up once, so the follow-up load ends without starting another.
    EXPECT_EQ(LoadingProbe::loadRevision(*rig.feature), second + 1);
}

// ---- Watchers over real folders ---------------------------------------------------

TEST(BriefFeatureWatchers, TheDatedFoldersOfTheLoadedMeetingsAreWatchedOnceEachAndFollowTheDay)
{
    LoadingRig rig;
    LoadingProbe::markStarted(*rig.feature);
    const Event first = loadingMeeting(QStringLiteral("occ-1"));
    // One hour apart, these two share a dated folder, which must appear once in the watch list.
    // The third meeting is 86400 seconds, one day, after the first and falls in the next folder.
    const Event second = loadingMeeting(QStringLiteral("occ-2"), first.start + 3600);
    const Event tomorrow = loadingMeeting(QStringLiteral("occ-3"), first.start + 86400);
    const QString today = QFileInfo(rig.briefPath(first)).path();
    const QString nextDay = QFileInfo(rig.briefPath(tomorrow)).path();

    // No folder yet: nothing to watch until a brief makes one.
    rig.load({first, second});
    EXPECT_TRUE(LoadingProbe::watched(*rig.feature).isEmpty());

    rig.save(loadingBrief(first), first);
    rig.load({first, second});
    EXPECT_EQ(LoadingProbe::watched(*rig.feature), QStringList{today});

    // The meetings of interest move on: the old day goes, the new one is
    // watched once it exists.
    rig.save(loadingBrief(tomorrow), tomorrow);
    // The old day's folder still exists on disk. It drops out because none of the loaded meetings
    // falls on that day.
    rig.load({tomorrow});
    EXPECT_EQ(LoadingProbe::watched(*rig.feature), QStringList{nextDay});

    rig.feature->stop();
    EXPECT_TRUE(LoadingProbe::watched(*rig.feature).isEmpty());
}

// Loads started until the folder has been quiet, without a load, for a while.
std::int64_t loadingLoadsUntilQuiet(LoadingRig& rig)
{
    // Counting by revision also catches loads that start and end between two polls.
    const std::int64_t before = LoadingProbe::loadRevision(*rig.feature);
    // The overall limit ends the wait even if loads keep setting each other off, and the test then
    // fails on its count instead of hanging.
    const QDeadlineTimer deadline(10000);
    // The quiet time has to be longer than the pause between a change on disk and the load it
    // leads to, or that load would go uncounted. It starts afresh whenever a load is seen under
    // way.
    QDeadlineTimer quiet(400);
    while (!deadline.hasExpired() && !quiet.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        if (LoadingProbe::loading(*rig.feature))
            quiet.setRemainingTime(400);
    }
    return LoadingProbe::loadRevision(*rig.feature) - before;
}

TEST(BriefFeatureLoading, ReconcilesDuringALoadStartExactlyOneFurtherLoad)
{
    LoadingRig rig;
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    // A brief under its old key: the load rewrites it, and waits for the
    // folder, which another program holds here, so the load stays open.
    BriefDocument saved = loadingBrief(meeting);
    saved.contentKey = BriefRules::legacyContentKey(meeting);
    rig.save(saved, meeting);
    rig.host().loaded = {meeting};
    std::optional<PrivateFiles::FolderLock> lock;
    {
        auto acquired = PrivateFiles::FolderLock::acquire(QFileInfo(rig.briefPath(meeting)).path());
        ASSERT_TRUE(acquired && acquired->held());
        lock.emplace(std::move(acquired).value());
    }

    const std::int64_t before = LoadingProbe::loadRevision(*rig.feature);
    rig.feature->reconcile();
    // The next two calls must meet an open load. If it had already ended, they could start loads
    // of their own and the count would mean something else.
    ASSERT_TRUE(LoadingProbe::loading(*rig.feature));
    rig.feature->reconcile();
    rig.feature->reconcile();
    lock.reset();

    loadingLoadsUntilQuiet(rig);
    // If the count was n, the first `reconcile` makes it n + 1, the two during the load leave one
    // pending mark, and its end makes n + 2. The helper's own result is not used because it misses
    // the first load, which began before the call.
    EXPECT_EQ(LoadingProbe::loadRevision(*rig.feature) - before, 2);
    EXPECT_EQ(rig.shown(meeting.id), loadingBrief(meeting));
}

// Adding, renaming and deleting must all be noticed, and each must cost exactly one load, since
// the brief already has its current key and the load writes nothing back.
TEST(BriefFeatureWatchers, AChangeInAWatchedFolderLeadsToOneFurtherLoad)
{
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> change;
    };
    const Case cases[] = {
        {"a brief created", [](const QString& folder) { QFile(folder + QStringLiteral("/new.md")).open(QIODevice::WriteOnly); }},
        {"a brief renamed", [](const QString& folder) {
             // The folder holds just the saved brief at this point, so the first match is that
             // file.
             const QString brief = QDir(folder).entryList({QStringLiteral("*.md")}).front();
             QFile::rename(folder + u'/' + brief, folder + QStringLiteral("/renamed.md"));
         }},
        {"a brief deleted", [](const QString& folder) {
             QFile::remove(folder + u'/' + QDir(folder).entryList({QStringLiteral("*.md")}).front());
         }},
        {"a burst of forty files", [](const QString& folder) {
             // All forty files appear before the event loop runs again, so their notifications
             // have to be merged into a single load.
             for (int i = 0; i < 40; ++i)
                 QFile(folder + QStringLiteral("/burst-%1.md").arg(i)).open(QIODevice::WriteOnly);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingRig rig;
        LoadingProbe::markStarted(*rig.feature);
        const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
        rig.save(loadingBrief(meeting), meeting);
        rig.host().loaded = {meeting};
        rig.feature->reconcile();
        // Lets the first load finish and set up the watch, so that the later count starts from
        // rest and covers the change alone.
        loadingLoadsUntilQuiet(rig);
        const QString folder = QFileInfo(rig.briefPath(meeting)).path();
        ASSERT_EQ(LoadingProbe::watched(*rig.feature), QStringList{folder});

        c.change(folder);
        EXPECT_EQ(loadingLoadsUntilQuiet(rig), 1);
    }
}

// A load that rewrites a brief changes the folder it watches and so may trigger itself. The chain
// ends because the next load finds the current key and writes nothing.
TEST(BriefFeatureWatchers, TheLoadsOwnRewriteSettlesAfterAtMostOneFurtherLoad)
{
    LoadingRig rig;
    LoadingProbe::markStarted(*rig.feature);
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    rig.save(loadingBrief(meeting), meeting);
    rig.host().loaded = {meeting};
    rig.feature->reconcile();
    loadingLoadsUntilQuiet(rig);

    // Another program saves a brief whose calendar facts the load rewrites.
    BriefDocument outdated = loadingBrief(meeting);
    outdated.contentKey = BriefRules::legacyContentKey(meeting);
    ASSERT_TRUE(PrivateFiles::writeAtomically(rig.briefPath(meeting), outdated.markdown()->toUtf8()));

    // The outside write (a temporary file, then its rename) may cost two
    // loads when the first starts between them; the load's own rewrite one more.
    const std::int64_t loads = loadingLoadsUntilQuiet(rig);
    // The lower bound shows that the outside write was noticed at all, the upper one that the
    // rewrite did not start an endless chain.
    EXPECT_GE(loads, 1);
    EXPECT_LE(loads, 3);
    EXPECT_EQ(rig.shown(meeting.id)->contentKey, BriefRules::contentKey(meeting));
}

TEST(BriefFeatureWatchers, AWatchedFolderRemovedAndMadeAgainIsWatchedAgain)
{
    LoadingRig rig;
    LoadingProbe::markStarted(*rig.feature);
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    rig.save(loadingBrief(meeting), meeting);
    rig.host().loaded = {meeting};
    rig.feature->reconcile();
    loadingLoadsUntilQuiet(rig);
    const QString folder = QFileInfo(rig.briefPath(meeting)).path();
    ASSERT_EQ(LoadingProbe::watched(*rig.feature), QStringList{folder});

    // Removed: one further load, and nothing left to watch.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(loadingLoadsUntilQuiet(rig), 1);
    EXPECT_TRUE(LoadingProbe::watched(*rig.feature).isEmpty());

    // Made again by a save: watched from the next load, and its changes count.
    rig.save(loadingBrief(meeting), meeting);
    // Nothing watches a folder that is gone, so making it again raises no event here. It takes a
    // `reconcile` to find it and watch it once more.
    rig.feature->reconcile();
    loadingLoadsUntilQuiet(rig);
    EXPECT_EQ(LoadingProbe::watched(*rig.feature), QStringList{folder});
    QFile::remove(rig.briefPath(meeting));
    // The watch list alone could name a folder whose watch is dead. A deletion that leads to a
    // load shows that the new watch works.
    EXPECT_EQ(loadingLoadsUntilQuiet(rig), 1);
}

TEST(BriefFeatureWatchers, ADatedFolderReplacedByALinkIsNotWatched)
{
    LoadingRig rig;
    LoadingProbe::markStarted(*rig.feature);
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    const QString folder = QFileInfo(rig.briefPath(meeting)).path();
    const QString elsewhere = rig.dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Just the parent is made, so that the link can take the dated folder's own place. Its target
    // exists, so the link is refused for being a link and not for leading nowhere.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    ASSERT_TRUE(QFile::link(elsewhere, folder));

    rig.load({meeting});

    EXPECT_TRUE(LoadingProbe::watched(*rig.feature).isEmpty());
}

TEST(BriefFeatureWatchers, AWatchedFolderSwappedForALinkStopsBeingWatched)
{
    LoadingRig rig;
    LoadingProbe::markStarted(*rig.feature);
    const Event meeting = loadingMeeting(QStringLiteral("occ-1"));
    rig.save(loadingBrief(meeting), meeting);
    rig.host().loaded = {meeting};
    rig.feature->reconcile();
    loadingLoadsUntilQuiet(rig);
    const QString folder = QFileInfo(rig.briefPath(meeting)).path();
    ASSERT_EQ(LoadingProbe::watched(*rig.feature), QStringList{folder});

    const QString elsewhere = rig.dir.path() + QStringLiteral("/elsewhere");
    // A directory stays the same object when renamed, so a watch left on it could go on reporting
    // changes from its new place. The load has to drop the watch and must not take it up again
    // through the link.
    ASSERT_TRUE(QDir().rename(folder, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    rig.feature->reconcile();
    loadingLoadsUntilQuiet(rig);
    EXPECT_TRUE(LoadingProbe::watched(*rig.feature).isEmpty());

    // What changes where the link leads starts no load.
    QFile(elsewhere + QStringLiteral("/other.md")).open(QIODevice::WriteOnly);
    EXPECT_EQ(loadingLoadsUntilQuiet(rig), 0);
}

TEST(BriefFeatureWatchers, WithoutFullAccessOrBeforeStartWhatIsWatchedStaysAsItIs)
{
    struct Case {
        const char* name;
        std::function<void(LoadingRig&)> limit;
    };
    const Case cases[] = {
        {"calendar access reduced", [](LoadingRig& rig) { rig.host().permission = QStringLiteral("writeOnly"); }},
        {"demo mode", [](LoadingRig& rig) { rig.host().demoMode = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingRig rig;
        const Event today = loadingMeeting(QStringLiteral("occ-1"));
        const Event tomorrow = loadingMeeting(QStringLiteral("occ-2"), today.start + 86400);
        rig.save(loadingBrief(today), today);
        // Both days' folders exist before the first load, so an empty or unchanged watch list
        // comes from the state under test and not from a missing folder.
        rig.save(loadingBrief(tomorrow), tomorrow);

        rig.load({today});
        EXPECT_TRUE(LoadingProbe::watched(*rig.feature).isEmpty()) << "not started";

        LoadingProbe::markStarted(*rig.feature);
        rig.load({today});
        const QStringList watched = LoadingProbe::watched(*rig.feature);
        ASSERT_EQ(watched.size(), 1);

        c.limit(rig);
        // Called directly, so the check does not depend on whether a load would run in this state.
        // Tomorrow's folder could be watched, which leaves the limit as the reason the list still
        // names today's.
        runTask(rig.feature->updateWatchers({tomorrow}, rig.host().zone));
        EXPECT_EQ(LoadingProbe::watched(*rig.feature), watched);
    }
}

} // namespace
