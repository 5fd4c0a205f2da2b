#pragma once

#include "AdaptiveStorage/DavClient.h"
#include "AdaptiveStorage/PrepSyncEngine.h"
#include "AdaptiveStorage/WebDavSyncContainer.h"

#include <memory>
#include <optional>

namespace tarnwick {

// An engine over one partition's collection of the user's WebDAV folder.
//
// Sending: the collection and its "zone.json" are made when missing (a
// settings file another computer wrote first is read and must agree), then
// every pending record is written as "‹name›.prep", sealed under the
// partition's key and never overwritten: a name that exists already counts
// as saved only when it holds the same record.
//
// Fetching: the collection's listing against the state, a map from each
// merged file name to its ETag (or, where listings carry none, as nginx's do,
// its length and time: record files are never rewritten, so a known name is
// not read again). Entries are matched by path, whatever host the listing
// names. New or changed files are read and opened, at most a thousand a
// fetch, the next fetch going on after them; a capped fetch of which nothing
// was taken backs off instead. One that does not open holds back none of
// the others: it is counted to the delegate and read again once the listing
// shows it changed. Files gone
// since are reported as deletions; a listing in which no known file is left
// is a fault, not a deletion of all, unless the zone's settings there open
// with the partition's key: a folder made again, taken as it is (see
// `treatFolderAsNew`). What this engine sent since it last saw known files
// listed does not count as known there. A collection that answers 404 before anything came from it is
// made again at the next send; one that records came from is missing, a
// fault: the state stays, the engine backs off and the delegate is told.
//
// Operations run one at a time, in the order asked; automatic ones run 2 s
// (the schedule's delay) after new work, at creation, after each send, on
// the schedule's interval and when nudged, and back off after a failure.
// A cancel ends the running operation and drops what waits; no event is
// reported after it. The engine may be destroyed at any time.
class WebDavSyncEngine final : public PrepSyncEngine {
    class Key {
        Key() = default;
        friend class WebDavSyncContainer;
    };

public:
    WebDavSyncEngine(Key, std::shared_ptr<WebDavAccount> account, const WebDavSyncSchedule& schedule,
        std::optional<QByteArray> state, std::weak_ptr<PrepSyncEngineDelegate> delegate);
    ~WebDavSyncEngine() override;
    WebDavSyncEngine(const WebDavSyncEngine&) = delete;
    WebDavSyncEngine& operator=(const WebDavSyncEngine&) = delete;

    // Only one zone is synced: the last one named.
    void addPendingZoneSave(const QString& zone, const QUuid& epoch) override;
    void addPendingRecordSaves(const QString& zone, const QStringList& names) override;
    void treatFolderAsNew() override;
    QCoro::Task<void> cancelOperations() override;
    QCoro::Task<Result<void, SyncEngineError>> sendChanges() override;
    QCoro::Task<Result<void, SyncEngineError>> fetchChanges() override;

    // What a failed request means to the sync service.
    static SyncEngineError errorOf(DavError error);

    // Whether an operation runs or is due within the send delay; for tests.
    bool isBusy() const;

private:
    friend class WebDavSyncContainer;
    void nudge();

    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace tarnwick
