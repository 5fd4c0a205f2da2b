#include "AdaptiveStorage/DavClient.h"

#include "Platform/SerialTurns.h"
#include "Support/ThreadAffinity.h"

#include <QAuthenticator>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// MKCOL and PUT answer with a status and at most a short page.
constexpr qsizetype davStatusAnswerLimit = 64 * 1024;
// What Qt may hold of an answer beyond what has been read from it.
constexpr qint64 davReadChunk = 64 * 1024;
// How many transfer time-outs one whole request may last.
constexpr int wholeRequestTimeouts = 6;

const QByteArray davPropfindBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
    "<D:resourcetype/><D:getetag/><D:getcontentlength/><D:getlastmodified/>"
    "</D:prop></D:propfind>\n");

void dropDavReply(QNetworkReply* reply)
{
    reply->disconnect();
    reply->deleteLater();
}

// Qt reports a failed transfer and an HTTP error status through the same
// code; only the network and proxy ranges say that no answer came.
bool davTransferFailed(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

DavError davTransferError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // Qt's transfer time-out; the client's own aborts set a failure first
        return DavError::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return DavError::insecure;
    default:
        return DavError::offline;
    }
}

// Whether a 401's challenges offer Digest and no Basic. Several challenges
// come comma-joined; a scheme is a token at the start or after a comma.
bool asksForDigestOnly(const QByteArray& challenges)
{
    bool digest = false;
    bool basic = false;
    for (const QByteArray& part : challenges.split(',')) {
        const QByteArray scheme = part.trimmed().split(' ').value(0).toLower();
        digest = digest || scheme == "digest";
        basic = basic || scheme == "basic";
    }
    return digest && !basic;
}

} // namespace

struct DavClient::Core {
    Core(SyncFolder folder, const QString& appPassword, std::chrono::milliseconds timeout)
        : folder(std::move(folder)), appPassword(appPassword), timeout(timeout)
    {
        authorization = "Basic " + (this->folder.login + u':' + appPassword).toUtf8().toBase64();
        // No jar at all, rather than the default one made on first use.
        session.setCookieJar(nullptr);
        session.setCache(nullptr);
        // A Digest challenge (RFC 7616) is answered by Qt's authenticator,
        // once a request: asked again, the login was refused.
        QObject::connect(&session, &QNetworkAccessManager::authenticationRequired, &session,
            [this](QNetworkReply* reply, QAuthenticator* authenticator) {
                if (!digest || !this->folder.sameOrigin(reply->url()) || reply->property(answeredProperty).toBool())
                    return;
                reply->setProperty(answeredProperty, true);
                authenticator->setUser(this->folder.login);
                authenticator->setPassword(this->appPassword);
            });
    }

    static constexpr const char* answeredProperty = "pellmoorDavChallengeAnswered";

    SyncFolder folder;
    QString appPassword;
    QByteArray authorization; // Basic, sent to the folder's origin only
    // The server asked for Digest and not Basic: Qt's authenticator answers
    // its challenges from then on, and no Basic header is sent.
    bool digest = false;
    std::chrono::milliseconds timeout;
    QNetworkAccessManager session;
    SerialTurns turns;
    // cancel() moves it on: a request made before then does not start.
    quint64 generation = 0;
    std::shared_ptr<Exchange> running;
    ThreadAffinity thread;
};

// One request on the wire, shared by its handlers and cancel().
struct DavClient::Exchange {
    QNetworkReply* reply = nullptr;
    qsizetype limit = 0;
    QByteArray body; // at most limit + 1 bytes: one more shows it was too long
    std::optional<DavError> failure; // set by whoever aborts the reply, before aborting it

    // Reads what has arrived; false once the answer is longer than the limit.
    bool take()
    {
        body.append(reply->read(limit - body.size() + 1));
        return body.size() <= limit;
    }

    void fail(DavError error)
    {
        failure = error;
        reply->abort();
    }
};

struct DavClient::Request {
    QByteArray method;
    QUrl url;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    qsizetype limit = 0;
};

DavClient::DavClient(SyncFolder folder, QString appPassword, std::chrono::milliseconds timeout)
    : m_core(std::make_shared<Core>(std::move(folder), appPassword, timeout))
{
}

DavClient::~DavClient() { cancel(); }

QCoro::Task<Result<DavAnswer, DavError>> DavClient::propfind(QUrl url, int depth, qsizetype limit)
{
    Q_ASSERT(depth == 0 || depth == 1);
    return send(m_core, Request{.method = "PROPFIND", .url = std::move(url), .body = davPropfindBody,
        .headers = {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}},
        .limit = limit});
}

QCoro::Task<Result<DavAnswer, DavError>> DavClient::mkcol(QUrl url)
{
    return send(m_core, Request{.method = "MKCOL", .url = std::move(url), .limit = davStatusAnswerLimit});
}

QCoro::Task<Result<DavAnswer, DavError>> DavClient::put(QUrl url, QByteArray body, bool createOnly)
{
    Request request{.method = "PUT", .url = std::move(url), .body = std::move(body),
        .headers = {{"Content-Type", "application/octet-stream"}}, .limit = davStatusAnswerLimit};
    if (createOnly)
        request.headers.emplace_back("If-None-Match", "*");
    return send(m_core, std::move(request));
}

QCoro::Task<Result<DavAnswer, DavError>> DavClient::get(QUrl url, std::optional<QString> ifMatch, qsizetype limit)
{
    Request request{.method = "GET", .url = std::move(url), .limit = limit};
    if (ifMatch)
        request.headers.emplace_back("If-Match", ifMatch->toUtf8());
    return send(m_core, std::move(request));
}

QCoro::Task<Result<DavAnswer, DavError>> DavClient::remove(QUrl url)
{
    return send(m_core, Request{.method = "DELETE", .url = std::move(url), .limit = davStatusAnswerLimit});
}

void DavClient::cancel()
{
    m_core->thread.check();
    ++m_core->generation;
    // abort() finishes the reply at once; its request resumes from the event loop.
    if (const auto running = m_core->running; running && !running->failure)
        running->fail(DavError::cancelled);
}

QCoro::Task<Result<DavAnswer, DavError>> DavClient::send(std::shared_ptr<Core> core, Request request)
{
    core->thread.check();
    // 1. The password goes to the folder's origin only.
    if (!core->folder.sameOrigin(request.url))
        co_return Failure{DavError::insecure};

    // 2. One request at a time; a cancel while this one waits ends it too.
    const quint64 generation = core->generation;
    auto waiting = core->turns.next();
    SerialTurns::Turn turn = co_await std::move(waiting);
    if (core->generation != generation)
        co_return Failure{DavError::cancelled};

    // 3. The request: never from a cache, no cookies, redirects judged here.
    QNetworkRequest wire(request.url);
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    wire.setTransferTimeout(int(core->timeout.count()));
    if (!core->digest)
        wire.setRawHeader("Authorization", core->authorization);
    for (const auto& [name, value] : request.headers)
        wire.setRawHeader(name, value);

    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        core->session.sendCustomRequest(wire, request.method, request.body), &dropDavReply);
    QNetworkReply* const raw = reply.get();
    raw->setReadBufferSize(davReadChunk);
    auto exchange = std::make_shared<Exchange>(Exchange{.reply = raw, .limit = request.limit});
    core->running = exchange;

    // 4. Bounded reading: a declared length over the limit ends it before
    // the body, and so does the first byte past the limit.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [exchange] {
        if (exchange->failure)
            return;
        const QVariant declared = exchange->reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > exchange->limit)
            exchange->fail(DavError::tooLarge);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [exchange] {
        if (!exchange->failure && !exchange->take())
            exchange->fail(DavError::tooLarge);
    });
    // Only a GET is followed, within the origin: Qt sends a redirected
    // PROPFIND on as a GET, whose 404 would read as a folder gone.
    QObject::connect(raw, &QNetworkReply::redirected, raw,
        [exchange, folder = core->folder, followed = request.method == "GET"](const QUrl& target) {
            if (exchange->failure)
                return;
            if (followed && folder.sameOrigin(target))
                Q_EMIT exchange->reply->redirectAllowed();
            else
                exchange->fail(DavError::redirected);
        });
    // Silence is bounded by the transfer time-out, the whole exchange by a
    // multiple of it: a server that trickles a byte now and then never holds
    // the engine for long.
    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, raw, [exchange] {
        if (!exchange->failure)
            exchange->fail(DavError::timedOut);
    });
    whole.start(core->timeout * wholeRequestTimeouts);
    // Resumed from the event loop, never inside a handler of the reply: the
    // caller may then drop the client, and with it the reply's manager.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    QObject::connect(raw, &QNetworkReply::finished, raw, [done] { done->finish(); });
    if (raw->isFinished())
        done->finish();
    co_await finished;
    core->running.reset();

    // 5. The outcome: a failure noted by a handler, the transfer's, or the answer.
    if (!exchange->failure && raw->bytesAvailable() > 0 && !exchange->take())
        exchange->failure = DavError::tooLarge;
    if (exchange->failure)
        co_return Failure{*exchange->failure};
    if (davTransferFailed(raw->error()))
        co_return Failure{davTransferError(raw->error())};
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return Failure{DavError::offline};
    DavAnswer answer{.status = status.toInt(), .body = std::move(exchange->body)};
    if (raw->hasRawHeader("ETag"))
        answer.etag = QString::fromLatin1(raw->rawHeader("ETag"));
    // Basic refused by a server that speaks Digest only: asked once more,
    // answering its challenge.
    if (answer.status == 401 && !core->digest && asksForDigestOnly(raw->rawHeader("WWW-Authenticate"))) {
        core->digest = true;
        turn = SerialTurns::Turn();
        auto again = send(core, std::move(request));
        co_return co_await std::move(again);
    }
    co_return answer;
}

} // namespace tarnwick
