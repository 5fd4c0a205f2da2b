#include "AdaptiveStorage/WebDavSyncEngine.h"

#include "AdaptiveStorage/DavClient.h"
#include "AdaptiveStorage/SyncZoneClaim.h"

#include "AdaptivePrep/DavMultistatus.h"
#include "AdaptivePrep/SyncEtagState.h"
#include "AdaptivePrep/SyncRecordFile.h"
#include "AdaptivePrep/SyncZoneManifest.h"
#include "Platform/SerialTurns.h"
#include "Support/ThreadAffinity.h"

#include <QCryptographicHash>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <functional>

namespace tarnwick {

namespace {

using EngineOutcome = Result<void, SyncEngineError>;

// A listing of the 1,005 records a large workspace holds is under 1 MiB;
// past this no real folder goes. Refused while it is read, never buffered
// whole: a server's 16 MiB of nesting raised the sync service's peak by
// hundreds of MB before it was refused.
constexpr qsizetype maximumListingBytes = 4 * 1024 * 1024;
// What one fetch reads before handing it over.
constexpr std::size_t maximumBatchRecords = 1000;
constexpr qsizetype maximumBatchBytes = 32 * 1024 * 1024;
// A depth-0 answer about one collection.
constexpr qsizetype maximumZoneAnswerBytes = 64 * 1024;

bool refusesAccount(int status) { return status == 401 || status == 403; }
// RFC 9110 lets a PUT that replaced a file answer 200; any 2xx stored it.
bool stored(int status) { return status >= 200 && status < 300; }
// Maintenance (Nextcloud answers 503) or overload: not a fault of the folder.
bool notServingNow(int status) { return status >= 500 || status == 429; }

// ETags compared weakly: Apache marks a file written within the last second
// weak and the same file strong a moment later.
QStringView opaqueTag(QStringView etag) { return isWeakEtag(etag) ? etag.mid(2) : etag; }

} // namespace

// Not anonymous: coroutine frames hold it, and a frame's field must have
// linkage as the frame has.
inline namespace WebDavSyncEngineParts {

struct Listed {
    QString name;
    DavEntry entry;
};

} // namespace WebDavSyncEngineParts

namespace {

bool tagged(const DavEntry& entry) { return entry.etag && !entry.etag->isEmpty(); }

// What tells one listed version of a file from another: its ETag, or where
// the listing gives none (nginx's) its length and modification time.
QString listingTag(const DavEntry& entry)
{
    if (tagged(entry))
        return *entry.etag;
    if (!entry.length && !entry.modified)
        return {};
    return QStringLiteral("~%1@%2").arg(entry.length ? QString::number(*entry.length) : QString(),
        entry.modified ? entry.modified->toString(Qt::ISODate) : QString());
}

} // namespace

struct WebDavSyncEngine::Core : std::enable_shared_from_this<WebDavSyncEngine::Core> {
    enum class ZoneOutcome { ready, failed };

    ThreadAffinity thread;
    std::shared_ptr<WebDavAccount> account;
    WebDavSyncSchedule schedule;
    std::weak_ptr<PrepSyncEngineDelegate> delegate;
    DavClient client;
    SyncEtagState state;
    // Listed files that were gone when read, by the ETag they were listed
    // with: not asked for again until listed with another.
    std::map<QString, QString> absent;
    // Listed records that did not open, by the tag they were listed with:
    // read again once listed with another (the sender wrote them again).
    std::map<QString, QString> unreadable;
    bool toldUnreadable = false;
    // What this engine wrote under a name, whether or not the answer came:
    // the record's plaintext digest, the sealed length, and the ETag its PUT
    // was answered with. A listing showing the same is this computer's own
    // write; one showing another length is a write the server cut short.
    struct Written {
        QByteArray digest;
        qsizetype length = 0;
        std::optional<QString> etag;
    };
    std::map<QString, Written> written;
    std::optional<QString> zone;
    std::optional<QUuid> epoch; // kept to make the zone again after a reset
    bool zoneSavePending = false;
    bool zoneMissing = false; // reported missing, not yet seen again
    bool failing = false;     // the last operation failed, and that was told
    bool rebasing = false;    // the next listing is taken as the folder is
    // Names the state holds from this engine's own sends since a listing
    // last showed what it knew: no sign that the folder is the one it knew,
    // since a folder made again takes them as well as the folder it replaced.
    std::set<QString> unconfirmed;
    std::vector<QString> pendingRecords; // in the order first asked
    // The last listing read, as it came and as parsed: a round that lists
    // an unchanged folder again (a send's fetch, then one asked for) parses
    // it once.
    struct ParsedListing {
        QUrl collection;
        QByteArray body;
        std::vector<DavEntry> entries;
    };
    std::optional<ParsedListing> lastListing;
    quint64 generation = 0;
    bool closed = false;
    int operations = 0;
    std::chrono::milliseconds backoff{0};
    QTimer sendTimer;
    QTimer fetchTimer;
    QTimer retryTimer;
    SerialTurns turns; // last: waiters resume after the rest is gone

    Core(std::shared_ptr<WebDavAccount> account, const WebDavSyncSchedule& schedule, SyncEtagState state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate)
        : account(std::move(account)), schedule(schedule), delegate(std::move(delegate)),
          client(this->account->folder, this->account->appPassword, schedule.requestTimeout), state(std::move(state))
    {
        sendTimer.setSingleShot(true);
        retryTimer.setSingleShot(true);
    }

    void startTimers()
    {
        const std::weak_ptr<Core> weak = weak_from_this();
        const auto automatic = [weak] {
            if (const auto core = weak.lock())
                core->runAutomatically();
        };
        QObject::connect(&sendTimer, &QTimer::timeout, automatic);
        QObject::connect(&retryTimer, &QTimer::timeout, automatic);
        QObject::connect(&fetchTimer, &QTimer::timeout, automatic);
        fetchTimer.start(schedule.fetchInterval);
        // A fetch at once: what changed while this computer was away.
        QTimer::singleShot(0, &fetchTimer, automatic);
    }

    bool hasPendingWork() const { return zoneSavePending || !pendingRecords.empty(); }

    std::optional<SyncEngineError> stale(quint64 asked) const
    {
        if (closed || generation != asked || delegate.expired())
            return SyncEngineError::cancelled;
        return std::nullopt;
    }

    void close()
    {
        closed = true;
        ++generation;
        sendTimer.stop();
        fetchTimer.stop();
        retryTimer.stop();
        client.cancel();
    }

    void workAdded()
    {
        if (!closed && !sendTimer.isActive())
            sendTimer.start(schedule.sendDelay);
    }

    void runAutomatically()
    {
        if (closed)
            return;
        sendTimer.stop();
        retryTimer.stop();
        auto detached = automatically(shared_from_this());
    }

    // Its failures leave the work pending and try again later; nobody awaits it.
    static QCoro::Task<> automatically(std::shared_ptr<Core> core)
    {
        const quint64 asked = core->generation;
        ++core->operations;
        EngineOutcome outcome = Success{};
        if (core->hasPendingWork()) {
            auto sending = run(core, &Core::send, asked);
            outcome = co_await std::move(sending);
        }
        if (outcome) {
            auto fetching = run(core, &Core::fetch, asked);
            outcome = co_await std::move(fetching);
        }
        --core->operations;
        if (core->stale(asked))
            co_return;
        if (outcome) {
            core->backoff = std::chrono::milliseconds(0);
            co_return;
        }
        // A missing zone set the retry already.
        if (!core->retryTimer.isActive())
            core->retryLater();
    }

    void retryLater()
    {
        backoff = backoff.count() == 0 ? schedule.firstBackoff : std::min(backoff * 2, schedule.maximumBackoff);
        retryTimer.start(backoff);
    }

    using Operation = QCoro::Task<EngineOutcome> (*)(std::shared_ptr<Core>, quint64);

    static QCoro::Task<EngineOutcome> run(std::shared_ptr<Core> core, Operation operation, quint64 asked)
    {
        ++core->operations;
        auto turning = core->turns.next();
        SerialTurns::Turn turn = co_await std::move(turning);
        EngineOutcome outcome = Failure{SyncEngineError::cancelled};
        if (!core->stale(asked)) {
            auto running = operation(core, asked);
            outcome = co_await std::move(running);
            // The folder worked when the engine was made: refusing the account
            // now means its password was changed or revoked. Told at once, not
            // retried in the background.
            if (!outcome && outcome.error() == SyncEngineError::signedOut && !core->stale(asked)) {
                auto reporting = report(core, asked, SyncEngineEvents::AccountRefused{});
                co_await std::move(reporting);
            } else if (!core->stale(asked)) {
                auto telling = tellOutcome(core, asked, outcome);
                co_await std::move(telling);
            }
        }
        --core->operations;
        co_return outcome;
    }

    // A failure is told, so no status claims the last sync went well; so is
    // the first success after one. A missing zone has told its own.
    static QCoro::Task<> tellOutcome(std::shared_ptr<Core> core, quint64 asked, EngineOutcome outcome)
    {
        if (!outcome && (outcome.error() == SyncEngineError::cancelled || core->zoneMissing))
            co_return;
        if (outcome && !core->failing)
            co_return;
        core->failing = !outcome;
        auto reporting = report(core, asked,
            SyncEngineEvents::OperationFailed{outcome ? std::nullopt : std::optional(outcome.error())});
        co_await std::move(reporting);
    }

    // The delegate's answer; none: cancelled, or the delegate went, before or during the call.
    static QCoro::Task<std::optional<std::size_t>> report(std::shared_ptr<Core> core, quint64 asked, SyncEngineEvent event)
    {
        auto reporting = reportSyncEvent(core->delegate, [core, asked] { return !core->stale(asked); }, std::move(event));
        co_return co_await std::move(reporting);
    }

    void resetZone()
    {
        state.clear();
        unconfirmed.clear();
        if (epoch)
            zoneSavePending = true;
    }

    // A zone with records merged from it existed: its collection gone is a
    // fault (a redirect answered in its place, a server restored from an old
    // copy, a mount gone), never a reset. Nothing is wiped or made again; the
    // engine backs off and looks again, and the delegate is told each time,
    // after whatever else the operation reported.
    bool zoneWasSeen() const { return !state.empty() && !rebasing; }

    static QCoro::Task<EngineOutcome> zoneMissingFailure(std::shared_ptr<Core> core, quint64 asked)
    {
        core->zoneMissing = true;
        // Looked for again after the back-off, whoever asked this time.
        core->retryLater();
        auto reporting = report(core, asked, SyncEngineEvents::ZoneMissing{true});
        if (!co_await std::move(reporting))
            co_return Failure{SyncEngineError::cancelled};
        co_return Failure{SyncEngineError::server};
    }

    static QCoro::Task<std::optional<SyncEngineError>> zoneFound(std::shared_ptr<Core> core, quint64 asked)
    {
        if (!core->zoneMissing)
            co_return std::nullopt;
        core->zoneMissing = false;
        auto reporting = report(core, asked, SyncEngineEvents::ZoneMissing{false});
        if (!co_await std::move(reporting))
            co_return SyncEngineError::cancelled;
        co_return std::nullopt;
    }

    // The known records missing from `listed` reported as lacking; true once
    // the delegate queued this computer's own again (or none lacked), false
    // when it could not, none when cancelled meanwhile.
    static QCoro::Task<std::optional<bool>> requeueLacking(std::shared_ptr<Core> core, quint64 asked,
        std::set<QString> listed)
    {
        SyncEngineEvents::FolderRebased rebased;
        for (const auto& [file, etag] : core->state)
            if (!listed.contains(file))
                rebased.lacking.push_back(file.chopped(int(qstrlen(".prep"))));
        if (rebased.lacking.isEmpty())
            co_return true;
        auto reporting = report(core, asked, std::move(rebased));
        const auto answer = co_await std::move(reporting);
        if (!answer)
            co_return std::nullopt;
        co_return *answer > 0;
    }

    // A folder taken as new stays so until what it lacks is queued again; the
    // error that ends the fetch otherwise.
    static QCoro::Task<std::optional<SyncEngineError>> requeueBeforeForgetting(std::shared_ptr<Core> core,
        quint64 asked, std::set<QString> listed)
    {
        auto requeueing = requeueLacking(core, asked, std::move(listed));
        const auto requeued = co_await std::move(requeueing);
        if (!requeued)
            co_return SyncEngineError::cancelled;
        if (!*requeued)
            co_return SyncEngineError::server;
        core->rebasing = false;
        co_return std::nullopt;
    }

    // ---- Sending -------------------------------------------------------------------------------

    static QCoro::Task<Result<ZoneOutcome, SyncEngineError>> saveZone(std::shared_ptr<Core> core, QString zone,
        QUuid epoch, std::shared_ptr<const StoredSyncKey> key)
    {
        const auto check = key->key.seal(QByteArrayView(SyncZoneManifest::checkText),
            SyncZoneManifest::checkAdditionalData(zone, epoch));
        if (!check)
            co_return ZoneOutcome::failed;
        auto claiming = claimSyncZone(core->client, core->account->folder, zone,
            SyncZoneManifest{*check, epoch, key->kdf}.encoded());
        auto claim = co_await std::move(claiming);
        if (!claim)
            co_return Failure{WebDavSyncEngine::errorOf(claim.error())};
        if (std::holds_alternative<SyncZoneClaims::Made>(*claim))
            co_return ZoneOutcome::ready;
        if (std::holds_alternative<SyncZoneClaims::Refused>(*claim))
            co_return Failure{SyncEngineError::signedOut};
        const auto* stored = std::get_if<SyncZoneClaims::Theirs>(&*claim);
        if (!stored)
            co_return ZoneOutcome::failed;
        // Settings already there must be this partition's, epoch and key.
        const auto theirs = SyncZoneManifest::decode(stored->manifest);
        if (!theirs || theirs->epoch != epoch)
            co_return ZoneOutcome::failed;
        const auto opened = key->key.open(theirs->check, SyncZoneManifest::checkAdditionalData(zone, theirs->epoch));
        if (!opened || *opened != QByteArrayView(SyncZoneManifest::checkText))
            co_return ZoneOutcome::failed;
        co_return ZoneOutcome::ready;
    }

    // The zone's record files as the server lists them now; none when it
    // could not be listed.
    static QCoro::Task<std::optional<std::map<QString, DavEntry>>> listRecords(std::shared_ptr<Core> core, QString zone)
    {
        const QUrl collection = core->account->folder.zone(zone);
        auto listing = core->client.propfind(collection, 1, maximumListingBytes);
        const auto listed = co_await std::move(listing);
        if (!listed || listed->status != 207)
            co_return std::nullopt;
        const auto parsed = parseMultistatus(listed->body, collection);
        if (!parsed)
            co_return std::nullopt;
        std::map<QString, DavEntry> files;
        for (const DavEntry& entry : *parsed) {
            if (entry.collection)
                continue;
            if (const auto child = childName(collection, entry); child && SyncRecordFile::recordName(*child))
                files.emplace(*child, entry);
        }
        co_return files;
    }

    // Whether a record already in the folder is the one being sent.
    static QCoro::Task<Result<std::optional<QString>, SyncEngineError>> holdsSame(std::shared_ptr<Core> core,
        QString zone, SyncRecord record, std::shared_ptr<const StoredSyncKey> key)
    {
        auto reading = core->client.get(core->account->folder.record(zone, record.name), std::nullopt,
            SyncRecordFile::maximumFileBytes);
        auto read = co_await std::move(reading);
        if (!read)
            co_return Failure{WebDavSyncEngine::errorOf(read.error())};
        if (read->status != 200)
            co_return std::optional<QString>();
        const auto opened = key->key.open(read->body, SyncRecordFile::additionalData(zone, record.name));
        if (!opened || SyncRecordFile::read(record.name, *opened) != record)
            co_return std::optional<QString>();
        co_return std::optional<QString>(read->etag.value_or(QString()));
    }

    static QCoro::Task<EngineOutcome> send(std::shared_ptr<Core> core, quint64 asked)
    {
        if (!core->zone)
            co_return Success{};
        const QString zone = *core->zone;
        auto finding = zoneKey(core->account, zone);
        const std::shared_ptr<const StoredSyncKey> sealing = co_await std::move(finding);
        if (const auto error = core->stale(asked))
            co_return Failure{*error};

        // 1. The partition's collection and settings, each time the engine starts or the zone was reset.
        const bool hadZoneSave = core->zoneSavePending;
        if (core->zoneSavePending) {
            Result<ZoneOutcome, SyncEngineError> zoneOutcome = ZoneOutcome::failed;
            if (sealing && core->epoch) {
                auto saving = saveZone(core, zone, *core->epoch, sealing);
                zoneOutcome = co_await std::move(saving);
            }
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
            if (!zoneOutcome)
                co_return Failure{zoneOutcome.error()};
            if (*zoneOutcome == ZoneOutcome::failed) {
                // The records wait for the delegate to settle the zone.
                core->zoneSavePending = false;
                auto reporting = report(core, asked, SyncEngineEvents::SentZones{QStringList{zone}});
                [[maybe_unused]] const auto answer = co_await std::move(reporting);
                co_return Success{};
            }
            core->zoneSavePending = false;
        }
        if (core->pendingRecords.empty() && !hadZoneSave)
            co_return Success{};

        // 2. The records the delegate has now.
        std::optional<SyncRecordBatch> batch;
        {
            const auto supplier = core->delegate.lock();
            if (!supplier)
                co_return Failure{SyncEngineError::cancelled};
            auto asking = supplier->nextBatch();
            batch = co_await std::move(asking);
        }
        if (const auto error = core->stale(asked))
            co_return Failure{*error};
        if (!batch || batch->saves.empty()) {
            core->pendingRecords.clear();
            co_return Success{};
        }

        // 3. Each one written once; a name already there counts only when it
        // holds the same record. A record tried before whose answer never
        // came may be there already: one listing tells, instead of a PUT each.
        std::optional<std::map<QString, DavEntry>> before;
        if (std::any_of(batch->saves.begin(), batch->saves.end(),
                [&](const SyncRecord& record) { return core->written.contains(SyncRecordFile::fileName(record.name)); })) {
            auto listing = listRecords(core, zone);
            before = co_await std::move(listing);
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
        }
        SyncEngineEvents::SentRecords sent;
        std::optional<SyncEngineError> failure;
        bool zoneGone = false;
        bool checkedZone = false;
        SyncEtagState own;
        // Answered 2xx, kept until a listing shows what the server holds.
        std::vector<QString> answered;
        for (const SyncRecord& record : batch->saves) {
            if (failure || zoneGone || !sealing) {
                sent.failed.push_back(record.name);
                continue;
            }
            const QString fileName = SyncRecordFile::fileName(record.name);
            const auto plaintext = SyncRecordFile::plaintext(record);
            const auto box = plaintext ? sealing->key.seal(*plaintext, SyncRecordFile::additionalData(zone, record.name))
                                       : std::nullopt;
            if (!box) {
                sent.failed.push_back(record.name);
                continue;
            }
            const QByteArray digest = QCryptographicHash::hash(*plaintext, QCryptographicHash::Sha256);
            const auto wrote = core->written.find(fileName);
            const bool wroteThis = wrote != core->written.end() && wrote->second.digest == digest;
            // Written (or cut short) by this computer: settled, or written again over the short copy.
            bool overwrite = false;
            if (before) {
                if (const auto listed = before->find(fileName); listed != before->end()) {
                    const DavEntry& entry = listed->second;
                    const bool sameTag = wroteThis && wrote->second.etag && tagged(entry)
                        && opaqueTag(*wrote->second.etag) == opaqueTag(*entry.etag);
                    const bool sameLength = wroteThis && entry.length && *entry.length == wrote->second.length;
                    if (sameTag || sameLength) {
                        sent.saved.push_back(record.name);
                        own[fileName] = listingTag(entry);
                        core->written.erase(fileName);
                        continue;
                    }
                    overwrite = entry.length && (*entry.length == 0 || wroteThis);
                }
            }
            // Kept as written unless the answer says nothing was.
            const std::optional<Written> previous =
                wrote != core->written.end() ? std::optional(wrote->second) : std::nullopt;
            const auto notWritten = [&] {
                if (previous)
                    core->written[fileName] = *previous;
                else
                    core->written.erase(fileName);
            };
            core->written[fileName] = Written{digest, box->size(), std::nullopt};
            auto writing = core->client.put(core->account->folder.record(zone, record.name), *box, !overwrite);
            auto written = co_await std::move(writing);
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
            if (!written) {
                failure = WebDavSyncEngine::errorOf(written.error());
                sent.failed.push_back(record.name);
                continue;
            }
            if (stored(written->status)) {
                core->written[fileName].etag = written->etag;
                answered.push_back(record.name);
                continue;
            }
            if (refusesAccount(written->status)) {
                notWritten();
                failure = SyncEngineError::signedOut;
                sent.failed.push_back(record.name);
                continue;
            }
            if (written->status == 404 || written->status == 409) {
                notWritten();
                zoneGone = true;
                sent.failed.push_back(record.name);
                continue;
            }
            // Too large for this server: the others may still fit.
            if (written->status == 413) {
                notWritten();
                sent.failure = SyncEngineError::tooLarge;
                sent.failed.push_back(record.name);
                continue;
            }
            // A full server or one in trouble takes none of the rest now:
            // they wait for the back-off.
            if (written->status == 507) {
                failure = SyncEngineError::full;
                sent.failed.push_back(record.name);
                continue;
            }
            // nginx answers a PUT into a missing collection with 500: the
            // collection's own answer tells that from a server in trouble.
            if (written->status >= 500 || written->status == 429) {
                if (!checkedZone && written->status != 429) {
                    checkedZone = true;
                    auto asking = core->client.propfind(core->account->folder.zone(zone), 0, maximumZoneAnswerBytes);
                    const auto collection = co_await std::move(asking);
                    if (const auto error = core->stale(asked))
                        co_return Failure{*error};
                    zoneGone = collection && collection->status == 404;
                }
                if (!zoneGone)
                    failure = SyncEngineError::unavailable;
                sent.failed.push_back(record.name);
                continue;
            }
            notWritten();
            if (written->status != 412) {
                sent.failed.push_back(record.name);
                continue;
            }
            // Written before, its answer lost on the way.
            auto comparing = holdsSame(core, zone, record, sealing);
            auto same = co_await std::move(comparing);
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
            if (!same) {
                failure = same.error();
                sent.failed.push_back(record.name);
            } else if (*same) {
                sent.saved.push_back(record.name);
                own[fileName] = **same;
                core->written.erase(fileName);
            } else {
                sent.failed.push_back(record.name);
            }
        }
        // 4. What was answered 2xx counts once the folder lists it whole: a
        // server out of room may say 201 and keep an empty file.
        if (!answered.empty()) {
            auto listing = listRecords(core, zone);
            const auto after = co_await std::move(listing);
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
            bool cutShort = false;
            for (const QString& name : answered) {
                const QString fileName = SyncRecordFile::fileName(name);
                if (!after) {
                    sent.failed.push_back(name);
                    continue;
                }
                const auto listed = after->find(fileName);
                if (listed == after->end()
                    || (listed->second.length && *listed->second.length != core->written[fileName].length)) {
                    cutShort = true;
                    sent.failed.push_back(name);
                    continue;
                }
                sent.saved.push_back(name);
                own[fileName] = listingTag(listed->second).isEmpty()
                    ? core->written[fileName].etag.value_or(QString()) : listingTag(listed->second);
                core->written.erase(fileName);
            }
            if (!after && !failure)
                failure = SyncEngineError::offline;
            // Written again after the back-off, not at the next change only.
            if (cutShort && !failure)
                core->retryLater();
        }
        if (!sent.failure)
            sent.failure = failure;
        const bool zoneLost = zoneGone && core->zoneWasSeen();
        bool forgotten = zoneGone && !zoneLost;
        // Taken as new and gone as well: what the state knew is queued
        // again before it is forgotten, as a fetch that finds it gone does.
        if (forgotten && core->rebasing && !core->state.empty()) {
            auto requeueing = requeueLacking(core, asked, {});
            const auto requeued = co_await std::move(requeueing);
            if (!requeued)
                co_return Failure{SyncEngineError::cancelled};
            forgotten = *requeued;
        }
        if (forgotten) {
            core->rebasing = false;
            core->resetZone();
        }

        auto reporting = report(core, asked, std::move(sent));
        if (!co_await std::move(reporting))
            co_return Failure{SyncEngineError::cancelled};
        // Its own records are known: a fetch does not bring them back as news.
        if (!own.empty() || forgotten) {
            for (auto& [name, etag] : own) {
                core->state[name] = etag;
                core->unconfirmed.insert(name);
            }
            auto updating = report(core, asked, SyncEngineEvents::StateUpdate{SyncEtagStates::encode(core->state)});
            [[maybe_unused]] const auto answer = co_await std::move(updating);
        }
        if (zoneLost) {
            auto failing = zoneMissingFailure(core, asked);
            co_return co_await std::move(failing);
        }
        if (failure)
            co_return Failure{*failure};
        co_return Success{};
    }

    // ---- Fetching ------------------------------------------------------------------------------

    // Whether the zone's settings are this partition's: its epoch, the key
    // derivation this computer keeps, and a check value that opens with the
    // key kept here, which only a holder of that key could seal.
    static QCoro::Task<Result<bool, SyncEngineError>> settingsOpen(std::shared_ptr<Core> core, QString zone,
        std::shared_ptr<const StoredSyncKey> key)
    {
        if (!core->epoch)
            co_return false;
        auto reading = core->client.get(core->account->folder.manifest(zone), std::nullopt, SyncZoneManifest::maximumBytes);
        auto read = co_await std::move(reading);
        if (!read)
            co_return Failure{WebDavSyncEngine::errorOf(read.error())};
        if (refusesAccount(read->status))
            co_return Failure{SyncEngineError::signedOut};
        if (notServingNow(read->status))
            co_return Failure{SyncEngineError::unavailable};
        if (read->status != 200)
            co_return false;
        const auto manifest = SyncZoneManifest::decode(read->body);
        if (!manifest || manifest->epoch != *core->epoch || !(manifest->kdf == key->kdf))
            co_return false;
        const auto opened = key->key.open(manifest->check, SyncZoneManifest::checkAdditionalData(zone, manifest->epoch));
        co_return opened && *opened == QByteArrayView(SyncZoneManifest::checkText);
    }

    // What one new or changed file holds; none: it changed or went meanwhile.
    static QCoro::Task<Result<std::optional<std::pair<SyncRecord, QString>>, SyncEngineError>> readRecord(
        std::shared_ptr<Core> core, QString zone, Listed listed, std::shared_ptr<const StoredSyncKey> key)
    {
        using Read = std::optional<std::pair<SyncRecord, QString>>;
        const QString etag = listingTag(listed.entry);
        // Without its payload: kept aside as unreadable until listed changed.
        const std::function<Read()> unreadable = [&] { return Read(std::pair(SyncRecord{listed.name, {}, 0, std::nullopt}, etag)); };
        if (listed.entry.length && *listed.entry.length > SyncRecordFile::maximumFileBytes)
            co_return unreadable();
        // A weak ETag never matches: such a file is read plainly.
        std::optional<QString> condition;
        if (tagged(listed.entry) && !isWeakEtag(etag))
            condition = etag;
        auto reading = core->client.get(core->account->folder.record(zone, listed.name), condition,
            SyncRecordFile::maximumFileBytes);
        auto read = co_await std::move(reading);
        if (!read) {
            if (read.error() == DavError::tooLarge)
                co_return unreadable();
            co_return Failure{WebDavSyncEngine::errorOf(read.error())};
        }
        if (read->status == 412 || read->status == 404)
            co_return Read();
        if (refusesAccount(read->status))
            co_return Failure{SyncEngineError::signedOut};
        if (notServingNow(read->status))
            co_return Failure{SyncEngineError::unavailable};
        if (read->status != 200)
            co_return Failure{SyncEngineError::server};
        // Without ETags in the listing, the state keeps what the listing shows.
        const QString answered = tagged(listed.entry) ? read->etag.value_or(etag) : etag;
        const auto opened = key->key.open(read->body, SyncRecordFile::additionalData(zone, listed.name));
        if (!opened)
            co_return Read(std::pair(SyncRecord{listed.name, {}, 0, std::nullopt}, answered));
        co_return Read(std::pair(SyncRecordFile::read(listed.name, *opened), answered));
    }

    static QCoro::Task<EngineOutcome> fetch(std::shared_ptr<Core> core, quint64 asked)
    {
        if (!core->zone)
            co_return Success{};
        const QString zone = *core->zone;
        auto finding = zoneKey(core->account, zone);
        const std::shared_ptr<const StoredSyncKey> opening = co_await std::move(finding);
        if (const auto error = core->stale(asked))
            co_return Failure{*error};
        if (!opening)
            co_return Failure{SyncEngineError::server};

        // 1. The listing.
        const QUrl collection = core->account->folder.zone(zone);
        auto listing = core->client.propfind(collection, 1, maximumListingBytes);
        auto listed = co_await std::move(listing);
        if (const auto error = core->stale(asked))
            co_return Failure{*error};
        if (!listed)
            co_return Failure{WebDavSyncEngine::errorOf(listed.error())};
        if (listed->status == 404 && core->zoneWasSeen()) {
            auto failing = zoneMissingFailure(core, asked);
            co_return co_await std::move(failing);
        }
        if (listed->status == 404) {
            // Never seen, reset before anything came from it, or taken as
            // new: the zone is made anew.
            if (core->rebasing) {
                auto requeueing = requeueBeforeForgetting(core, asked, {});
                if (const auto error = co_await std::move(requeueing))
                    co_return Failure{*error};
            }
            const bool hadState = !core->state.empty();
            core->resetZone();
            core->workAdded();
            if (hadState) {
                auto updating = report(core, asked, SyncEngineEvents::StateUpdate{SyncEtagStates::encode(core->state)});
                [[maybe_unused]] const auto answer = co_await std::move(updating);
            }
            co_return Success{};
        }
        if (refusesAccount(listed->status))
            co_return Failure{SyncEngineError::signedOut};
        if (notServingNow(listed->status))
            co_return Failure{SyncEngineError::unavailable};
        if (listed->status != 207)
            co_return Failure{SyncEngineError::server};
        if (!core->lastListing || core->lastListing->collection != collection || core->lastListing->body != listed->body) {
            core->lastListing.reset();
            auto parsed = parseMultistatus(listed->body, collection);
            if (!parsed)
                co_return Failure{SyncEngineError::server};
            core->lastListing = ParsedListing{collection, std::move(listed->body), std::move(*parsed)};
        }
        const std::vector<DavEntry> entries = core->lastListing->entries;
        {
            auto finding = zoneFound(core, asked);
            if (const auto error = co_await std::move(finding))
                co_return Failure{*error};
        }

        // 2. Only "‹UUID›.prep" files directly inside the collection are records.
        std::vector<Listed> files;
        for (const DavEntry& entry : entries) {
            if (entry.collection)
                continue;
            const auto child = childName(collection, entry);
            if (!child || !SyncRecordFile::recordName(*child))
                continue;
            files.push_back(Listed{*SyncRecordFile::recordName(*child), entry});
        }

        // 3. Deletions, news, and own records whose ETag was not known yet.
        SyncEtagState next = core->state;
        QStringList deletions;
        std::set<QString> listedFiles;
        for (const Listed& file : files)
            listedFiles.insert(SyncRecordFile::fileName(file.name));
        // Known files, none of them listed: the listing names them in a way
        // not understood (another path prefix, say), or the server lost them.
        // Either way a fault, never every record deleted at once.
        // A listing whose entries are understood (the zone's own files are
        // there, its settings at least) yet holds none of them: the folder
        // was made again. What this engine sent since it last saw them
        // proves nothing: it may have sent it into the folder made again.
        const auto knownBefore = [&](const auto& known) { return !core->unconfirmed.contains(known.first); };
        if (!core->rebasing && std::any_of(core->state.begin(), core->state.end(), knownBefore)
            && std::none_of(core->state.begin(), core->state.end(),
                [&](const auto& known) { return knownBefore(known) && listedFiles.contains(known.first); })) {
            const bool understood = std::any_of(entries.begin(), entries.end(), [&](const DavEntry& entry) {
                return !entry.collection && childName(collection, entry) == QLatin1String("zone.json");
            });
            if (!understood)
                co_return Failure{SyncEngineError::server};
            // Made again by a computer holding this partition's key: taken
            // as it is, as a set-up here would. Otherwise only a set-up here
            // takes it on.
            auto checking = settingsOpen(core, zone, opening);
            const auto same = co_await std::move(checking);
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
            if (!same)
                co_return Failure{same.error()};
            if (!*same)
                co_return Failure{SyncEngineError::remade};
            core->rebasing = true;
        }
        // Another copy of the folder, or one made again: what it lacks is
        // queued again, and only then forgotten, so no order of events and
        // no stop in between leaves a record of this computer unsent.
        if (core->rebasing) {
            auto requeueing = requeueBeforeForgetting(core, asked, listedFiles);
            if (const auto error = co_await std::move(requeueing))
                co_return Failure{*error};
            core->unconfirmed.clear();
            const bool lacked = std::erase_if(core->state, [&](const auto& known) { return !listedFiles.contains(known.first); }) > 0;
            next = core->state;
            if (lacked) {
                auto updating = report(core, asked, SyncEngineEvents::StateUpdate{SyncEtagStates::encode(core->state)});
                if (!co_await std::move(updating))
                    co_return Failure{SyncEngineError::cancelled};
            }
        }
        core->unconfirmed.clear();
        for (const auto& [file, etag] : core->state) {
            if (!listedFiles.contains(file)) {
                deletions.push_back(file.chopped(int(qstrlen(".prep"))));
                next.erase(file);
            }
        }
        // What is no longer listed is forgotten, so the lists never outgrow a listing.
        std::erase_if(core->absent, [&](const auto& gone) { return !listedFiles.contains(gone.first); });
        std::erase_if(core->unreadable, [&](const auto& bad) { return !listedFiles.contains(bad.first); });
        std::vector<Listed> changed;
        for (const Listed& file : files) {
            const QString fileName = SyncRecordFile::fileName(file.name);
            const QString listedTag = listingTag(file.entry);
            const auto known = core->state.find(fileName);
            // Record files are never rewritten: a name merged before, listed
            // without an ETag to compare, needs no second read.
            if (known != core->state.end() && (known->second.isEmpty() || !tagged(file.entry))) {
                next[fileName] = listedTag;
                continue;
            }
            if (known != core->state.end() && opaqueTag(known->second) == opaqueTag(listedTag) && !listedTag.isEmpty())
                continue;
            if (const auto gone = core->absent.find(fileName); gone != core->absent.end() && gone->second == listedTag)
                continue;
            // This computer's own write, not settled yet: the next send looks at it.
            if (core->written.contains(fileName))
                continue;
            // Tried and unreadable as listed now: read again once it changes.
            if (const auto bad = core->unreadable.find(fileName);
                bad != core->unreadable.end() && !listedTag.isEmpty() && opaqueTag(bad->second) == opaqueTag(listedTag))
                continue;
            changed.push_back(file);
        }
        // Oldest first, by name within a time; each time read once, not per comparison.
        const auto byTime = [](const Listed& file) { return file.entry.modified ? file.entry.modified->toMSecsSinceEpoch() : 0; };
        std::vector<std::pair<qint64, Listed>> ordered;
        ordered.reserve(changed.size());
        for (Listed& file : changed)
            ordered.emplace_back(byTime(file), std::move(file));
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
        });
        changed.clear();
        for (auto& [time, file] : ordered)
            changed.push_back(std::move(file));

        // 4. Each news read and opened, in order, a bounded batch at a time,
        // so a folder full of large files does not fill this computer's
        // memory. One that does not open holds back none of the others: it
        // is kept aside, counted, and read again once listed changed.
        SyncEngineEvents::FetchedChanges fetched;
        fetched.deletions = deletions;
        std::vector<QString> etags;
        qsizetype batchBytes = 0;
        bool more = false;
        // Every request counts towards the bound, a file gone meanwhile too.
        std::size_t requests = 0;
        for (const Listed& file : changed) {
            if (requests >= maximumBatchRecords || batchBytes >= maximumBatchBytes) {
                more = true;
                break;
            }
            ++requests;
            auto reading = readRecord(core, zone, file, opening);
            auto read = co_await std::move(reading);
            if (const auto error = core->stale(asked))
                co_return Failure{*error};
            if (!read)
                co_return Failure{read.error()};
            if (!*read) {
                core->absent[SyncRecordFile::fileName(file.name)] = listingTag(file.entry);
                continue;
            }
            const QString fileName = SyncRecordFile::fileName(file.name);
            if (!(*read)->first.payload) {
                core->unreadable[fileName] = listingTag(file.entry);
                continue;
            }
            core->unreadable.erase(fileName);
            batchBytes += (*read)->first.payload->size();
            fetched.modifications.push_back(std::move((*read)->first));
            etags.push_back((*read)->second);
        }
        fetched.unreadable = core->unreadable.size();
        // The last of them gone or read: said once, so no status keeps claiming them.
        const bool unreadableCleared = fetched.unreadable == 0 && std::exchange(core->toldUnreadable, false);
        core->toldUnreadable = fetched.unreadable > 0;
        // 5. The state passes what the delegate took.
        std::size_t taken = 0;
        if (!fetched.modifications.empty() || !fetched.deletions.isEmpty() || fetched.unreadable > 0 || unreadableCleared) {
            const std::vector<SyncRecord> names = fetched.modifications;
            auto reporting = report(core, asked, std::move(fetched));
            const auto accepted = co_await std::move(reporting);
            if (!accepted)
                co_return Failure{SyncEngineError::cancelled};
            taken = std::min(*accepted, names.size());
            for (std::size_t index = 0; index < taken; ++index)
                next[SyncRecordFile::fileName(names[index].name)] = etags[index];
        }
        // The rest come with a fetch soon after this one, while fetches bring
        // something in; a capped batch of which nothing was taken (all gone
        // when read, or refused) backs off as a failed fetch does.
        const bool stalled = more && taken == 0;
        if (more && !stalled)
            core->workAdded();
        const EngineOutcome outcome = stalled ? EngineOutcome(Failure{SyncEngineError::server}) : EngineOutcome(Success{});
        if (next == core->state)
            co_return outcome;
        core->state = std::move(next);
        auto updating = report(core, asked, SyncEngineEvents::StateUpdate{SyncEtagStates::encode(core->state)});
        if (!co_await std::move(updating))
            co_return Failure{SyncEngineError::cancelled};
        co_return outcome;
    }
};

SyncEngineError WebDavSyncEngine::errorOf(DavError error)
{
    switch (error) {
    case DavError::offline:
    case DavError::timedOut:
        return SyncEngineError::offline;
    case DavError::unavailable:
        return SyncEngineError::unavailable;
    case DavError::cancelled:
        return SyncEngineError::cancelled;
    case DavError::tooLarge:
    case DavError::redirected:
    case DavError::insecure:
        return SyncEngineError::server;
    }
    return SyncEngineError::server;
}

WebDavSyncEngine::WebDavSyncEngine(Key, std::shared_ptr<WebDavAccount> account, const WebDavSyncSchedule& schedule,
    std::optional<QByteArray> state, std::weak_ptr<PrepSyncEngineDelegate> delegate)
    : m_core(std::make_shared<Core>(std::move(account), schedule,
          state ? SyncEtagStates::decode(*state) : SyncEtagState{}, std::move(delegate)))
{
    m_core->startTimers();
}

WebDavSyncEngine::~WebDavSyncEngine()
{
    m_core->thread.check();
    m_core->close();
}

void WebDavSyncEngine::addPendingZoneSave(const QString& zone, const QUuid& epoch)
{
    m_core->thread.check();
    if (m_core->zone != zone)
        m_core->pendingRecords.clear();
    m_core->zone = zone;
    m_core->epoch = epoch;
    m_core->zoneSavePending = true;
    m_core->workAdded();
}

void WebDavSyncEngine::treatFolderAsNew()
{
    m_core->thread.check();
    m_core->rebasing = true;
}

void WebDavSyncEngine::addPendingRecordSaves(const QString& zone, const QStringList& names)
{
    m_core->thread.check();
    if (m_core->zone != zone) {
        m_core->pendingRecords.clear();
        m_core->zone = zone;
    }
    for (const QString& name : names)
        if (std::find(m_core->pendingRecords.begin(), m_core->pendingRecords.end(), name) == m_core->pendingRecords.end())
            m_core->pendingRecords.push_back(name);
    if (!names.isEmpty())
        m_core->workAdded();
}

QCoro::Task<void> WebDavSyncEngine::cancelOperations()
{
    m_core->thread.check();
    // What runs sees the new generation at its next resumption; the request
    // under way ends at once.
    ++m_core->generation;
    m_core->client.cancel();
    co_return;
}

QCoro::Task<Result<void, SyncEngineError>> WebDavSyncEngine::sendChanges()
{
    m_core->thread.check();
    return Core::run(m_core, &Core::send, m_core->generation);
}

QCoro::Task<Result<void, SyncEngineError>> WebDavSyncEngine::fetchChanges()
{
    m_core->thread.check();
    return Core::run(m_core, &Core::fetch, m_core->generation);
}

bool WebDavSyncEngine::isBusy() const
{
    return m_core->operations > 0 || m_core->sendTimer.isActive();
}

void WebDavSyncEngine::nudge()
{
    m_core->runAutomatically();
}

} // namespace tarnwick
