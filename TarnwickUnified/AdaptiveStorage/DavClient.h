#pragma once

#include "AdaptivePrep/SyncFolder.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

// Why a WebDAV request brought no answer. An HTTP error status (401, 404,
// 412, …) is an answer, never one of these.
enum class DavError {
    offline,    // no connection: refused, host not found, closed early
    timedOut,   // no data for longer than the client's time-out
    tooLarge,   // the answer is longer than the caller's limit
    redirected, // redirected where it is not followed: another origin, or any method but GET
    unavailable, // the server cannot serve it now (a 5xx or 429 where a claim needs an answer); retried
    insecure,   // a URL of another origin, or TLS that did not verify
    cancelled,  // cancel() ended it
};

struct DavAnswer {
    int status = 0;
    QByteArray body;
    // Exactly as the server wrote it, quotes and any "W/" included, so it can
    // go back in If-Match. Absent: the answer had no ETag field.
    std::optional<QString> etag;

    bool operator==(const DavAnswer&) const = default;
};

// The HTTP side of WebDAV sync with one folder. Requests go only to the
// folder's origin (scheme, host and port), with the login and app password
// as Basic authentication, or as Digest (RFC 7616) once the server answers
// with a Digest challenge and none for Basic; a GET follows redirects within that origin, any
// other method is never redirected. Silence longer than the time-out ends a
// request, and so does a whole request lasting six times as long. Nothing is
// cached and no cookie is kept. Main thread only.
//
// Requests run one at a time, in the order they were made. The client may
// be destroyed while one runs: that request and the queued ones end as
// cancelled, from the event loop.
class DavClient final {
public:
    // `timeout`: the longest a request may go without receiving data.
    DavClient(SyncFolder folder, QString appPassword, std::chrono::milliseconds timeout);
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    // The resource type, ETag, length and modification time of `url` and, at
    // depth 1, of its members. `depth` is 0 or 1.
    QCoro::Task<Result<DavAnswer, DavError>> propfind(QUrl url, int depth, qsizetype limit);
    QCoro::Task<Result<DavAnswer, DavError>> mkcol(QUrl url);
    // createOnly: only when nothing is stored there yet (412 otherwise).
    QCoro::Task<Result<DavAnswer, DavError>> put(QUrl url, QByteArray body, bool createOnly);
    // ifMatch: only while the stored ETag is still this one (412 otherwise).
    // The comparison is strong: a weak ETag never matches.
    QCoro::Task<Result<DavAnswer, DavError>> get(QUrl url, std::optional<QString> ifMatch, qsizetype limit);

    // Removes a file, or a collection with everything in it.
    QCoro::Task<Result<DavAnswer, DavError>> remove(QUrl url);

    // Ends the running request and every queued one as cancelled. Requests
    // made afterwards run as usual.
    void cancel();

private:
    struct Core;
    struct Request;
    struct Exchange;
    // Holds the core, not the client, so that it outlives a client destroyed meanwhile.
    static QCoro::Task<Result<DavAnswer, DavError>> send(std::shared_ptr<Core> core, Request request);

    std::shared_ptr<Core> m_core;
};

} // namespace tarnwick
