/*
 * Runs one HTTP request as a coroutine and turns whatever ends it into a response or a single
 * error. The signal handlers, the overall timer and the stop callback return nothing themselves:
 * they note a reason in a shared ExchangeState and abort the reply, which leads to its finished
 * signal. That signal completes the OneShot the coroutine waits on, and the code after the wait
 * reads the noted reasons in a fixed order. The collected body never grows past the cap.
 */
#include "CalendarSources/Google/GoogleNetworkExchange.h"

#include "CalendarSources/Google/OneShot.h"

#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace tarnwick {

// Not anonymous: coroutine frames hold what is declared here, and a
// frame's field must have linkage as the frame has.
inline namespace GoogleNetworkExchangeParts {

// Held through a shared_ptr by the coroutine and its handlers, because a queued cancellation can
// still refer to it after the coroutine has returned.
struct ExchangeState {
    QByteArray body;
    std::optional<GoogleFailure> failure;
    bool timedOut = false;
    bool cancelled = false;
};

// Disconnects before the deferred delete, so no handler runs for a reply the coroutine has already
// let go.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        reply->deleteLater();
    }
};

// A request can shorten a limit but not extend it: with limits of 30 s and 60 s, an own time-out
// of 10 s makes both 10 s, while one of 40 s gives 30 s and 40 s.
std::chrono::milliseconds capped(std::chrono::milliseconds limit, const std::optional<std::chrono::milliseconds>& own)
{
    return own ? std::min(limit, *own) : limit;
}

// Qt reports a transfer problem and an HTTP error status through the same
// error code; only the network and proxy ranges are failures of the transfer.
bool isTransferError(QNetworkReply::NetworkError error)
{
    // In Qt's numbering TimeoutError (4) lies below ContentAccessDenied (201) and counts, while
    // ContentNotFoundError (203), a 404 answer, does not and reaches the caller as a response.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

GoogleTransportError transportError(const QNetworkReply& reply)
{
    using Kind = GoogleTransportError::Kind;
    switch (reply.error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // Qt's own transfer time-out; our aborts are flagged
        return {.kind = Kind::timedOut, .message = reply.errorString()};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return {.kind = Kind::connection, .message = reply.errorString()};
    default:
        return {.kind = Kind::other, .message = reply.errorString()};
    }
}

} // namespace GoogleNetworkExchangeParts

std::unique_ptr<QNetworkAccessManager> makeEphemeralNetworkSession()
{
    auto session = std::make_unique<QNetworkAccessManager>();
    // Left alone, the manager would create an in-memory cookie jar by itself; setting null
    // prevents that.
    session->setCookieJar(nullptr);
    session->setCache(nullptr);
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session->setStrictTransportSecurityEnabled(false);
    return session;
}

QCoro::Task<GoogleResult<GoogleResponse>> exchange(QNetworkAccessManager& session, GoogleRequest request,
    GoogleExchangeLimits limits, GoogleHeadCheck headCheck, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return Failure{GoogleError(TaskCancellation{})};
    // Only HTTP answers can be judged; anything else would be read whole first.
    const QString scheme = request.url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        co_return Failure{GoogleError(GoogleFailure::invalidResponse)};

    QNetworkRequest wire(request.url);
    // Set again on each request, so these rules on redirects, cache and cookies do not depend on
    // the session the caller passes.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    wire.setTransferTimeout(int(capped(limits.transferTimeout, request.timeout).count()));
    for (const auto& [name, value] : request.headers)
        wire.setRawHeader(name, value);

    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(session.sendCustomRequest(wire, request.method, request.body));
    auto state = std::make_shared<ExchangeState>();
    // Tied to the reply, so the resume is queued on the reply's thread and dropped if the reply is
    // destroyed first.
    const OneShot<bool> finished(reply.get());
    QNetworkReply* const raw = reply.get();
    const qint64 cap = limits.maxBodyBytes;

    // Each handler aborts as its last step: abort() emits finished at once.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, state, headCheck, cap] {
        if (state->failure)
            return;
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > cap)
            state->failure = GoogleFailure::invalidResponse;
        else if (headCheck)
            state->failure = headCheck(*raw);
        if (state->failure)
            raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, state, cap] {
        if (state->failure)
            return;
        // Asks for one byte more than still fits: with a cap of 100 and 90 bytes held it reads up
        // to 11, and getting 11 proves the overflow. The held body is at most the cap, so the
        // count is at least 1.
        const QByteArray chunk = raw->read(cap - state->body.size() + 1);
        if (state->body.size() + chunk.size() > cap) {
            state->failure = GoogleFailure::invalidResponse;
            raw->abort();
            return;
        }
        state->body.append(chunk);
    });
    QObject::connect(raw, &QNetworkReply::finished, raw, [finished] { finished.complete(true); });

    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, raw, [raw, state] {
        state->timedOut = true;
        raw->abort();
    });
    overall.start(capped(limits.overallTimeout, request.timeout));

    // A stop may be requested on another thread, so the callback only queues the abort to the
    // reply's thread, where the state is changed. Being declared after the reply, it is destroyed
    // first, and its destructor waits for a callback running on another thread, so raw is still
    // valid there.
    const std::stop_callback<std::function<void()>> onStop(stop, [raw, state] {
        QMetaObject::invokeMethod(
            raw,
            [raw, state] {
                state->cancelled = true;
                raw->abort();
            },
            Qt::QueuedConnection);
    });

    co_await finished;
    overall.stop();

    // Picks up bytes that no readyRead handler took, under the same cap.
    if (!state->failure && raw->bytesAvailable() > 0) {
        const QByteArray rest = raw->read(cap - state->body.size() + 1);
        if (state->body.size() + rest.size() > cap)
            state->failure = GoogleFailure::invalidResponse;
        else
            state->body.append(rest);
    }
    // An abort of ours appears in the reply as a cancelled operation, which transportError would
    // report as a time-out, so the noted reasons must be read before the reply's own error.
    if (state->failure)
        co_return Failure{GoogleError(*state->failure)};
    if (state->cancelled)
        co_return Failure{GoogleError(TaskCancellation{})};
    if (state->timedOut)
        co_return Failure{GoogleError(GoogleTransportError{.kind = GoogleTransportError::Kind::timedOut,
            .message = QStringLiteral("The request timed out.")})};
    if (isTransferError(raw->error()))
        co_return Failure{GoogleError(transportError(*raw))};
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return Failure{GoogleError(GoogleFailure::invalidResponse)};
    // A head check also applies to answers too short to report their head
    // before they finished.
    if (headCheck) {
        if (const auto failure = headCheck(*raw))
            co_return Failure{GoogleError(*failure)};
    }
    co_return GoogleResponse{.body = std::move(state->body), .status = status.toInt()};
}

} // namespace tarnwick
