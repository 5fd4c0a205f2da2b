#include "AdaptiveStorage/SyncZoneClaim.h"

#include <QCoro/QCoroTimer>

#include <array>
#include <chrono>
#include <optional>

namespace tarnwick {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype maximumManifestBytes = 64 * 1024;
// How long a maker that won the collection gets to write its settings: ample
// for one small upload, short enough that a maker stopped midway costs little.
constexpr std::array settingsWaits{100ms, 200ms, 400ms, 800ms, 1500ms};

bool refusedByServer(int status) { return status == 401 || status == 403; }
bool storedAnew(int status) { return status == 201 || status == 204; }
// Maintenance (Nextcloud answers 503) or overload: asked again after the engine's back-off.
bool notNow(int status) { return status >= 500 || status == 429; }

using Claim = Result<SyncZoneClaim, DavError>;

// The settings stored now; none while there are none (404).
QCoro::Task<Result<std::optional<SyncZoneClaim>, DavError>> readSettings(DavClient& client, const SyncFolder& folder,
    const QString& zone)
{
    using Read = std::optional<SyncZoneClaim>;
    auto reading = client.get(folder.manifest(zone), std::nullopt, maximumManifestBytes);
    auto read = co_await std::move(reading);
    if (!read)
        co_return Failure{read.error()};
    if (read->status == 200)
        co_return Read{SyncZoneClaims::Theirs{read->body}};
    if (refusedByServer(read->status))
        co_return Read{SyncZoneClaims::Refused{}};
    if (read->status == 404)
        co_return Read{};
    if (notNow(read->status))
        co_return Failure{DavError::unavailable};
    co_return Read{SyncZoneClaims::Failed{}};
}

QCoro::Task<Claim> writeOurs(DavClient& client, const SyncFolder& folder, const QString& zone, QByteArray manifest)
{
    auto writing = client.put(folder.manifest(zone), manifest, true);
    auto written = co_await std::move(writing);
    if (!written)
        co_return Failure{written.error()};
    if (refusedByServer(written->status))
        co_return SyncZoneClaim{SyncZoneClaims::Refused{}};
    if (notNow(written->status))
        co_return Failure{DavError::unavailable};
    if (!storedAnew(written->status) && written->status != 412)
        co_return SyncZoneClaim{SyncZoneClaims::Failed{}};
    // Read back either way: 412 means another computer wrote first, and a
    // success may be a server's that ignores the condition and let another
    // computer write over ours since. What the file holds now decides.
    auto reading = readSettings(client, folder, zone);
    auto read = co_await std::move(reading);
    if (!read)
        co_return Failure{read.error()};
    if (!*read)
        co_return SyncZoneClaim{SyncZoneClaims::Failed{}};
    if (const auto* stored = std::get_if<SyncZoneClaims::Theirs>(&**read); stored && stored->manifest == manifest)
        co_return SyncZoneClaim{SyncZoneClaims::Made{}};
    co_return std::move(**read);
}

} // namespace

QCoro::Task<Result<SyncZoneClaim, DavError>> claimSyncZone(DavClient& client, SyncFolder folder, QString zone,
    QByteArray manifest)
{
    // Settings already there are never written again, whatever MKCOL says:
    // rclone answers 201 to it for a collection that exists.
    {
        auto reading = readSettings(client, folder, zone);
        auto read = co_await std::move(reading);
        if (!read)
            co_return Failure{read.error()};
        if (*read)
            co_return std::move(**read);
    }
    auto making = client.mkcol(folder.zone(zone));
    auto made = co_await std::move(making);
    if (!made)
        co_return Failure{made.error()};
    if (made->status == 201) {
        auto writing = writeOurs(client, folder, zone, std::move(manifest));
        co_return co_await std::move(writing);
    }
    if (made->status == 403) {
        // Apache answers 403 to the MKCOL that loses a race for the same name;
        // only a collection that is there now tells that from a refusal.
        auto asking = client.propfind(folder.zone(zone), 0, maximumManifestBytes);
        auto asked = co_await std::move(asking);
        if (!asked)
            co_return Failure{asked.error()};
        if (asked->status != 207)
            co_return SyncZoneClaim{SyncZoneClaims::Refused{}};
    } else if (refusedByServer(made->status)) {
        co_return SyncZoneClaim{SyncZoneClaims::Refused{}};
    } else if (notNow(made->status)) {
        co_return Failure{DavError::unavailable};
    } else if (made->status != 405) {
        co_return SyncZoneClaim{SyncZoneClaims::Failed{}};
    }

    // The collection was there: its maker's settings, once written.
    for (const auto wait : settingsWaits) {
        auto reading = readSettings(client, folder, zone);
        auto read = co_await std::move(reading);
        if (!read)
            co_return Failure{read.error()};
        if (*read)
            co_return std::move(**read);
        co_await QCoro::sleepFor(wait);
    }
    auto writing = writeOurs(client, folder, zone, std::move(manifest));
    co_return co_await std::move(writing);
}

} // namespace tarnwick
