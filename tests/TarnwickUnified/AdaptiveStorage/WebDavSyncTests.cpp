/*
 * Syncs the workspaces of simulated computers through a WebDAV folder, then checks what reached
 * the other computer's store, what lies on the server's disk and what the status text says. Tests
 * run against real servers started on this machine or against an in-process stub whose answers a
 * test can replace. Joining a folder goes through the container's connect and the service's start,
 * and the policy that start returns is kept in the workspace. An edit queues envelopes in the
 * outbox, and a sync sends, settles, fetches and settles again. Container work can go on after a
 * call has returned, so settle comes before state is read. A few tests leave the service out and
 * drive an engine directly, with a delegate that records its events.
 */
#include "WebDavSyncFixture.h"

#include "AdaptivePrep/SyncEtagState.h"
#include "AdaptivePrep/SyncZoneManifest.h"
#include "AdaptiveStorage/DavClient.h"
#include "TestSupport/FakeHttpServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QDir>
#include <QFileInfo>

#include <QCoro/QCoroTimer>
#include <tuple>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Each test runs against every server that can hold a sync folder.
struct WebDavFolder : ::testing::TestWithParam<DavServerKind> {
    // gtest sets the parameter before it constructs the fixture, so GetParam works in this
    // initializer. As a member of the base class the server is built before the computers of
    // TwoDavComputers and destroyed after them, so their engines do not outlive it.
    LoopbackDavServer server{GetParam()};
    QUrl folder;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so a body may take it
        // that the server runs and that folder is set.
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
        folder = server.folder();
    }

    // The slash after the zone makes the result a folder too, so names can be resolved beneath it.
    // This relies on folder ending in a slash itself: "/dav/ana/" with "Z/" resolves to
    // "/dav/ana/Z/", while "/dav/ana" would lose its last part and give "/dav/Z/".
    QString zonePath(const QString& zone) const { return server.pathOf(folder.resolved(QUrl(zone + QLatin1Char('/')))); }
    QString filePath(const QString& zone, const QString& name) const
    {
        return zonePath(zone) + QLatin1Char('/') + name;
    }
    // Whether a PUT with If-None-Match: * leaves a file that exists alone.
    bool keepsWriteConditions() const { return GetParam() != DavServerKind::nginx && GetParam() != DavServerKind::chezdav; }
    // phodav takes any Digest password, so nothing shows a refused one there.
    bool refusesWrongPasswords() const { return GetParam() != DavServerKind::chezdav; }
    // chezdav keeps no log of requests.
    bool logsRequests() const { return GetParam() != DavServerKind::chezdav; }
    // Looks at the zone's own level and not into folders below it, and gives an empty list when
    // the zone is missing. The order by name is what makes indexes such as fresh[0] and fresh[1]
    // in the tampering test mean the same file throughout a case.
    QStringList recordFiles(const QString& zone) const
    {
        return QDir(zonePath(zone)).entryList({QStringLiteral("*.prep")}, QDir::Files, QDir::Name);
    }
};

// Two computers set up on one partition of the folder.
struct TwoDavComputers : WebDavFolder {
    DavComputer a;
    DavComputer b{QStringLiteral("work:acct-2")};
    QString zone;

    // Computer a goes first because b's set-up names a's workspace id as its partition, which puts
    // both on one zone while b keeps its own local workspace. The settle between them lets the
    // engine work begun by a's set-up end before b joins.
    void SetUp() override
    {
        WebDavFolder::SetUp();
        ASSERT_TRUE(a.setUp(a.form(folder)));
        runTask(a.container->settle());
        ASSERT_TRUE(b.setUp(b.form(folder), a.workspace.id));
        zone = a.partition();
        settle();
    }
    // One round is not enough in both directions. In the first round a syncs before b has sent, so
    // b receives a's records but b's own reach the server too late for a; a's sync in the second
    // round brings them.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            a.sync();
            b.sync();
        }
    }
    // Searches the statuses collected from the statusChanged signal, not the present one. A status
    // shown in the first round of settle may be replaced in the second, so currentStatus could
    // miss it.
    static bool saw(const DavComputer& computer, const QString& status)
    {
        return std::find(computer.statuses.begin(), computer.statuses.end(), status) != computer.statuses.end();
    }
};

// gtest puts this text into the test's name, so it must not be empty, must differ between the
// servers of a suite, and may hold only letters, digits and underscores.
std::string serverName(const ::testing::TestParamInfo<DavServerKind>& info)
{
    return davServerName(info.param).toStdString();
}

// rclone is refused at set-up, so it has tests of its own.
constexpr DavServerKind syncingServers[] = {
    DavServerKind::apache, DavServerKind::nginx, DavServerKind::lighttpd, DavServerKind::chezdav, DavServerKind::sabredav};

// Deriving from WebDavFolder does not bring its instantiation along, so each fixture needs a line
// of its own. A server added to the list above runs the tests of both suites.
INSTANTIATE_TEST_SUITE_P(Servers, WebDavFolder, ::testing::ValuesIn(syncingServers), serverName);
INSTANTIATE_TEST_SUITE_P(Servers, TwoDavComputers, ::testing::ValuesIn(syncingServers), serverName);

} // namespace

// One recipe and one rule make two envelopes and so two files. What the user made on a arrives on
// b in a passive form: the recipe has the author "imported" and learning off, and the rule is
// disabled. A record that arrived active would act on b without its user having agreed to it.
TEST_P(TwoDavComputers, RecipesAndRulesTravelSealedAndArriveInactive)
{
    MeetingRecipe recipe = ownRecipe();
    // This sentence also serves as a marker: the search through the server's files below looks for
    // it, so it has to be text that would not turn up there by chance.
    recipe.customInstructions = QStringLiteral("Ask Ines about the Lisbon budget");
    a.edit([&](AdaptiveWorkspace& w) {
        ASSERT_TRUE(w.saveRecipe(recipe, a.now));
        w.rules.push_back(ownRule());
    });
    settle();

    const AdaptiveWorkspace there = b.stored();
    ASSERT_EQ(there.recipes.size(), 1u);
    EXPECT_EQ(there.recipes[0].customInstructions, recipe.customInstructions);
    EXPECT_EQ(there.recipes[0].author, "imported");
    EXPECT_EQ(there.recipes[0].learningMode, PrepLearning::off);
    ASSERT_EQ(there.rules.size(), 1u);
    EXPECT_FALSE(there.rules[0].enabled);
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
    EXPECT_EQ(a.stored().rules.size(), 1u) << "a computer's own records do not come back to it";
    EXPECT_EQ(recordFiles(zone).size(), 2u);
    // Computer b learns ETags from a listing, while a wrote the files itself. Equal states mean
    // that a ended with the same ETags for its own uploads, so it has no reason to read them back.
    EXPECT_EQ(a.engineState(), b.engineState()) << "both know the same files by the same ETags";

    // The server holds UUIDs, sizes, times and the key's parameters only.
    for (const auto& [path, bytes] : filesUnder(server.rootPath()))
        for (const QString& secret : {recipe.customInstructions, QStringLiteral("Standups"), QStringLiteral("standup"),
                 QStringLiteral("work:acct-1"), QStringLiteral("ana@"), QStringLiteral("app-password-1"), davPassphrase,
                 a.service->policy()->namespace_}) {
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString() << " holds " << secret.toStdString();
        }
    // Nor does any file of the program hold the app password or the passphrase.
    for (const DavComputer* computer : {&a, &b})
        for (const auto& [path, bytes] : filesUnder(computer->root.path()))
            for (const QString& secret : {QStringLiteral("app-password-1"), davPassphrase}) {
                EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
                // A QString holds UTF-16, so the same text is also searched for in the form it has
                // in memory: a text of 14 units is looked for as 28 bytes. The UTF-8 search above
                // would not find a copy stored that way.
                EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
            }
}

TEST_P(TwoDavComputers, BothChangingOneFollowUpIsAConflictForReview)
{
    // The item has to carry the partition's id, which both computers share, and not the id of a
    // local workspace. The fallback covers a policy that names no partition, where the workspace's
    // own id stands for it.
    const QUuid partition = a.service->policy()->partitionID.value_or(a.workspace.id);
    const LocalHistoryItem followUp = sharedItem(partition, HistoryKind::followup, QStringLiteral("Send the budget"), a.now);
    queueSharedItem(a, followUp);
    settle();
    ASSERT_EQ(runTask(b.store->records(b.workspace.id, b.now)).value().size(), 1u);

    // Both changed items are copies of followUp and keep its id, so they are two answers to one
    // record and not two records. Both are queued before the next settle: had b received "done"
    // before it marked its own copy, there would be nothing to conflict.
    LocalHistoryItem done = followUp;
    done.setStatus(FollowupState::done, a.now);
    LocalHistoryItem dismissed = followUp;
    dismissed.setStatus(FollowupState::dismissed, b.now);
    queueSharedItem(a, done);
    queueSharedItem(b, dismissed);
    settle();
    EXPECT_TRUE(saw(b, AdaptiveSyncService::statusConflicts));
    // The conflicts are kept in the merge state, under another key than the engine's ETag state.
    // Reading them from the store shows that the conflict was saved and not merely announced in a
    // status.
    const auto state = runTask(b.store->syncState(b.service->mergeStateKey(), b.workspace.id)).value();
    ASSERT_TRUE(state);
    EXPECT_EQ(json::decode<SyncConflictState>(state->toStdString()).value().conflicts, std::set<QUuid>{followUp.id});
}

TEST_P(TwoDavComputers, ADeletionTravelsAndALaterUpsertOfItIsIgnored)
{
    const auto partition = a.service->policy()->partitionID.value_or(a.workspace.id);
    const LocalHistoryItem note = sharedItem(partition, HistoryKind::outcome, QStringLiteral("Agreed on the plan"), a.now);
    const SyncEnvelope upsert = itemUpsert(note, *a.service->policy(), QStringLiteral("outcome"), a.now);
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {upsert})));
    settle();
    ASSERT_EQ(runTask(b.store->records(b.workspace.id, b.now)).value().size(), 1u);

    SyncEnvelope deletion = upsert;
    // The envelope's id names its file on the server, so the deletion needs a new one; with the
    // old id it would aim at the file of the upsert. The recordID stays as copied, and that is how
    // the deletion finds its record.
    deletion.id = QUuid::createUuid();
    deletion.operation = QStringLiteral("delete");
    deletion.payload.clear();
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {deletion})));
    settle();
    EXPECT_TRUE(runTask(b.store->records(b.workspace.id, b.now)).value().empty());

    // The envelope and the revision are both new, so it cannot be passed over as something b has
    // already seen. It shares only its recordID with the deleted note, so the remembered deletion
    // is what has to keep it out. With the upsert and the deletion it makes the three files
    // counted below.
    SyncEnvelope revived = upsert;
    revived.id = QUuid::createUuid();
    revived.revisionID = QUuid::createUuid();
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {revived})));
    settle();
    EXPECT_TRUE(runTask(b.store->records(b.workspace.id, b.now)).value().empty());
    EXPECT_EQ(recordFiles(zone).size(), 3u) << "nothing is ever deleted on the server";
}

TEST_P(TwoDavComputers, AStoppedServerPausesSendingAndItsReturnSendsWhatWaited)
{
    server.stop();
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    a.sync();
    EXPECT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusUnreachable) << "the cause, not a review";
    // The row has to survive the failed send. It is the copy that the retry works from once the
    // server is back.
    EXPECT_EQ(a.outbox().size(), 1u);

    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    // The engine tries again on its own after its back-off.
    for (int wait = 0; wait < 200 && !a.outbox().empty(); ++wait)
        runTask(QCoro::sleepFor(std::chrono::milliseconds(20)));
    // The loop above waits at most 200 times 20 ms, which is 4 s, while the quick schedule backs
    // off between 40 and 160 ms; it stops early once the outbox is empty. The outbox can empty
    // before the round's last step has run, so settle comes before the status is read.
    runTask(a.container->settle());
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 1u);
}

TEST_P(TwoDavComputers, ARecordResentAfterItsAnswerWasLostCountsAsSavedOnlyWhenTheSame)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    // Taken before the sync, because a successful send removes the row from the outbox and nothing
    // would be left to put back.
    const SyncEnvelope sent = a.outbox().at(0);
    a.sync();
    ASSERT_TRUE(a.outbox().empty());

    // The row back in the outbox, as if the answer to its write never came.
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {sent})));
    a.sync();
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));

    // Another record under a name that is taken is a failed save, never a
    // write over it, where the server keeps If-None-Match (nginx writes over).
    if (!keepsWriteConditions())
        return;
    // The id is kept, so this record aims at the same file name, and the new revision makes its
    // content differ. That is the case a writer must not mistake for its own earlier write.
    SyncEnvelope other = sent;
    other.revisionID = QUuid::createUuid();
    // The ASSERT macros return without a value and so cannot stand in a lambda that returns bytes;
    // EXPECT is used here instead. The bytes are read before the second record is queued, so the
    // comparison at the end shows whether the file was touched.
    const QByteArray before = [&] {
        QFile file(filePath(zone, uuidText(sent.id) + QStringLiteral(".prep")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {other})));
    a.sync();
    EXPECT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusRecordsFailed);
    EXPECT_EQ(a.outbox().size(), 1u);
    QFile after(filePath(zone, uuidText(sent.id) + QStringLiteral(".prep")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// No record has been synced yet when the zone is removed, so a's state knows no file from it, and
// a missing zone can be made again without loss. Once records have come from a zone the same
// finding is treated as a fault, as the next test shows.
TEST_P(TwoDavComputers, AZoneDeletedOnTheServerIsMadeAgainAndWhatWaitsGoesOut)
{
    ASSERT_TRUE(QDir(zonePath(zone)).removeRecursively());
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    a.sync();
    a.sync();
    EXPECT_TRUE(QFile::exists(filePath(zone, QStringLiteral("zone.json"))));
    EXPECT_EQ(recordFiles(zone).size(), 1u);
    EXPECT_TRUE(a.outbox().empty());
    const auto manifest = [&] {
        QFile file(filePath(zone, QStringLiteral("zone.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return SyncZoneManifest::decode(file.readAll());
    }();
    ASSERT_TRUE(manifest);
    // The epoch has to stay the same because b still holds a policy with it and is not set up
    // again. The sync of b below shows that it accepts the remade zone.
    EXPECT_EQ(manifest->epoch, a.service->policy()->epoch) << "the partition keeps its epoch";
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 1u);
}

TEST_P(TwoDavComputers, AZoneMissingAfterRecordsCameFromItIsAFaultToBackOffFromNotAReset)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    settle();
    const std::optional<QByteArray> known = a.engineState();
    ASSERT_TRUE(known);

    // Moved away on the server, as a redirect, an old backup or a lost mount shows it.
    const QString here = QDir::cleanPath(zonePath(zone));
    // cleanPath has taken off a trailing slash, so the suffix gives a sibling of the zone. With
    // the slash left in place the new path would point inside the directory that is being moved.
    const QString away = here + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(here, away));
    a.sync();
    EXPECT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusZoneMissing);
    // Several retries of the back-off pass.
    runTask(QCoro::sleepFor(std::chrono::milliseconds(700)));
    // The wait of 700 ms has room for four waits of the longest back-off, since 4 times 160 is
    // 640. A single look after the first failure would not show whether a later retry makes the
    // zone again.
    runTask(a.container->settle());
    EXPECT_FALSE(QFileInfo::exists(here)) << "the zone was made again as if new";
    EXPECT_EQ(a.engineState(), known) << "what was merged from it is kept";
    EXPECT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusZoneMissing);

    // Back again: the next retry finds it, and nothing of it is news.
    ASSERT_TRUE(QDir().rename(away, here));
    // Nothing waits in the outbox here, so the loop watches the status instead. It gives the retry
    // up to 4 s and ends as soon as the status changes.
    for (int wait = 0; wait < 200 && a.service->currentStatus() == AdaptiveSyncService::statusZoneMissing; ++wait)
        runTask(QCoro::sleepFor(std::chrono::milliseconds(20)));
    runTask(a.container->settle());
    EXPECT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusReady);
    EXPECT_EQ(a.engineState(), known);
    // Staying quiet after the zone's return is not enough, so a new rule from b shows that a still
    // merges. With its own first rule a then holds two.
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Retros"))); });
    settle();
    EXPECT_EQ(a.stored().rules.size(), 2u);
}

TEST_P(TwoDavComputers, ATamperedFileIsSetAsideWhileTheOthersMergeAndIsReadAgainOnceWrittenAgain)
{
    // Every case starts with two fresh rules from a, and the two numbers describe what b makes of
    // them. For the flipped byte, refused is true and intact is 1: b first holds rulesBefore + 1
    // rules and reports one unreadable file, and after the file is written again it holds
    // rulesBefore + 2.
    struct Case {
        const char* name;
        // Tampers with fresh[0]; whatever other fresh file is left intact.
        std::function<void(const QStringList& fresh)> tamper;
        bool refused;
        // How many of the two fresh rules still reach b after the tampering. Zero in a refused
        // case also means that the original cannot simply be put back, so that case takes the
        // cleaning branch below.
        std::size_t intact;
    };
    // The file closes when the lambda ends, which flushes it. The helper that sets the time can
    // then open it again without a later write undoing that time.
    const auto overwrite = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const auto contents = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    // Listed before the intact one, so it is read first.
    const auto older = [](const QString& path) {
        // setFileTime works only on an open file, and ReadWrite opens it without cutting its
        // content. It has to run after overwrite, since writing sets the time to now; an hour back
        // puts the file clearly before the other one.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    };
    const std::vector<Case> cases{
        {"flipped byte", [&](const QStringList& fresh) {
             QByteArray bytes = contents(filePath(zone, fresh[0]));
             // One bit in the middle changes and the length stays the same, so the size in the
             // listing gives no hint. The damage has to be found when the content is opened.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             overwrite(filePath(zone, fresh[0]), bytes);
             older(filePath(zone, fresh[0]));
         }, true, 1},
        {"emptied, as a full disk leaves it", [&](const QStringList& fresh) {
             overwrite(filePath(zone, fresh[0]), {});
             older(filePath(zone, fresh[0]));
         }, true, 1},
        {"renamed onto another record's name", [&](const QStringList& fresh) {
             // QFile::rename does not replace an existing file, so the target is removed first.
             // What remains is one file with the bytes of the first record under the name of the
             // second. It must be refused although its bytes are whole, and no intact record is
             // left beside it.
             ASSERT_TRUE(QFile::remove(filePath(zone, fresh[1])));
             ASSERT_TRUE(QFile::rename(filePath(zone, fresh[0]), filePath(zone, fresh[1])));
         }, true, 0},
        {"oversized", [&](const QStringList& fresh) {
             overwrite(filePath(zone, fresh[0]), QByteArray(1572865, 'x'));
             older(filePath(zone, fresh[0]));
         }, true, 1},
        {"odd names and a nested folder", [&](const QStringList& fresh) {
             // The bytes are sound and are read before the original is removed. They are then
             // placed where no record belongs: in a nested folder, or under a lower-case name.
             // Nothing may merge from there, but such files are no damage either, so b must not
             // report a validation failure.
             const QByteArray good = contents(filePath(zone, fresh[0]));
             ASSERT_TRUE(QDir(zonePath(zone)).mkpath(QStringLiteral("nested")));
             overwrite(filePath(zone, QStringLiteral("nested/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                 + QStringLiteral(".prep")), good);
             overwrite(filePath(zone, QStringLiteral("notes.txt")), "hello");
             overwrite(filePath(zone, fresh[0].toLower()), good);
             ASSERT_TRUE(QFile::remove(filePath(zone, fresh[0])));
             ASSERT_TRUE(QFile::remove(filePath(zone, fresh[1])));
         }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one zone and its files pile up, so the two new ones are found by taking
        // away the names that were there before. The count of 2 is asserted before fresh[0] and
        // fresh[1] are used.
        const QStringList known = recordFiles(zone);
        a.edit([&](AdaptiveWorkspace& w) {
            w.rules.push_back(ownRule(QStringLiteral("Rule A")));
            w.rules.push_back(ownRule(QStringLiteral("Rule B")));
        });
        a.sync();
        QStringList fresh = recordFiles(zone);
        for (const QString& name : known)
            fresh.removeAll(name);
        ASSERT_EQ(fresh.size(), 2);
        // Read before the tampering so that the same bytes can be written back later, as the
        // sender would do.
        const QByteArray original = contents(filePath(zone, fresh[0]));
        const std::size_t rulesBefore = b.stored().rules.size();
        c.tamper(fresh);

        b.sync();
        // Searches the encoded state for the file's name, and a computer without a state counts as
        // not knowing it. A refused file must stay out of the state: once its ETag was recorded
        // there, it would look already read.
        const auto stateHolds = [&](const QString& file) { return b.engineState().value_or(QByteArray()).contains(file.toUtf8()); };
        if (!c.refused) {
            EXPECT_NE(b.service->currentStatus(), AdaptiveSyncService::statusValidationFailure);
            continue;
        }
        EXPECT_EQ(b.service->currentStatus().toStdString(), AdaptiveSyncService::unreadableStatus(1).toStdString());
        EXPECT_EQ(b.stored().rules.size(), rulesBefore + c.intact) << "the intact record merged, the other not";
        // Nothing changed on the server between the two syncs. The second one must neither forget
        // the unreadable file nor merge the intact record once more.
        b.sync();
        EXPECT_EQ(b.service->currentStatus(), AdaptiveSyncService::unreadableStatus(1)) << "still counted";
        EXPECT_EQ(b.stored().rules.size(), rulesBefore + c.intact) << "nothing merged twice";
        EXPECT_FALSE(stateHolds(fresh[0]));
        if (c.intact == 0) {
            // Cleared away for the next case; nothing was merged from it.
            for (const QString& name : fresh)
                QFile::remove(filePath(zone, name));
            // With the refused file gone there is nothing left to count, so the status has to
            // return to the usual one. Without this the next case would begin with a file already
            // reported and expect 1 where b counts 2.
            b.sync();
            EXPECT_TRUE(b.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
            continue;
        }
        // Written again whole, as its sender does: read again and merged.
        overwrite(filePath(zone, fresh[0]), original);
        b.sync();
        EXPECT_EQ(b.stored().rules.size(), rulesBefore + 2);
        EXPECT_TRUE(stateHolds(fresh[0]));
        EXPECT_TRUE(b.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
            << b.service->currentStatus().toStdString();
    }
}

TEST_P(WebDavFolder, TwoComputersMakingOnePartitionAtOnceShareTheFirstOnesEpoch)
{
    DavComputer a;
    DavComputer b{QStringLiteral("work:acct-2")};
    const QString zone = uuidText(a.workspace.id);
    const QUuid epochA = QUuid::createUuid();
    const QUuid epochB = QUuid::createUuid();
    // QCoro starts a task when it is called, so both connects are already under way when they are
    // handed in. Awaiting one after the other merely collects the answers; awaiting inside the
    // calls' own sequence would let the first finish before the second began, and there would be
    // no race.
    const auto both = [](QCoro::Task<Result<void, SyncSetupProblem>> first,
                          QCoro::Task<Result<void, SyncSetupProblem>> second) -> QCoro::Task<std::pair<bool, bool>> {
        auto one = co_await std::move(first);
        auto two = co_await std::move(second);
        co_return std::pair(bool(one), bool(two));
    };
    const auto [joinedA, joinedB] =
        runTask(both(a.container->connect(a.form(folder), zone, epochA), b.container->connect(b.form(folder), zone, epochB)));
    EXPECT_TRUE(joinedA);
    EXPECT_TRUE(joinedB);
    QFile file(server.pathOf(folder.resolved(QUrl(zone + QStringLiteral("/zone.json")))));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto manifest = SyncZoneManifest::decode(file.readAll());
    ASSERT_TRUE(manifest);
    // Either computer may win, so the test takes both epochs. What matters is that the loser's
    // connect succeeds as well and leaves the winner's manifest in place.
    EXPECT_TRUE(manifest->epoch == epochA || manifest->epoch == epochB);

    // setUp builds a new policy and knows nothing of epochA or epochB. That both policies end with
    // the manifest's epoch shows that it comes from the folder and not from the computer.
    ASSERT_TRUE(a.setUp(a.form(folder), a.workspace.id));
    ASSERT_TRUE(b.setUp(b.form(folder), a.workspace.id));
    EXPECT_EQ(a.service->policy()->epoch, manifest->epoch);
    EXPECT_EQ(b.service->policy()->epoch, manifest->epoch);
    // Hidden entries are included because the scratch check uses names that begin with a dot;
    // without that flag a leftover would go unseen.
    EXPECT_EQ(QDir(server.pathOf(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{zone})
        << "each set-up's scratch check removed what it made";
}

TEST_P(WebDavFolder, SetupRefusesWhatDoesNotAgreeAndStoresNothing)
{
    DavComputer first;
    ASSERT_TRUE(first.setUp(first.form(folder)));
    const QString zone = first.partition();
    const QString manifestPath = server.pathOf(folder.resolved(QUrl(zone + QStringLiteral("/zone.json"))));

    struct Case {
        const char* name;
        std::function<SyncSetupForm(const DavComputer&)> form;
        // Either the zone that the first computer made, where the passphrase must fit what is
        // there, or an unused id, where the partition would be new and the passphrase has to be
        // typed twice.
        QString zone;
        SyncSetupProblem problem;
    };
    const QString fresh = uuidText(QUuid::createUuid());
    // form fills in both passphrase fields from one argument, so the wrong and the short
    // passphrase are at least typed alike. Their refusals therefore come from the passphrase
    // itself and not from the repeat check that the last two cases are about.
    const std::vector<Case> cases{
        {"wrong passphrase", [&](const DavComputer& c) { return c.form(folder, QStringLiteral("app-password-1"), QStringLiteral("another long passphrase")); },
            zone, SyncSetupProblem::passphraseMismatch},
        {"wrong password", [&](const DavComputer& c) { return c.form(folder, QStringLiteral("not-the-password")); }, zone,
            SyncSetupProblem::signedOut},
        {"short passphrase", [&](const DavComputer& c) { return c.form(folder, QStringLiteral("app-password-1"), QStringLiteral("too short")); },
            zone, SyncSetupProblem::passphraseTooShort},
        {"plain http elsewhere", [&](const DavComputer& c) {
             auto typed = c.form(folder);
             typed.address = QStringLiteral("http://dav.example.org/ana/");
             return typed;
         }, zone, SyncSetupProblem::address},
        {"new partition typed once", [&](const DavComputer& c) {
             auto typed = c.form(folder);
             typed.repeatedPassphrase.clear();
             return typed;
         }, fresh, SyncSetupProblem::repeatNeeded},
        {"new partition typed differently", [&](const DavComputer& c) {
             auto typed = c.form(folder);
             typed.repeatedPassphrase = QStringLiteral("something else entirely");
             return typed;
         }, fresh, SyncSetupProblem::repeatMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.problem == SyncSetupProblem::signedOut && !refusesWrongPasswords())
            continue;
        // A new computer for each case starts with an empty keyring and no stored account.
        // Whatever is found there afterwards was left by the refused set-up.
        DavComputer other{QStringLiteral("work:acct-2")};
        // connect is called directly because the fixture's setUp counts a refusal as a test
        // failure, and here the refusal is the expected result.
        const auto refused = runTask(other.container->connect(c.form(other), c.zone, QUuid::createUuid()));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.problem);
        EXPECT_TRUE(other.keyring->items.empty());
        EXPECT_FALSE(other.preferences->stored);
    }
    EXPECT_FALSE(QFile::exists(server.pathOf(folder.resolved(QUrl(fresh + QStringLiteral("/zone.json"))))));

    // Settings outside the bounds are refused before any key is derived from them.
    QFile manifestFile(manifestPath);
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    auto manifest = SyncZoneManifest::decode(manifestFile.readAll()).value();
    manifestFile.close();
    // 2 to the power of 30 is 1073741824. The late computer types the right passphrase, so the
    // manifest is the one thing left to refuse. The file is opened with Truncate for writing, so
    // that no tail of the old text remains behind the new.
    manifest.kdf.n = quint64(1) << 30;
    ASSERT_TRUE(manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifestFile.write(manifest.encoded());
    manifestFile.close();
    DavComputer late{QStringLiteral("work:acct-3")};
    const auto refused = runTask(late.container->connect(late.form(folder), zone, QUuid::createUuid()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SyncSetupProblem::manifest);
}

TEST_P(WebDavFolder, AnAppPasswordRevokedWhileSyncRunsPausesItAtOnce)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    here.sync();
    ASSERT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
    // A return and not a skip, so the part above still counts for a server that accepts whatever
    // password it is given.
    if (!refusesWrongPasswords())
        return;

    // Revoked on the server while the engine runs: the next request is refused.
    ASSERT_TRUE(server.setPassword(QStringLiteral("ana"), QStringLiteral("app-password-2")));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Retros"))); });
    here.sync();
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusPasswordRefused)
        << "the same account, its password refused: not an account change";
    // An empty policy tells that the service has stopped working for the account. With a policy
    // still in place it would go on asking with a password the server no longer takes.
    EXPECT_FALSE(here.service->policy()) << "the engine went on with a refused account";
}

TEST_P(WebDavFolder, ARestartResumesFromTheKeyringAndAChangedPasswordPausesIt)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    here.sync();
    ASSERT_TRUE(here.outbox().empty());

    // Started again: the account from the preferences, the secrets from the keyring.
    here.service.reset();
    here.makeContainer();
    here.makeService();
    ASSERT_TRUE(runTask(here.service->start(*here.workspace.syncPolicy, AdaptiveSyncService::StartMode::resume)));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Retros"))); });
    here.sync();
    EXPECT_TRUE(here.outbox().empty());
    EXPECT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
    if (!refusesWrongPasswords())
        return;

    // The app password revoked on the server: the next start pauses.
    ASSERT_TRUE(runTask(SyncSecrets(here.keyring).storeAppPassword(QStringLiteral("ana@127.0.0.1"), QStringLiteral("revoked"))));
    here.service.reset();
    here.makeContainer();
    here.makeService();
    EXPECT_FALSE(runTask(here.service->start(*here.workspace.syncPolicy, AdaptiveSyncService::StartMode::resume)));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusPasswordRefused);
}

TEST_P(WebDavFolder, TwoSpellingsOfTheFolderJoinOneWorkspaceAndMerge)
{
    DavComputer a;
    ASSERT_TRUE(a.setUp(a.form(folder)));
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    a.sync();

    QUrl spelledOtherwise = folder;
    // The same server and path are reached by the host's name in place of its number. Equal
    // namespaces then show that the account does not hang on how the address was typed. With two
    // namespaces b would take the folder for another account and not merge a's rule.
    spelledOtherwise.setHost(QStringLiteral("localhost"));
    DavComputer b{QStringLiteral("work:acct-2")};
    ASSERT_TRUE(b.setUp(b.form(spelledOtherwise), a.workspace.id));
    b.sync();
    EXPECT_EQ(b.service->policy()->namespace_, a.service->policy()->namespace_);
    EXPECT_EQ(b.stored().rules.size(), 1u) << b.service->currentStatus().toStdString();
    EXPECT_EQ(std::ranges::count(b.statuses, AdaptiveSyncService::statusAccountChangedReview), 0);
}

TEST_P(WebDavFolder, SetUpAgainACorrectedSpellingIsTakenAndAnotherFolderIsAnotherAccount)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    const PrepSyncPolicy policy = *here.workspace.syncPolicy;

    QUrl corrected = folder;
    corrected.setHost(QStringLiteral("localhost"));
    // The policy was fixed under the first spelling and is passed on unchanged. Both ways into the
    // service are tried with it: a set-up on the running service, and a resume after a restart
    // that reads the corrected address back from the preferences.
    ASSERT_TRUE(runTask(here.container->connect(here.form(corrected), here.partition(), policy.epoch)));
    EXPECT_TRUE(runTask(here.service->start(policy, AdaptiveSyncService::StartMode::setUp)))
        << here.service->currentStatus().toStdString();
    here.service.reset();
    here.makeContainer();
    here.makeService();
    EXPECT_TRUE(runTask(here.service->start(policy, AdaptiveSyncService::StartMode::resume)))
        << here.service->currentStatus().toStdString();

    // A folder of its own, with a zone made there: not the account the workspace synced with.
    const QUrl elsewhere = folder.resolved(QUrl(QStringLiteral("elsewhere/")));
    // Set-up makes the zone inside a folder, and here the folder itself has to exist first, so the
    // test makes it with a client of its own. The status 201 confirms that it is new.
    DavClient client(SyncFolder::make(folder.toString(), QStringLiteral("ana")).value(), QStringLiteral("app-password-1"),
        std::chrono::seconds(10));
    ASSERT_EQ(runTask(client.mkcol(elsewhere)).value().status, 201);
    // Joining the other folder works, since nothing is wrong with it by itself. The refusal comes
    // later, in start, where the policy's namespace meets an account that is not the one it was
    // made for.
    const auto moved = runTask(here.container->connect(here.form(elsewhere), here.partition(), policy.epoch));
    ASSERT_TRUE(moved) << int(moved.error());
    const auto started = runTask(here.service->start(policy, AdaptiveSyncService::StartMode::setUp));
    ASSERT_FALSE(started);
    EXPECT_EQ(adaptiveCase(started.error()), AdaptiveError::accountChanged);
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusAccountChangedReview);
}

TEST_P(WebDavFolder, AWorkspaceSetUpUnderTheTypedAddressKeepsItsAccount)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    // As earlier versions named the account: the address as it was typed.
    PrepSyncPolicy earlier = *here.workspace.syncPolicy;
    // Builds the name from the user and the typed address and digests it, which is the form a
    // policy holds. The resume has to recognise it and hand back a policy with the present
    // namespace; taken as a foreign account, the workspace would pause for review.
    earlier.namespace_ = PrepContract::digest(QStringLiteral("ana@%1").arg(folder.toString(QUrl::FullyEncoded)).toUtf8());
    here.service.reset();
    here.makeContainer();
    here.makeService();
    const auto started = runTask(here.service->start(earlier, AdaptiveSyncService::StartMode::resume));
    ASSERT_TRUE(started) << here.service->currentStatus().toStdString();
    EXPECT_EQ(started->namespace_, here.workspace.syncPolicy->namespace_);
}

TEST_P(WebDavFolder, AFolderGoneWhileSyncRunsIsReportedAtOnce)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    here.sync();
    ASSERT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));

    // Removed on the server, say by the user tidying their files.
    ASSERT_TRUE(QDir(server.pathOf(folder)).removeRecursively());
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Retros"))); });
    here.sync();
    // The whole folder is gone here, not just the zone in it. As records had been synced before,
    // the status has to name the loss and must not claim that the last sync still holds.
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusZoneMissing);
}

namespace {

// Takes what an engine reports and gives it one record to send.
class SendingDelegate final : public PrepSyncEngineDelegate {
public:
    explicit SendingDelegate(SyncRecord record) : m_record(std::move(record)) {}
    std::vector<SyncEngineEvent> events;
    // The answer to a rebased folder: 1, what it lacked was queued again.
    std::size_t rebasedAnswer = 1;

    // Tells the engine how many records were queued again for a folder taken as new, and 0 for
    // other events. A 0 in answer to FolderRebased means that nothing was queued, and the engine
    // must then keep what it knew. The kind is looked up before the event is moved into the list.
    QCoro::Task<std::size_t> handle(SyncEngineEvent event) override
    {
        const bool rebased = std::holds_alternative<SyncEngineEvents::FolderRebased>(event);
        events.push_back(std::move(event));
        co_return rebased ? rebasedAnswer : std::size_t(0);
    }
    // Offers the same record however often it is asked, so a test does not depend on how many
    // batches an engine asks for.
    QCoro::Task<std::optional<SyncRecordBatch>> nextBatch() override
    {
        co_return SyncRecordBatch{{m_record}};
    }

private:
    SyncRecord m_record;
};

} // namespace

// nginx answers a PUT into a missing collection with 500, Apache and
// lighttpd with 409: either way a send says the zone is missing.
namespace {

// A set-up whose zone is then removed on the server, and an engine with one
// record to send whose state knows `known`: records came from the zone.
struct SendIntoRemovedZone {
    DavComputer here;
    QString zone;
    // Declared before the delegate, whose initializer puts this name into its record. Members are
    // initialized in the order of their declaration, so swapping the two would read the name too
    // early.
    QString name = uuidText(QUuid::createUuid());
    // An engine is given its delegate as a weak pointer, so this member is what keeps it alive.
    // Were it a local of prepare, the events would have nowhere to go.
    std::shared_ptr<SendingDelegate> delegate = std::make_shared<SendingDelegate>(
        SyncRecord{name, QLatin1String(SyncRecord::revisionType), SyncRecord::currentSchemaVersion, QByteArray("{}")});
    std::shared_ptr<PrepSyncEngine> engine;

    // The step that failed; none when all went well.
    std::optional<QString> prepare(
        const QUrl& folder, const QString& known, const std::function<QString(const QString&)>& zonePath)
    {
        if (!here.setUp(here.form(folder)))
            return QStringLiteral("set-up failed");
        // The order counts. The service is stopped before the zone is removed, so that its own
        // engine does not meet the missing zone first and react to it. The engine made afterwards
        // is then the one at work.
        zone = here.service->zoneName();
        runTask(here.service->stop());
        if (!QDir(zonePath(zone)).removeRecursively())
            return QStringLiteral("the zone could not be removed");
        // The state says that one file came from the zone, so the zone cannot pass for one that
        // was never used. The inner quotes belong to the ETag, which HTTP writes in quotes.
        engine = here.container->makeEngine(SyncEtagStates::encode({{known + ".prep", "\"1\""}}), delegate);
        if (!engine)
            return QStringLiteral("no engine");
        return std::nullopt;
    }
};

} // namespace

TEST_P(WebDavFolder, ASendIntoAZoneGoneMissingSaysSo)
{
    SendIntoRemovedZone send;
    const auto failed = send.prepare(folder, uuidText(QUuid::createUuid()), [this](const QString& z) { return zonePath(z); });
    ASSERT_FALSE(failed) << failed->toStdString();
    send.engine->addPendingRecordSaves(send.zone, {send.name});
    const auto sent = runTask(send.engine->sendChanges());
    EXPECT_FALSE(sent);
    // The event must be of the right kind and its flag must be set, since it can also carry false.
    // The pointer is tested first because get_if gives null for other events.
    EXPECT_TRUE(std::ranges::any_of(send.delegate->events, [](const SyncEngineEvent& event) {
        const auto* missing = std::get_if<SyncEngineEvents::ZoneMissing>(&event);
        return missing && missing->missing;
    })) << "the send reported no missing zone";
    EXPECT_FALSE(QFileInfo::exists(zonePath(send.zone))) << "not made again as if new";
}

namespace {

// The first event that offers `known` as lacking, and the first that forgets it.
std::vector<SyncEngineEvent>::const_iterator offered(const std::vector<SyncEngineEvent>& events, const QString& known)
{
    // The list must hold exactly the known name. An offer with further names, or an empty one,
    // does not count as a match.
    return std::ranges::find_if(events, [&](const SyncEngineEvent& event) {
        const auto* folder = std::get_if<SyncEngineEvents::FolderRebased>(&event);
        return folder && folder->lacking == QStringList{known};
    });
}
// Matches the first saved state that no longer lists the file. The result is the end of the list
// when there is none, which one test uses to show that nothing was forgotten. The iterators can be
// compared for order only while the list of events is unchanged.
std::vector<SyncEngineEvent>::const_iterator forgotten(const std::vector<SyncEngineEvent>& events, const QString& known)
{
    return std::ranges::find_if(events, [&](const SyncEngineEvent& event) {
        const auto* update = std::get_if<SyncEngineEvents::StateUpdate>(&event);
        return update && !SyncEtagStates::decode(update->state).contains(known + ".prep");
    });
}

} // namespace

// A set-up takes the folder as new, and its first send finds the zone gone:
// what the state knew is offered to be queued again before it is forgotten,
// as a listing that finds the zone gone offers it.
TEST_P(WebDavFolder, ASendIntoAZoneTakenAsNewAndGoneOffersWhatItKnewBeforeForgettingIt)
{
    SendIntoRemovedZone send;
    const QString known = uuidText(QUuid::createUuid());
    const auto failed = send.prepare(folder, known, [this](const QString& z) { return zonePath(z); });
    ASSERT_FALSE(failed) << failed->toStdString();
    // Without this call the same send ends as in the test before, with the zone reported missing.
    // Taken as new, the folder may lack things, and the engine has to offer what its state knew.
    send.engine->treatFolderAsNew();
    send.engine->addPendingRecordSaves(send.zone, {send.name});
    std::ignore = runTask(send.engine->sendChanges());

    const auto& events = send.delegate->events;
    const auto rebased = offered(events, known);
    ASSERT_NE(rebased, events.end()) << "what the state knew was never offered again";
    // The earlier position in the list is the earlier event. The check also holds when the name
    // was not forgotten at all, because the end lies behind every event; the assertion above makes
    // sure that the offer itself was found.
    EXPECT_LT(rebased, forgotten(events, known)) << "forgotten before it was offered again";
}

// A folder taken as new forgets what it lacks only once the delegate has
// queued this computer's records again: a stop or a failed queueing between
// the two leaves it to be offered again, never lost.
TEST_P(WebDavFolder, AFolderTakenAsNewForgetsWhatItLacksOnlyOnceThoseRecordsAreQueuedAgain)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    runTask(here.service->stop());
    const QString known = uuidText(QUuid::createUuid());
    // The zone exists this time and simply does not list the known file. With the answer 0 the
    // fetch must fail and leave the state alone; with 1 it succeeds and may forget the name. A new
    // delegate for each pass keeps the events of one out of the other.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued again" : "not queued");
        auto delegate = std::make_shared<SendingDelegate>(SyncRecord{});
        delegate->rebasedAnswer = queued ? 1 : 0;
        const auto engine = here.container->makeEngine(SyncEtagStates::encode({{known + ".prep", "\"1\""}}), delegate);
        ASSERT_TRUE(engine);
        // The list is empty, so no record waits to be sent and the events come from the fetch
        // alone.
        engine->addPendingRecordSaves(here.service->zoneName(), {});
        engine->treatFolderAsNew();
        EXPECT_EQ(bool(runTask(engine->fetchChanges())), queued);
        const auto rebased = offered(delegate->events, known);
        ASSERT_NE(rebased, delegate->events.end());
        if (queued)
            EXPECT_LT(rebased, forgotten(delegate->events, known));
        else
            EXPECT_EQ(forgotten(delegate->events, known), delegate->events.end()) << "forgotten though not queued again";
    }
}

namespace {

// A folder whose listing names records that are not there: what it stores it
// serves, and every file it lists beyond those answers 404. Its listings may
// name the server by another address than the one asked.
struct ListingAbsentFiles {
    FakeHttpServer stub;
    // Paths made with MKCOL, kept so that a second try for the same path can be answered with 405.
    std::set<QByteArray> collections;
    // Bodies under their full request path. Tests also write here directly, to play a server that
    // stored a file but answered otherwise.
    std::map<QByteArray, QByteArray> files;
    std::vector<QString> absent;
    int freshAbsentPerListing = 0; // names new at every listing, all absent
    int otherFilesPerListing = 0;  // files listed that are no records
    QByteArray hrefOrigin;         // written before every href: "http://localhost:port"
    QByteArray hrefPrefix;         // written in place of "/dav/" in every href
    // An answer in place of the folder's own; none: the folder answers.
    std::function<std::optional<FakeHttpResponse>(const FakeHttpRequest&)> instead;

    ListingAbsentFiles()
    {
        // The handler keeps a pointer to this object, so the object must stay where it was built.
        // The tests hold it as a local and do not copy or move it.
        stub.setHandler([this](const FakeHttpRequest& request) { return answer(request); });
    }
    QUrl folder() const { return stub.url(QStringLiteral("/dav/ana/")); }
    int zoneListings() const
    {
        // Depth 1 asks for a collection with its children, which is a listing; Depth 0 asks about
        // the collection alone. The counters run over all requests since the stub started, set-up
        // included, so a test that wants one round's share has to take a difference.
        return int(std::ranges::count_if(stub.requests(), [](const FakeHttpRequest& r) {
            return r.method == "PROPFIND" && r.header("Depth") == "1";
        }));
    }
    int recordWrites() const
    {
        // Counts attempts whatever the answer was, so a file that is sent twice shows up even when
        // the second write changed nothing.
        return int(std::ranges::count_if(stub.requests(), [](const FakeHttpRequest& r) {
            return r.method == "PUT" && r.path().endsWith(".prep");
        }));
    }
    int zoneChecks() const
    {
        return int(std::ranges::count_if(stub.requests(), [](const FakeHttpRequest& r) {
            return r.method == "PROPFIND" && r.header("Depth") == "0";
        }));
    }
    int recordReads() const
    {
        return int(std::ranges::count_if(stub.requests(), [](const FakeHttpRequest& r) {
            return r.method == "GET" && r.path().endsWith(".prep");
        }));
    }

    FakeHttpResponse answer(const FakeHttpRequest& request)
    {
        // The test's own answer goes first, and an empty one falls through to the folder. A test
        // can thus change a single kind of request and leave the rest of the folder working.
        if (instead)
            if (auto answered = instead(request))
                return std::move(*answered);
        const QByteArray path = request.path();
        // insert reports whether the path was new: the first MKCOL gives 201 and a repeated one
        // 405, the answer WebDAV has for a collection that already exists.
        if (request.method == "MKCOL")
            return FakeHttpResponse::text(collections.insert(path).second ? 201 : 405, {});
        if (request.method == "DELETE") {
            collections.erase(path);
            // Removes by prefix, so deleting a collection takes the files below it along, as
            // WebDAV requires. The clearing up after the scratch check depends on that.
            std::erase_if(files, [&](const auto& file) { return file.first.startsWith(path); });
            return FakeHttpResponse::text(204, {});
        }
        if (request.method == "PUT") {
            // Keeping this condition is what lets set-up accept the stub; a server that ignores it
            // is refused. A PUT without the header replaces the file.
            if (request.header("If-None-Match") == "*" && files.contains(path))
                return FakeHttpResponse::text(412, {});
            files[path] = request.body;
            return FakeHttpResponse::text(201, {});
        }
        if (request.method == "GET")
            return files.contains(path) ? FakeHttpResponse::text(200, files[path]) : FakeHttpResponse::text(404, {});
        if (request.method != "PROPFIND")
            return FakeHttpResponse::text(405, {});
        QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + entry(path, true, {});
        if (request.header("Depth") == "1") {
            // Lists direct children only. For the path "/dav/ana/Z/" the file "/dav/ana/Z/A.prep"
            // leaves "A.prep" and is listed, while "/dav/ana/Z/n/A.prep" leaves "n/A.prep" with a
            // slash in it and is not. The ETag is a hash of the bytes, so it stays the same until
            // the content changes, and the length lets a client notice a file that was cut short.
            for (const auto& [file, bytes] : files)
                if (file.startsWith(path) && file != path && !file.mid(path.size()).contains('/'))
                    body += entry(file, false, QByteArray::number(qHash(bytes)), bytes.size());
            // The ETag is made from the name and so is equal in every listing. A client that
            // remembers it can tell that it has already asked for this file.
            for (const QString& name : absent)
                body += entry(path + name.toLatin1() + ".prep", false, "gone-" + name.toLatin1());
            for (int index = 0; index < otherFilesPerListing; ++index)
                body += entry(path + "other-" + QByteArray::number(index) + ".txt", false, "o" + QByteArray::number(index));
            // These names are made anew for each listing, so remembering them does not help, and a
            // client that fetched until nothing was new would not come to an end.
            for (int index = 0; index < freshAbsentPerListing; ++index) {
                const QByteArray name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
                body += entry(path + name + ".prep", false, "gone-" + name);
            }
        }
        return FakeHttpResponse::text(207, body + "</D:multistatus>", "application/xml");
    }
    // Writes one entry of a multistatus answer. An empty tag or a missing length leaves out its
    // element, so the absent files are listed without a size.
    QByteArray entry(QByteArray href, bool collection, const QByteArray& tag, std::optional<qsizetype> length = {}) const
    {
        // "/dav/" is five bytes long, and those are replaced: with "/proxied/" the path
        // "/dav/ana/Z/" is listed as "/proxied/ana/Z/". The request itself still goes to the old
        // path, so the client gets an answer it cannot match.
        if (!hrefPrefix.isEmpty())
            href.replace(0, 5, hrefPrefix);
        return "<D:response><D:href>" + hrefOrigin + href + "</D:href><D:propstat><D:prop><D:resourcetype>"
            + (collection ? QByteArray("<D:collection/>") : QByteArray()) + "</D:resourcetype>"
            + (tag.isEmpty() ? QByteArray() : "<D:getetag>\"" + tag + "\"</D:getetag>")
            + (length ? "<D:getcontentlength>" + QByteArray::number(*length) + "</D:getcontentlength>" : QByteArray())
            + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
};

} // namespace

// chezdav refuses Basic and answers with a Digest challenge. (phodav 3.0
// takes any Digest password, so a refused one cannot be shown on it.)
TEST(WebDavDigest, AServerThatSpeaksOnlyDigestIsSetUpAndSyncs)
{
    LoopbackDavServer server{DavServerKind::chezdav};
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    DavComputer a;
    DavComputer b{QStringLiteral("work:acct-2")};
    ASSERT_TRUE(a.setUp(a.form(server.folder())));
    ASSERT_TRUE(b.setUp(b.form(server.folder()), a.workspace.id));
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    a.sync();
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
        << a.service->currentStatus().toStdString();
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 1u);
}

TEST(WebDavSending, AWriteAnswered200OrWhoseAnswerWasLostIsSettledAndNotSentAgain)
{
    struct Case {
        const char* name;
        int status; // what the server answers after writing the file
        QString statusAfterFirstSync;
    };
    // An empty status means that the first round has to settle the write by itself. The 504 leaves
    // open whether the file was stored, so that case names a status and gets a second sync, in
    // which the listing shows the file.
    const std::vector<Case> cases{
        {"200, as servers that replace a file answer", 200, {}},
        {"204", 204, {}},
        {"a 504 from a proxy after the file was written", 504, AdaptiveSyncService::statusServerUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingAbsentFiles server;
        // The retry lies an hour away, so what happens between two steps of the test comes from
        // the test's own calls.
        const WebDavSyncSchedule patient = patientSchedule();
        DavComputer here{QStringLiteral("work:acct-1"), patient};
        ASSERT_TRUE(here.setUp(here.form(server.folder())));
        int answered = 0;
        server.instead = [&](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            // The counter stands last, so it moves only for PUTs of records. The first of them is
            // stored by hand and answered with the case's status; later ones go to the folder,
            // where recordWrites would count them as a second send.
            if (request.method != "PUT" || !request.path().endsWith(".prep") || answered++ > 0)
                return std::nullopt;
            server.files[request.path()] = request.body;
            return FakeHttpResponse::text(c.status, {});
        };
        here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
        // One round, as the engine runs it on its own.
        std::ignore = runTask(here.service->enqueuePendingChanges());
        runTask(here.container->settle());
        if (!c.statusAfterFirstSync.isEmpty()) {
            // The edit's own send may run beside this round and already find
            // the written file in the listing: then it says it synced.
            const QString shown = here.service->currentStatus();
            EXPECT_TRUE(shown == c.statusAfterFirstSync || shown.startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
                << shown.toStdString();
            here.sync();
        }
        EXPECT_TRUE(here.outbox().empty());
        EXPECT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
            << here.service->currentStatus().toStdString();
        EXPECT_EQ(server.recordWrites(), 1) << "the file the folder lists with this computer's bytes is not sent again";
        // A further sync with nothing waiting must leave the count at 1, which shows that the
        // write was settled for good and not merely put off.
        here.sync();
        EXPECT_EQ(server.recordWrites(), 1);
    }
}

TEST(WebDavSending, AFullOrFailingServerEndsTheRoundAndATooLargeRecordSaysSo)
{
    struct Case {
        const char* name;
        int status;
        QString shown;
        int writes;      // PUTs of the round
        // A 500 can mean a missing collection on some servers, so the engine may ask for the zone
        // once before it blames the server. A 507 or 413 leaves no such doubt and needs no
        // question.
        int zoneChecks;  // depth-0 listings of the round, at most
        std::size_t waiting;
    };
    // Five rules wait in each case. A server in trouble ends the round at the first PUT: one
    // write, five still waiting. A record too large concerns that record alone: five writes, of
    // which four succeed, so one is left.
    const std::vector<Case> cases{
        {"507: full", 507, AdaptiveSyncService::statusServerFull, 1, 0, 5},
        {"500: in trouble", 500, AdaptiveSyncService::statusServerUnavailable, 1, 1, 5},
        {"503: maintenance", 503, AdaptiveSyncService::statusServerUnavailable, 1, 1, 5},
        // Refused for its size: the others still go.
        {"413: too large", 413, AdaptiveSyncService::statusRecordTooLarge, 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingAbsentFiles server;
        const WebDavSyncSchedule patient = patientSchedule();
        DavComputer a{QStringLiteral("work:acct-1"), patient};
        DavComputer b{QStringLiteral("work:acct-2"), patient};
        ASSERT_TRUE(a.setUp(a.form(server.folder())));
        ASSERT_TRUE(b.setUp(b.form(server.folder()), a.workspace.id));
        // The two set-ups have already sent requests. This position cuts them off, so the counts
        // below belong to the one round.
        const std::size_t before = server.stub.requests().size();
        int refused = 0;
        server.instead = [&](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            // For 413 the refusal applies to the first record alone and the others reach the
            // folder. For the other statuses it applies to each record PUT, so stopping after the
            // first one is the engine's own doing.
            if (request.method != "PUT" || !request.path().endsWith(".prep") || (c.status == 413 && refused > 0))
                return std::nullopt;
            ++refused;
            return FakeHttpResponse::text(c.status, {});
        };
        a.edit([&](AdaptiveWorkspace& w) {
            for (int index = 0; index < 5; ++index)
                w.rules.push_back(ownRule(QStringLiteral("Rule %1").arg(index)));
        });
        // One round, as the engine runs it on its own.
        std::ignore = runTask(a.service->enqueuePendingChanges());
        runTask(a.container->settle());
        EXPECT_EQ(a.service->currentStatus().toStdString(), c.shown.toStdString());
        EXPECT_EQ(a.outbox().size(), c.waiting);
        // An empty depth matches every request of the method; otherwise the Depth header has to be
        // equal as well.
        const auto since = [&](const QByteArray& method, const QByteArray& depth) {
            return std::count_if(server.stub.requests().begin() + qsizetype(before), server.stub.requests().end(),
                [&](const FakeHttpRequest& r) { return r.method == method && (depth.isEmpty() || r.header("Depth") == depth); });
        };
        EXPECT_EQ(since("PUT", {}), c.writes) << "the rest wait for the back-off";
        EXPECT_LE(since("PROPFIND", "0"), c.zoneChecks);

        // Room again (or the record fits): everything goes, and arrives.
        server.instead = nullptr;
        a.sync();
        EXPECT_TRUE(a.outbox().empty());
        EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
        b.sync();
        EXPECT_EQ(b.stored().rules.size(), 5u);
    }
}

TEST(WebDavSending, AFileTheServerKeptShortIsSentAgainAndTheReceiverGetsEveryRecord)
{
    ListingAbsentFiles server;
    const WebDavSyncSchedule patient = patientSchedule();
    DavComputer a{QStringLiteral("work:acct-1"), patient};
    DavComputer b{QStringLiteral("work:acct-2")};
    ASSERT_TRUE(a.setUp(a.form(server.folder())));
    ASSERT_TRUE(b.setUp(b.form(server.folder()), a.workspace.id));
    // A full disk that still says 201: every other file is kept empty.
    int written = 0;
    server.instead = [&](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
        // The counter goes up once for each PUT of a record. Numbers 0, 2 and 4 go to the folder
        // as they should, and 1, 3 and 5 are stored empty, so three of the six files are short.
        if (request.method != "PUT" || !request.path().endsWith(".prep") || written++ % 2 == 0)
            return std::nullopt;
        // The short write goes round the folder's own answer, so the condition has to be checked
        // here too. A name that is taken must not be emptied by a conditional PUT.
        if (request.header("If-None-Match") == "*" && server.files.contains(request.path()))
            return FakeHttpResponse::text(412, {});
        server.files[request.path()] = {};
        return FakeHttpResponse::text(201, {});
    };
    a.edit([&](AdaptiveWorkspace& w) {
        for (int index = 0; index < 6; ++index)
            w.rules.push_back(ownRule(QStringLiteral("Rule %1").arg(index)));
    });
    // One round, as the engine runs it on its own.
    std::ignore = runTask(a.service->enqueuePendingChanges());
    runTask(a.container->settle());
    // The answer 201 was the same for all six, so the difference has to come from the listing,
    // which gives length 0 for three files. Had the answer alone counted, three records would be
    // lost without a sign.
    EXPECT_EQ(a.outbox().size(), 3u) << "what the folder lists short is not counted sent";
    EXPECT_FALSE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 3u) << "the empty files hold back none of the others";
    EXPECT_EQ(b.service->currentStatus().toStdString(), AdaptiveSyncService::unreadableStatus(3).toStdString());

    // Room again: the short files are written again, and the receiver reads them.
    server.instead = nullptr;
    // The names of the short files are taken, and this folder answers 412 to a PUT that asks for a
    // free name. The repeated send therefore has to replace the file and cannot simply repeat the
    // first request.
    a.sync();
    EXPECT_TRUE(a.outbox().empty());
    for (const auto& [path, bytes] : server.files)
        if (path.endsWith(".prep"))
            EXPECT_FALSE(bytes.isEmpty()) << path.toStdString();
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 6u);
    EXPECT_TRUE(b.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
        << "a computer that only receives says when it last synced";
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 6u) << "nothing merged twice";
}

TEST(WebDavListing, NamesListedButAbsentCountTowardsTheBoundAndAreNotAskedForAgain)
{
    ListingAbsentFiles server;
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(server.folder())));
    // 1200 names are more than one fetch reads. If the first takes a thousand, 200 remain for the
    // next, so the whole needs at least two listings. The names are fixed here and keep their
    // ETags, so an answer of 404 can be remembered.
    for (int index = 0; index < 1200; ++index)
        server.absent.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    // A batch that brought nothing backs off before the next, which a busy
    // machine may not reach within one sync.
    for (int round = 0; round < 5 && server.recordReads() < 1200; ++round)
        here.sync();
    EXPECT_EQ(server.recordReads(), 1200) << "each name asked for once";
    EXPECT_GE(server.zoneListings(), 2) << "in fetches of at most a thousand requests each";
    // A fetch of names that are all gone brings nothing; what counts is what it read.
    std::ignore = runTask(here.service->syncNow());
    runTask(here.container->settle());
    EXPECT_EQ(server.recordReads(), 1200) << "absent names listed again with the same ETag are not read again";
}

TEST(WebDavListing, ACappedFetchThatBroughtNothingBacksOffInsteadOfFetchingAgainAtOnce)
{
    ListingAbsentFiles server;
    const WebDavSyncSchedule patient = patientSchedule();
    DavComputer here{QStringLiteral("work:acct-1"), patient};
    ASSERT_TRUE(here.setUp(here.form(server.folder())));
    // Set after the set-up, so that joining the folder is not disturbed. With 1500 new names in
    // each listing a fetch reaches its bound each time and still brings nothing, which without a
    // back-off would make one fetch follow another without end.
    server.freshAbsentPerListing = 1500;

    std::ignore = runTask(here.service->enqueuePendingChanges());
    EXPECT_FALSE(runTask(here.service->syncNow())) << "a fetch that brought nothing did not go well";
    // Reads already sent may still be answered after the sync reports.
    runTask(here.container->settle());
    const int reads = server.recordReads();
    // A lower bound and not an exact number. What counts is the second look below: after 300 ms of
    // a back-off that lasts an hour the number of reads must be unchanged.
    EXPECT_GE(reads, 1000);
    // Nothing is due before the back-off: no fetch follows on its own.
    runTask(QCoro::sleepFor(std::chrono::milliseconds(300)));
    EXPECT_EQ(server.recordReads(), reads);
}

TEST(WebDavListing, EntriesNamingTheServerByAnotherHostAreMatchedByPathAndUnmatchedOnesAreAFault)
{
    ListingAbsentFiles server;
    // The listing names the host by its name while the folder's address uses its number. Compared
    // as whole addresses no entry would match, so the path has to decide.
    server.hrefOrigin = QStringLiteral("http://localhost:%1").arg(server.stub.port()).toLatin1();
    DavComputer a;
    DavComputer b{QStringLiteral("work:acct-2")};
    ASSERT_TRUE(a.setUp(a.form(server.folder())));
    ASSERT_TRUE(b.setUp(b.form(server.folder()), a.workspace.id));
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    a.sync();
    a.sync();
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
        << a.service->currentStatus().toStdString();
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 1u);
    for (const FakeHttpRequest& request : server.stub.requests())
        EXPECT_EQ(request.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.stub.port()).toLatin1())
            << "every request goes to the folder's own address";

    // Hrefs under a path not understood: none of the known files matches.
    server.hrefPrefix = "/proxied/";
    // When no known file appears, the listing could be taken to mean that everything was deleted.
    // The test wants it treated as a fault: the fetch fails, the state stays as it was, and
    // neither computer reports a deletion.
    const std::optional<QByteArray> known = b.engineState();
    runTask(b.container->settle());
    EXPECT_FALSE(runTask(b.service->syncNow()));
    EXPECT_EQ(b.engineState(), known);
    EXPECT_EQ(b.service->currentStatus(), AdaptiveSyncService::statusUnexpectedAnswer);
    for (const DavComputer* computer : {&a, &b})
        EXPECT_EQ(std::ranges::count(computer->statuses, AdaptiveSyncService::statusDeletionObserved), 0);
}

TEST(WebDavServerIgnoringConditions, SetupRefusesItInOneSentenceAndLeavesNothingBehind)
{
    LoopbackDavServer server(DavServerKind::rclone);
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    DavComputer here;
    const auto refused = runTask(here.container->connect(here.form(server.folder()), here.partition(), QUuid::createUuid()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SyncSetupProblem::conditionsIgnored);
    EXPECT_EQ(SyncSetupProblems::describe(refused.error()),
        "This server writes over files that two computers save at once, so it cannot keep their data apart: use another "
        "WebDAV server.");
    EXPECT_TRUE(here.keyring->items.empty());
    EXPECT_FALSE(here.preferences->stored);
    // The check includes hidden entries, because a leftover of the scratch check would have a name
    // that begins with a dot.
    EXPECT_TRUE(QDir(server.pathOf(server.folder())).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "neither the scratch check nor a partition is left";
}

TEST_P(TwoDavComputers, AThousandAndFiveRecordsArriveAndLaterFetchesReadNoneAgain)
{
    // 1005 lies just past the thousand requests of one fetch, so b has to go on with a second
    // fetch for the last five. Stopping at the bound would leave b with 1000 rules.
    a.edit([&](AdaptiveWorkspace& w) {
        for (int index = 0; index < 1005; ++index)
            w.rules.push_back(ownRule(QStringLiteral("Rule %1").arg(index)));
    });
    settle();
    ASSERT_EQ(b.stored().rules.size(), 1005u);
    b.sync();
    b.sync();
    if (!logsRequests())
        return;
    // lighttpd's log is whole once it stops.
    server.stop();
    const auto reads = std::ranges::count_if(server.requests(), [](const LoopbackDavServer::Request& request) {
        return request.method == QLatin1String("GET") && request.path.endsWith(QLatin1String(".prep"));
    });
    EXPECT_EQ(reads, 1005) << "each record read once, by the computer that did not write it";
}

TEST_P(TwoDavComputers, ARecordFileWrittenBackAsItWasBringsNothingBack)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    settle();
    ASSERT_EQ(b.stored().rules.size(), 1u);
    // The fixture queues new recipes and new rules, not removals, so this change stays on b. The
    // file that a wrote remains in the folder, and that is what the next step writes again.
    b.edit([&](AdaptiveWorkspace& w) { w.rules.clear(); });
    settle();

    // Restored by the server, or replayed by whoever writes the folder: the same bytes under a new ETag.
    const QStringList files = recordFiles(zone);
    ASSERT_EQ(files.size(), 1);
    QFile file(filePath(zone, files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Removed and created anew instead of written over, so the server has a new file with the same
    // bytes. The name and content are what b merged before, so b has to know the record again even
    // though its ETag is different.
    ASSERT_TRUE(file.remove());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    settle();

    EXPECT_TRUE(b.stored().rules.empty()) << "a rule removed here came back from an old record";
}

// A listing longer than any real folder's (the 1,005-record one is under
// 1 MiB), though well-formed and far under the 16 MiB once allowed, is
// refused and fetches nothing; the same folder listed at its size syncs.
TEST(WebDavListing, AListingPastTheSizeAnyFolderNeedsIsRefusedAndFetchesNothing)
{
    ListingAbsentFiles server;
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(server.folder())));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    here.sync();
    ASSERT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));

    // About 250 bytes an entry: some 6 MiB of listing.
    server.otherFilesPerListing = 25'000;
    // The 25,000 added files are no records and would not be read in any case. The count shows
    // that the record in the same listing is not read again either when the listing is refused.
    const int reads = server.recordReads();
    EXPECT_FALSE(runTask(here.service->syncNow()));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusUnexpectedAnswer);
    EXPECT_EQ(server.recordReads(), reads);

    // The same kind of extra file in a small number does no harm, which shows that the size of the
    // listing was the reason for the refusal and not the foreign names in it.
    server.otherFilesPerListing = 100;
    EXPECT_TRUE(runTask(here.service->syncNow()));
    EXPECT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
}

TEST(WebDavListing, AFailedFetchSaysWhatHappenedUntilAFetchGoesWellAgain)
{
    struct Case {
        const char* name;
        std::function<std::optional<FakeHttpResponse>(const FakeHttpRequest&)> instead;
        QString status;
    };
    const auto listings = [](FakeHttpResponse response) {
        // The response is captured by value, because the returned function lives on in the table
        // of cases long after this call has ended.
        return [response](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            if (request.method == "PROPFIND" && request.header("Depth") == "1")
                return response;
            return std::nullopt;
        };
    };
    // The Location leads to another port than the stub's. A client that followed it would report
    // on that other place, while the expected status speaks of the 301 itself.
    FakeHttpResponse moved = FakeHttpResponse::text(301, {});
    moved.headers.emplace_back("Location", "http://127.0.0.1:1/elsewhere/");
    const std::vector<Case> cases{
        {"a server in maintenance", listings(FakeHttpResponse::text(503, {})), AdaptiveSyncService::statusServerUnavailable},
        {"a redirect, never followed", listings(moved), AdaptiveSyncService::statusUnexpectedAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingAbsentFiles server;
        DavComputer here;
        ASSERT_TRUE(here.setUp(here.form(server.folder())));
        here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
        here.sync();
        // The fixture's clock stands still, so a later successful sync writes the same time into
        // the text. The last check can therefore compare the whole status and not just its
        // beginning.
        const QString synced = here.service->currentStatus();
        ASSERT_TRUE(synced.startsWith(AdaptiveSyncService::statusLastSyncedPrefix)) << synced.toStdString();

        server.instead = c.instead;
        EXPECT_FALSE(runTask(here.service->syncNow()));
        EXPECT_EQ(here.service->currentStatus(), c.status);
        // Well again: the line it had.
        server.instead = nullptr;
        EXPECT_TRUE(runTask(here.service->syncNow()));
        EXPECT_EQ(here.service->currentStatus(), synced);
    }
}

TEST(WebDavSetup, AServerErrorSaysTheServerIsUnavailableNotThatTheAddressIsWrong)
{
    struct Case {
        const char* name;
        std::function<std::optional<FakeHttpResponse>(const FakeHttpRequest&)> instead;
    };
    const std::vector<Case> cases{
        {"the folder in maintenance", [](const FakeHttpRequest&) { return std::optional(FakeHttpResponse::text(503, {})); }},
        {"the claim answered with 500", [](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
             // Only the partition's own collection: the scratch check passes.
             if (request.method == "MKCOL" && !request.path().contains(".pellmoor-check-"))
                 return FakeHttpResponse::text(500, {});
             return std::nullopt;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingAbsentFiles server;
        server.instead = c.instead;
        DavComputer here;
        const auto refused = runTask(here.container->connect(here.form(server.folder()), here.partition(), QUuid::createUuid()));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), SyncSetupProblem::unavailable);
        EXPECT_TRUE(SyncSetupProblems::passesLater(refused.error()));
        EXPECT_FALSE(here.preferences->stored);
    }
    // The counterpart to the cases above: a problem that waiting does not cure must not be
    // reported as one that passes later.
    EXPECT_FALSE(SyncSetupProblems::passesLater(SyncSetupProblem::server));
}

TEST_P(WebDavFolder, AFetchFromAStoppedServerNoLongerClaimsTheLastSyncWentWell)
{
    DavComputer here;
    ASSERT_TRUE(here.setUp(here.form(folder)));
    here.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    here.sync();
    ASSERT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));

    // Nothing is edited after this point, so the change of status comes from the failed fetch and
    // not from a send. The fixture's clock does not move, and the status after the return has to
    // be equal to this text.
    const QString synced = here.service->currentStatus();
    server.stop();
    EXPECT_FALSE(runTask(here.service->syncNow()));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusUnreachable);

    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    EXPECT_TRUE(runTask(here.service->syncNow()));
    EXPECT_EQ(here.service->currentStatus(), synced);
}

namespace {

// The account as earlier versions named it: the folder's address as typed.
class EarlierIdentity final : public PrepSyncContainer {
public:
    // Stands before the real container and passes everything on to it except the account's name.
    // The service digests that name into the policy's namespace, so a workspace set up through
    // this class carries the namespace of the typed address while its files lie in the real
    // folder.
    EarlierIdentity(std::shared_ptr<WebDavSyncContainer> folder, QString spelled)
        : m_folder(std::move(folder)), m_spelled(std::move(spelled))
    {
    }
    QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> accountStatus() override { return m_folder->accountStatus(); }
    QCoro::Task<Result<QString, SyncEngineError>> accountID(QString) override { co_return m_spelled; }
    QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> zoneEpoch(QString zone) override
    {
        return m_folder->zoneEpoch(std::move(zone));
    }
    std::shared_ptr<PrepSyncEngine> makeEngine(std::optional<QByteArray> state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate) override
    {
        return m_folder->makeEngine(std::move(state), std::move(delegate));
    }

private:
    std::shared_ptr<WebDavSyncContainer> m_folder;
    QString m_spelled;
};

// A set shows which rules arrived, in no need of an order, but two rules of one name fall together
// in it. Tests that must rule out a second merge compare the number of rules as well.
std::set<QString> ruleNames(const AdaptiveWorkspace& workspace)
{
    std::set<QString> names;
    for (const MeetingRule& rule : workspace.rules)
        names.insert(rule.name);
    return names;
}

} // namespace

TEST_P(WebDavFolder, AComputerSetUpUnderTheEarlierIdentityIsUpgradedAndBothComputersReceiveEverything)
{
    // Set up and synced as an earlier version did, then one more edit waiting.
    DavComputer a;
    const QString spelled = SyncFolder::make(folder.toString(), QStringLiteral("ana")).value().spelledAccountID();
    PrepSyncPolicy policy;
    policy.enabled = true;
    policy.partitionID = a.workspace.id;
    ASSERT_TRUE(runTask(a.container->connect(a.form(folder), a.partition(), policy.epoch)));
    // Replaces the service made in the constructor before it has been started. From here on this
    // computer's account is the typed address.
    a.makeService(std::make_shared<EarlierIdentity>(a.container, spelled));
    const auto earlier = runTask(a.service->start(policy, AdaptiveSyncService::StartMode::setUp));
    ASSERT_TRUE(earlier);
    ASSERT_EQ(earlier->namespace_, PrepContract::digest(spelled.toUtf8()));
    a.keepPolicy(*earlier);
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Sent before"))); });
    a.sync();
    ASSERT_EQ(recordFiles(a.partition()).size(), 1u);
    // Queued under the earlier namespace, because the envelopes take it from the policy kept in
    // the workspace. The upgrade has to carry such a row over; looked up under the new namespace
    // alone, it would not be sent.
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Waiting"))); });
    runTask(a.service->stop());

    // The upgrade: started again, the account named anew, and the policy it gives kept.
    a.makeContainer();
    a.makeService();
    const auto upgraded = runTask(a.service->start(*a.workspace.syncPolicy, AdaptiveSyncService::StartMode::resume));
    ASSERT_TRUE(upgraded) << a.service->currentStatus().toStdString();
    EXPECT_NE(upgraded->namespace_, earlier->namespace_);
    // Has to come before the next edits. The envelopes take their namespace from the stored
    // policy, and with the earlier one still there the new rules would be queued for an account
    // that is no longer in use.
    a.keepPolicy(*upgraded);

    DavComputer b{QStringLiteral("work:acct-2")};
    ASSERT_TRUE(b.setUp(b.form(folder), a.workspace.id));
    // Edits are made on a settled computer: the fixture's edit writes over what a merge wrote meanwhile.
    runTask(a.container->settle());
    runTask(b.container->settle());
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("From A"))); });
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("From B"))); });
    for (int round = 0; round < 2; ++round) {
        a.sync();
        b.sync();
    }
    const std::set<QString> everything{QStringLiteral("Sent before"), QStringLiteral("Waiting"), QStringLiteral("From A"),
        QStringLiteral("From B")};
    EXPECT_EQ(ruleNames(a.stored()), everything);
    EXPECT_EQ(ruleNames(b.stored()), everything);

    // The set compared above would hide a rule merged twice, so the number is checked too. The
    // file sent before the upgrade bears the earlier namespace, and a must still know it as its
    // own.
    EXPECT_EQ(a.stored().rules.size(), 4u) << "its own earlier records are not merged in again";
    EXPECT_TRUE(a.outbox().empty());
    for (const DavComputer* computer : {&a, &b}) {
        EXPECT_EQ(std::ranges::count(computer->statuses, AdaptiveSyncService::statusAccountChangedReview), 0);
        EXPECT_EQ(std::ranges::count(computer->statuses, AdaptiveSyncService::statusValidationFailure), 0);
    }
}

TEST_P(TwoDavComputers, AWorkspaceCopiedToAnotherFolderIsSetUpThereAndWhatTheCopyLacksIsSentAgain)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Copied"))); });
    settle();
    // The user copies the workspace's folder elsewhere; one more rule reaches only the old place.
    const QUrl moved = folder.resolved(QUrl(QStringLiteral("moved/")));
    const QString copy = server.pathOf(moved) + QLatin1Char('/') + zone;
    DavClient client(SyncFolder::make(folder.toString(), QStringLiteral("ana")).value(), QStringLiteral("app-password-1"),
        std::chrono::seconds(10));
    // MKCOL makes one level at a time and needs the parent to exist, so the folder comes before
    // the zone inside it.
    ASSERT_EQ(runTask(client.mkcol(moved)).value().status, 201);
    ASSERT_EQ(runTask(client.mkcol(moved.resolved(QUrl(zone + QLatin1Char('/'))))).value().status, 201);
    // The copy takes every file of the zone, zone.json among them. That makes the new place the
    // same workspace to set-up, whereas a zone made afresh in another folder is refused as another
    // account.
    for (const QString& name : QDir(zonePath(zone)).entryList(QDir::Files)) {
        QFile file(zonePath(zone) + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto put = runTask(client.put(moved.resolved(QUrl(zone + QLatin1Char('/') + name)), file.readAll(), true));
        ASSERT_TRUE(put && (put->status == 201 || put->status == 204));
    }
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Only in the old folder"))); });
    settle();
    // Both rules have to be on b before the move. Otherwise it would stay open whether the second
    // one came from the old folder or was first sent into the new one.
    ASSERT_EQ(b.stored().rules.size(), 2u);

    // Both set up again on the new address.
    for (DavComputer* computer : {&a, &b}) {
        const PrepSyncPolicy policy = *computer->workspace.syncPolicy;
        const auto connected = runTask(computer->container->connect(computer->form(moved), zone, policy.epoch));
        ASSERT_TRUE(connected) << int(connected.error());
        ASSERT_TRUE(runTask(computer->service->start(policy, AdaptiveSyncService::StartMode::setUp)))
            << computer->service->currentStatus().toStdString();
        runTask(computer->container->settle());
    }
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("After the move"))); });
    settle();
    EXPECT_EQ(QDir(copy).entryList({QStringLiteral("*.prep")}, QDir::Files).size(), 4u)
        << "the rule the copy lacked went out again, and b's new one";
    EXPECT_EQ(a.stored().rules.size(), 3u);
    EXPECT_EQ(b.stored().rules.size(), 3u) << "a rule sent again is not merged twice";
    for (const DavComputer* computer : {&a, &b}) {
        EXPECT_EQ(std::ranges::count(computer->statuses, AdaptiveSyncService::statusDeletionObserved), 0);
        EXPECT_TRUE(computer->service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
            << computer->service->currentStatus().toStdString();
    }
}

TEST_P(TwoDavComputers, AWorkspaceFolderRemovedOnTheServerPausesUntilSetUpAgainMakesItAndTheOtherComputerJoinsItByItself)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    settle();
    ASSERT_TRUE(QDir(zonePath(zone)).removeRecursively());
    a.sync();
    ASSERT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusZoneMissing);

    // Set-up again makes it with the settings it had: the passphrase must give the key kept here.
    const PrepSyncPolicy policy = *a.workspace.syncPolicy;
    // A new partition needs the passphrase twice, to catch a slip nobody could notice later. Here
    // the key is still in this computer's keyring, so one entry can be checked against it, and the
    // empty repeat must be accepted.
    SyncSetupForm once = a.form(folder);
    once.repeatedPassphrase.clear();
    // No manifest is left on the server to check the passphrase against, so the refusal has to
    // rest on the kept key. It is tried first, while the folder is still missing: had it been
    // accepted, the folder would be made with a key that the other computer does not have.
    const auto wrong = runTask(a.container->connect(a.form(folder, QStringLiteral("app-password-1"),
        QStringLiteral("another long passphrase")), zone, policy.epoch));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), SyncSetupProblem::passphraseMismatch);
    ASSERT_TRUE(runTask(a.container->connect(once, zone, policy.epoch)));
    const auto started = runTask(a.service->start(policy, AdaptiveSyncService::StartMode::setUp));
    ASSERT_TRUE(started) << a.service->currentStatus().toStdString() << " case " << started.error().index();
    runTask(a.container->settle());
    a.sync();
    EXPECT_EQ(recordFiles(zone).size(), 1u) << "what the folder held is sent again";
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
        << a.service->currentStatus().toStdString();
    EXPECT_EQ(std::ranges::count(a.statuses, AdaptiveSyncService::statusDeletionObserved), 0);
    // The other computer knows none of the remade folder's files, and its key
    // opens the folder's settings: it takes the folder on by itself.
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Sent before"))); });
    b.sync();
    b.sync();
    EXPECT_EQ(b.stored().rules.size(), 2u);
    // The history is searched and not the present status, so a warning shown for a moment on the
    // way counts as well. Computer b was not set up again, and its user should have seen nothing
    // of the change.
    for (const QString& status : {AdaptiveSyncService::statusAccountChangedReview, AdaptiveSyncService::statusFolderMadeAgain,
             AdaptiveSyncService::statusDeletionObserved})
        EXPECT_EQ(std::ranges::count(b.statuses, status), 0) << status.toStdString();
    EXPECT_TRUE(b.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
        << b.service->currentStatus().toStdString();
    EXPECT_TRUE(b.outbox().empty());
    a.sync();
    EXPECT_EQ(a.stored().rules.size(), 2u);
}

TEST_P(TwoDavComputers, AFolderMadeAgainUnderAnotherKeyIsLeftToASetUpOnTheOtherComputer)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("B's rule"))); });
    settle();
    const std::optional<QByteArray> known = b.engineState();
    ASSERT_TRUE(QDir(zonePath(zone)).removeRecursively());
    // Made again, with the partition's epoch, by a computer that keeps no key of it and typed another passphrase.
    DavComputer elsewhere{QStringLiteral("work:acct-4")};
    // Only connect is called and no service is started, so this computer makes the zone but sends
    // no records into it. Any record file found later would have come from b. The epoch is the one
    // b holds, which leaves the key as the difference.
    ASSERT_TRUE(runTask(elsewhere.container->connect(
        elsewhere.form(folder, QStringLiteral("app-password-1"), QStringLiteral("another long passphrase")), zone,
        b.workspace.syncPolicy->epoch)));
    b.sync();
    EXPECT_EQ(b.service->currentStatus().toStdString(), AdaptiveSyncService::statusFolderMadeAgain.toStdString());
    EXPECT_TRUE(recordFiles(zone).isEmpty()) << "nothing is sent into a folder this computer's key does not open";
    EXPECT_EQ(b.engineState(), known) << "what it knew of the folder is kept";
}

// Apache answers the first requests after the folder is made again in
// another order than the others: repeated, so the order of the listing, the
// claim and the first send varies.
TEST_P(TwoDavComputers, SetUpAgainAfterTheFolderWasRemovedLosesNoRecordOfEitherComputer)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("A's rule"))); });
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("B's rule"))); });
    settle();
    ASSERT_EQ(a.stored().rules.size(), 2u);
    const PrepSyncPolicy policy = *a.workspace.syncPolicy;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(QDir(zonePath(zone)).removeRecursively());
        for (DavComputer* computer : {&a, &b}) {
            // As the program sets up: the old service stopped, a new one started (every other run: the same one restarted).
            if (run % 2 == 0) {
                runTask(computer->service->stop());
                computer->service.reset();
                computer->makeService();
            }
            ASSERT_TRUE(runTask(computer->container->connect(computer->form(folder), zone, policy.epoch)));
            ASSERT_TRUE(runTask(computer->service->start(*computer->workspace.syncPolicy, AdaptiveSyncService::StartMode::setUp)));
            runTask(computer->container->settle());
        }
        settle();
        // This computer starts with an empty store, so what it holds after its syncs came from the
        // remade folder. The rules on a and b prove nothing here, since both still have them from
        // before the removal.
        DavComputer c{QStringLiteral("work:acct-3")};
        ASSERT_TRUE(c.setUp(c.form(folder), a.workspace.id));
        c.sync();
        c.sync();
        EXPECT_EQ(c.stored().rules.size(), 2u) << "each computer's own rule is in the remade folder";
        for (const DavComputer* computer : {&a, &b})
            EXPECT_EQ(std::ranges::count(computer->statuses, AdaptiveSyncService::statusDeletionObserved), 0);
    }
}

// Set-up remakes the folder before it replaces the running service, whose
// engine may still retry in between: it sends the edit made while the folder
// was missing and lists the remade folder. Placed there on purpose, once with
// the same service restarted and once with a new one.
TEST_P(TwoDavComputers, AnEngineSendingIntoTheRemadeFolderBeforeSetUpReplacesItLosesNoRecord)
{
    a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("A's rule"))); });
    b.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("B's rule"))); });
    settle();
    std::set<QString> everything{QStringLiteral("A's rule"), QStringLiteral("B's rule")};
    for (const bool sameService : {true, false}) {
        SCOPED_TRACE(sameService ? "the same service restarted" : "a new service");
        ASSERT_TRUE(QDir(zonePath(zone)).removeRecursively());
        // A name of its own for each pass, so that a rule lost in the second pass cannot be
        // covered by one of the same name from the first.
        const QString waiting = sameService ? QStringLiteral("Waiting 1") : QStringLiteral("Waiting 2");
        a.edit([&](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(waiting)); });
        everything.insert(waiting);
        a.sync();
        // Makes sure that the edit really waits and that the old engine has noticed the missing
        // folder. Otherwise the sync after the connect would not be the retry this test is about.
        ASSERT_EQ(a.service->currentStatus(), AdaptiveSyncService::statusZoneMissing);

        // The set-up's check makes the folder again; the old engine's retry comes before the start.
        ASSERT_TRUE(runTask(a.container->connect(a.form(folder), zone, a.workspace.syncPolicy->epoch)));
        a.sync();
        for (DavComputer* computer : {&a, &b}) {
            // Computer a has already joined the remade folder above, before its old engine's
            // retry, so only b connects here. A second connect for a would change the order that
            // the test sets up.
            if (computer == &b) {
                ASSERT_TRUE(runTask(b.container->connect(b.form(folder), zone, b.workspace.syncPolicy->epoch)));
            }
            if (!sameService) {
                // stop stands in for the reset used elsewhere: makeService builds the new service
                // before the old one is destroyed, and a stopped service does not send beside it.
                runTask(computer->service->stop());
                computer->makeService();
            }
            ASSERT_TRUE(runTask(computer->service->start(*computer->workspace.syncPolicy, AdaptiveSyncService::StartMode::setUp)));
            runTask(computer->container->settle());
        }
        settle();
        DavComputer c{QStringLiteral("work:acct-3")};
        ASSERT_TRUE(c.setUp(c.form(folder), a.workspace.id));
        c.sync();
        // The expected set grows with the passes: three names after the first and four after the
        // second. The new computer has to find them all, including rules that were last sent
        // before the folder was removed.
        EXPECT_EQ(ruleNames(c.stored()), everything) << "every rule of both computers is in the remade folder";
        EXPECT_EQ(std::ranges::count(a.statuses, AdaptiveSyncService::statusDeletionObserved), 0);
        EXPECT_TRUE(a.outbox().empty());
    }
}
