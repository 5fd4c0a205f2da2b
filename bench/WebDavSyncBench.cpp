// Syncing through a real Apache mod_dav on loopback against plain HTTP of the
// same files, in the same run.
//
// Sending: 500 queued history envelopes of about 4 KiB each go out through
// the service and the WebDAV engine (sealed, one create-only PUT each, the
// outbox emptied), against 500 sequential plain PUTs of the very files the
// engine wrote. Goal: within 1.5x.
//
// Fetching: a second computer on the same partition fetches and merges all
// 500 (one listing, a GET each, every record merged into its store), against
// 500 sequential plain GETs of those files. Goal: within 2x. The time until
// the first record merges is reported too: it is the engine's fetch alone.
//
// The engine sends and reads one request at a time, so the plain side does
// too. Both are wall time: the store works on a thread of its own and the
// server in other processes.
//
// goal: BM_WebDavSend within 1.5x of BM_WebDavSend[plain_put_ms]
// goal: BM_WebDavFetch within 2x of BM_WebDavFetch[plain_get_ms]

#include "AdaptiveStorage/AdaptiveSyncService.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AdaptiveStorage/SyncSecrets.h"
#include "AdaptiveStorage/WebDavSyncContainer.h"

#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/PromptPlaceholders.h"
#include "Platform/MemoryKeychainReader.h"
#include "Support/JsonUuid.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/LoopbackDavServer.h"
#include "OffscreenApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

constexpr int davEnvelopes = 500;
constexpr qsizetype davPayloadBytes = 4096;
const Instant davBenchNow = Instant::fromUnixSeconds(1765000000);
const QString davLogin = QStringLiteral("ana");
const QString davAppPassword = QStringLiteral("app-password-1");
const QString davBenchPassphrase = QStringLiteral("correct horse battery staple");

using DavClock = std::chrono::steady_clock;

double millisecondsBetween(DavClock::time_point from, DavClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double medianOf(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// One Apache for the whole run; each round syncs a partition of its own.
testing::LoopbackDavServer& davServer()
{
    static testing::LoopbackDavServer server;
    static const bool started = [] {
        QString why;
        if (server.start(&why))
            return true;
        std::fprintf(stderr, "Apache did not start: %s\n", qPrintable(why));
        return false;
    }();
    if (!started)
        std::abort();
    return server;
}

class BenchAccountPreferences final : public SyncAccountPreferences {
public:
    std::optional<Account> read() const override { return m_stored; }
    bool write(const Account& account) override
    {
        m_stored = account;
        return true;
    }

private:
    std::optional<Account> m_stored;
};

// One computer syncing through the folder, as the program composes it, with
// the schedule the WebDAV tests use so that nothing waits on a timer.
struct DavBenchComputer {
    QTemporaryDir root;
    std::unique_ptr<PrepHistoryStore> store = std::make_unique<PrepHistoryStore>(
        root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite"), std::make_shared<EphemeralAdaptiveKeys>());
    std::shared_ptr<WebDavSyncContainer> container = std::make_shared<WebDavSyncContainer>(WebDavSyncContainer::Services{
        .secrets = std::make_shared<SyncSecrets>(std::make_shared<MemoryKeychainReader>()),
        .preferences = std::make_shared<BenchAccountPreferences>(),
        .schedule = {.sendDelay = std::chrono::milliseconds(5), .fetchInterval = std::chrono::hours(1),
            .firstBackoff = std::chrono::milliseconds(40), .maximumBackoff = std::chrono::milliseconds(160),
            .requestTimeout = std::chrono::seconds(30)}});
    AdaptiveWorkspace workspace;
    Instant now = davBenchNow;
    std::unique_ptr<AdaptiveSyncService> service;
    // When the outbox was last emptied by a send, and when a fetched record first merged.
    std::optional<DavClock::time_point> lastSynced;
    std::optional<DavClock::time_point> firstMerged;
    bool failed = false;

    explicit DavBenchComputer(const QString& binding)
    {
        workspace = runTask(store->workspace(binding)).value();
        service = std::make_unique<AdaptiveSyncService>(store.get(), workspace.id, container, [this] { return now; });
        QObject::connect(service.get(), &AdaptiveSyncService::statusChanged, [this](const QString& status) {
            if (status.startsWith(AdaptiveSyncService::statusLastSyncedPrefix))
                lastSynced = DavClock::now();
            else if (status == AdaptiveSyncService::statusRecordsFailed)
                failed = true;
        });
        QObject::connect(service.get(), &AdaptiveSyncService::workspaceMerged, [this] {
            if (!firstMerged)
                firstMerged = DavClock::now();
        });
    }

    // Joins the folder on `partition` (its own workspace's unless named) and starts, as setup does.
    bool setUp(const QUrl& folder, std::optional<QUuid> partition = std::nullopt)
    {
        PrepSyncPolicy policy;
        policy.enabled = true;
        policy.partitionID = partition.value_or(workspace.id);
        const SyncSetupForm form{folder.toString(), davLogin, davAppPassword, davBenchPassphrase, davBenchPassphrase};
        if (!runTask(container->connect(form, uuidText(*policy.partitionID), policy.epoch)))
            return false;
        auto started = runTask(service->start(policy, AdaptiveSyncService::StartMode::setUp));
        if (!started)
            return false;
        workspace = runTask(store->workspace(workspace.id)).value();
        workspace.syncPolicy = *started;
        workspace.syncEnabled = true;
        return bool(runTask(store->save(workspace, std::nullopt)));
    }

    QString zone() const { return uuidText(workspace.syncPolicy->partitionID.value_or(workspace.id)); }
    std::size_t outboxSize()
    {
        return runTask(store->outbox(service->policy()->namespace_, workspace.id)).value().size();
    }

    // As the WebDAV tests' computers do: queues what waits, sends it, fetches, and lets the engine finish.
    void sync()
    {
        const bool enqueued = bool(runTask(service->enqueuePendingChanges()));
        runTask(container->settle());
        const bool synced = bool(runTask(service->syncNow()));
        runTask(container->settle());
        failed = failed || !enqueued || !synced;
    }

    // 500 outcome notes whose payloads are about 4 KiB each, queued at once.
    bool queueNotes()
    {
        const PrepSyncPolicy policy = *service->policy();
        const QUuid partition = policy.partitionID.value_or(workspace.id);
        LocalHistoryItem note{.workspaceID = partition,
            .calendarBinding = workspace.calendarBinding,
            .kind = HistoryKind::outcome,
            .provenance = QStringLiteral("user_authored"),
            .createdAt = now,
            .evidenceDate = now,
            .expiresAt = now + 30 * 86400};
        std::vector<SyncEnvelope> envelopes;
        for (int i = 0; i < davEnvelopes; ++i) {
            note.id = QUuid::createUuid();
            note.revisionID = QUuid::createUuid();
            note.text.clear();
            const auto bare = PromptCompiler::canonical(note).value().size();
            note.text = QString(davPayloadBytes - qsizetype(bare), QLatin1Char('n'));
            envelopes.push_back(SyncEnvelope{.workspaceID = partition,
                .recordID = note.id,
                .revisionID = note.revisionID,
                .accountNamespace = policy.namespace_,
                .epoch = policy.epoch,
                .kind = QStringLiteral("outcome"),
                .operation = QStringLiteral("upsert"),
                .payload = QByteArray::fromStdString(PromptCompiler::canonical(note).value()),
                .createdAt = now});
        }
        return bool(runTask(store->save(runTask(store->workspace(workspace.id)).value(), std::nullopt, {}, envelopes)));
    }
};

// Plain HTTP to the same server: Basic authentication, one request at a time.
class PlainDav {
public:
    PlainDav() { m_authorization = "Basic " + (davLogin + u':' + davAppPassword).toUtf8().toBase64(); }

    struct Answer {
        int status = 0;
        QByteArray body;
    };

    Answer send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
        std::vector<std::pair<QByteArray, QByteArray>> headers = {})
    {
        QNetworkRequest wire(url);
        wire.setRawHeader("Authorization", m_authorization);
        for (const auto& [name, value] : headers)
            wire.setRawHeader(name, value);
        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
            m_session.sendCustomRequest(wire, method, body), [](QNetworkReply* done) { done->deleteLater(); });
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

private:
    QNetworkAccessManager m_session;
    QByteArray m_authorization;
};

QUrl zoneUrl(const QString& zone) { return davServer().folder().resolved(QUrl(zone + QLatin1Char('/'))); }

// The record files of a zone as the server stores them, by name.
std::vector<std::pair<QString, QByteArray>> recordFilesOf(const QString& zone)
{
    std::vector<std::pair<QString, QByteArray>> files;
    const QDir folder(davServer().pathOf(zoneUrl(zone)));
    for (const QString& name : folder.entryList({QStringLiteral("*.prep")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.emplace_back(name, file.readAll());
    }
    return files;
}

double averageBytes(const std::vector<std::pair<QString, QByteArray>>& files)
{
    qsizetype total = 0;
    for (const auto& [name, bytes] : files)
        total += bytes.size();
    return files.empty() ? 0 : double(total) / double(files.size());
}

void BM_WebDavSend(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    const QUrl folder = davServer().folder();
    std::vector<double> engine, outboxEmpty, plain, fileBytes;
    for (auto _ : state) {
        DavBenchComputer a(QStringLiteral("work:acct-1"));
        if (!a.setUp(folder)) {
            state.SkipWithError("setup failed");
            return;
        }
        // The zone is made first: a send of it would take the queued notes along.
        runTask(a.container->settle());
        if (!a.queueNotes()) {
            state.SkipWithError("queueing failed");
            return;
        }
        // A new time, so that this send's status differs from any before.
        a.now = davBenchNow + 3600;
        a.lastSynced.reset();

        const auto started = DavClock::now();
        a.sync();
        for (int again = 0; again < 3 && a.outboxSize() != 0; ++again)
            a.sync();
        const auto finished = DavClock::now();
        if (a.outboxSize() != 0 || a.failed || !a.lastSynced) {
            state.SkipWithError("the engine did not send everything");
            return;
        }

        // The same bodies, each written once as the engine writes them.
        const auto files = recordFilesOf(a.zone());
        if (files.size() != std::size_t(davEnvelopes)) {
            state.SkipWithError("the zone does not hold every record");
            return;
        }
        PlainDav dav;
        const QUrl target = folder.resolved(QUrl(QStringLiteral("plain-%1/").arg(uuidText(QUuid::createUuid()))));
        if (dav.send("MKCOL", target).status != 201) {
            state.SkipWithError("MKCOL failed");
            return;
        }
        const auto plainStarted = DavClock::now();
        for (const auto& [name, bytes] : files) {
            const auto answer = dav.send("PUT", target.resolved(QUrl(name)), bytes,
                {{"Content-Type", "application/octet-stream"}, {"If-None-Match", "*"}});
            if (answer.status != 201) {
                state.SkipWithError("a plain PUT failed");
                return;
            }
        }
        const auto plainFinished = DavClock::now();

        engine.push_back(millisecondsBetween(started, finished));
        outboxEmpty.push_back(millisecondsBetween(started, *a.lastSynced));
        plain.push_back(millisecondsBetween(plainStarted, plainFinished));
        fileBytes.push_back(averageBytes(files));
        state.SetIterationTime(engine.back() / 1000);
    }
    const double engineMs = medianOf(engine), plainMs = medianOf(plain), emptyMs = medianOf(outboxEmpty);
    state.counters["plain_put_ms"] = plainMs;
    state.counters["outbox_empty_ms"] = emptyMs;
    state.counters["ratio"] = engineMs / plainMs;
    state.counters["file_bytes"] = medianOf(fileBytes);
    std::printf("webdav send %dx4KiB: engine %.0f ms (outbox empty after %.0f ms), plain PUT %.0f ms, ratio %.2f "
                "(outbox empty: %.2f); sealed files %.0f bytes; medians of %zu rounds\n",
        davEnvelopes, engineMs, emptyMs, plainMs, engineMs / plainMs, emptyMs / plainMs, medianOf(fileBytes),
        engine.size());
    std::fflush(stdout);
}

void BM_WebDavFetch(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    const QUrl folder = davServer().folder();
    std::vector<double> engine, fetchPart, plain;
    for (auto _ : state) {
        DavBenchComputer a(QStringLiteral("work:acct-1"));
        DavBenchComputer b(QStringLiteral("work:acct-2"));
        if (!a.setUp(folder)) {
            state.SkipWithError("setup failed");
            return;
        }
        runTask(a.container->settle());
        if (!b.setUp(folder, a.workspace.id)) {
            state.SkipWithError("the second computer could not join");
            return;
        }
        for (int round = 0; round < 2; ++round) {
            a.sync();
            b.sync();
        }
        if (!a.queueNotes()) {
            state.SkipWithError("queueing failed");
            return;
        }
        a.sync();
        if (a.outboxSize() != 0 || a.failed || b.failed) {
            state.SkipWithError("the engine did not send everything");
            return;
        }

        b.firstMerged.reset();
        const auto started = DavClock::now();
        b.sync();
        const auto finished = DavClock::now();
        const auto merged = runTask(b.store->records(b.workspace.id, b.now)).value().size();
        if (merged != std::size_t(davEnvelopes) || !b.firstMerged || b.failed) {
            state.SkipWithError("the second computer did not merge every record");
            return;
        }

        const auto files = recordFilesOf(a.zone());
        PlainDav dav;
        const QUrl zone = zoneUrl(a.zone());
        const auto plainStarted = DavClock::now();
        for (const auto& [name, bytes] : files) {
            const auto answer = dav.send("GET", zone.resolved(QUrl(name)));
            if (answer.status != 200 || answer.body.size() != bytes.size()) {
                state.SkipWithError("a plain GET failed");
                return;
            }
        }
        const auto plainFinished = DavClock::now();

        engine.push_back(millisecondsBetween(started, finished));
        fetchPart.push_back(millisecondsBetween(started, *b.firstMerged));
        plain.push_back(millisecondsBetween(plainStarted, plainFinished));
        state.SetIterationTime(engine.back() / 1000);
    }
    const double engineMs = medianOf(engine), plainMs = medianOf(plain), fetchMs = medianOf(fetchPart);
    state.counters["plain_get_ms"] = plainMs;
    state.counters["fetch_part_ms"] = fetchMs;
    state.counters["ratio"] = engineMs / plainMs;
    std::printf("webdav fetch %dx4KiB: engine %.0f ms (fetch part %.0f ms, merge %.0f ms), plain GET %.0f ms, ratio %.2f "
                "(fetch part: %.2f); medians of %zu rounds\n",
        davEnvelopes, engineMs, fetchMs, engineMs - fetchMs, plainMs, engineMs / plainMs, fetchMs / plainMs,
        engine.size());
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_WebDavSend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_WebDavFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
