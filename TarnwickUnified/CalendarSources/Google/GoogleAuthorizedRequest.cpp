#include "CalendarSources/Google/GoogleAuthorizedRequest.h"

#include "CalendarSources/Google/GoogleOAuthFlow.h"
#include "CalendarSources/StageTimingLog.h"

#include "CalendarSources/Google/OneShot.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <functional>

namespace tarnwick {

namespace {

// Google's error body, read on 403 answers; every level is optional.
struct ErrorBody {
    struct Error {
        struct Reason {
            std::optional<QString> reason;
        };
        std::optional<std::vector<Reason>> errors;
    };
    std::optional<Error> error;
};

} // namespace

namespace json {

template <>
struct Codec<ErrorBody::Error::Reason> {
    static Value encode(const ErrorBody::Error::Reason& reason) { return ObjectWriter().optional("reason", reason.reason).take(); }
    static ErrorBody::Error::Reason decode(const Node& node) { return {.reason = node.optional<QString>("reason")}; }
};

template <>
struct Codec<ErrorBody::Error> {
    static Value encode(const ErrorBody::Error& error) { return ObjectWriter().optional("errors", error.errors).take(); }
    static ErrorBody::Error decode(const Node& node)
    {
        return {.errors = node.optional<std::vector<ErrorBody::Error::Reason>>("errors")};
    }
};

template <>
struct Codec<ErrorBody> {
    static Value encode(const ErrorBody& body) { return ObjectWriter().optional("error", body.error).take(); }
    static ErrorBody decode(const Node& node) { return {.error = node.optional<ErrorBody::Error>("error")}; }
};

} // namespace json

// Not anonymous: coroutine frames hold what is declared here, and a
// frame's field must have linkage as the frame has.
inline namespace GoogleAuthorizedRequestParts {

constexpr double rateLimitBackoff = 300; // seconds
constexpr auto requestTimeout = std::chrono::seconds(60);

// Fixed by the path alone: the stage label (progress texts, timing, log) and
// the Google method named in the slow-load text.
struct RequestKind {
    QString stage;
    QString method;
};

RequestKind requestKind(const QString& path)
{
    if (path == QLatin1String("colors"))
        return {QStringLiteral("Calendar colors"), QStringLiteral("colors.get")};
    if (path == QLatin1String("users/me/calendarList"))
        return {QStringLiteral("Calendar list"), QStringLiteral("calendarList.list")};
    if (path.endsWith(QLatin1String("/events")))
        return {QStringLiteral("Meetings"), QStringLiteral("events.list")};
    return {QStringLiteral("Calendar labels"), QStringLiteral("calendars.get")};
}

bool onlyDots(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'.'; });
}

// The base with the path and the query, or none when the path could leave
// the API: a query or fragment mark, or a segment that reads as "." or ".."
// once decoded (the URL library turns "%2E" back into ".").
std::optional<QUrl> requestURL(const QUrl& base, const QString& path, const GoogleQuery& query)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'?') || path.contains(u'#'))
        return std::nullopt;
    for (const QString& segment : path.split(u'/')) {
        if (onlyDots(QUrl::fromPercentEncoding(segment.toUtf8())))
            return std::nullopt;
    }
    QUrl url(base.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode);
    if (!url.isValid() || url.host() != base.host() || url.scheme() != base.scheme())
        return std::nullopt;
    if (!query.empty()) {
        QByteArray text;
        for (const auto& [name, value] : query) {
            if (!text.isEmpty())
                text += '&';
            text += encodedQueryComponent(name) + '=' + encodedQueryComponent(value);
        }
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
    }
    return url;
}

// The reasons of a 403 body; an unreadable body has none.
std::vector<QString> failureReasons(const QByteArray& body)
{
    std::vector<QString> reasons;
    const auto answer = json::decode<ErrorBody>(std::string_view(body.constData(), std::size_t(body.size())));
    if (!answer || !answer->error || !answer->error->errors)
        return reasons;
    for (const auto& reason : *answer->error->errors)
        reasons.push_back(reason.reason.value_or(QString()));
    return reasons;
}

bool isRateLimit(const QString& reason)
{
    return reason == QLatin1String("rateLimitExceeded") || reason == QLatin1String("userRateLimitExceeded")
        || reason == QLatin1String("quotaExceeded");
}

} // namespace GoogleAuthorizedRequestParts

GoogleAuthorizedRequest::GoogleAuthorizedRequest(GoogleRequestAccount account, GoogleHTTPTransport& transport, QUrl base,
    std::chrono::milliseconds slowNoticeDelay, QObject* context)
    : m_account(std::move(account))
    , m_transport(transport)
    , m_base(std::move(base))
    , m_slowNoticeDelay(slowNoticeDelay)
    , m_context(context)
{
}

std::optional<QString> GoogleAuthorizedRequest::encodedPathSegment(const QString& identifier)
{
    if (identifier.isEmpty() || onlyDots(identifier))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

QCoro::Task<GoogleResult<void>> GoogleAuthorizedRequest::run(
    QString path, GoogleQuery query, QString accessToken, FetchObserver observer, std::stop_token stop, BodyDecoder decode)
{
    // 1-3. Name the stage and tell the user it is loading.
    const RequestKind kind = requestKind(path);
    const auto start = std::chrono::steady_clock::now();
    if (observer.progress)
        observer.progress(QStringLiteral("Loading ") + kind.stage.toLower() + QStringLiteral("…"));

    // 4. The slow-load notice, stopped at every ending.
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, m_context, [progress = observer.progress, kind] {
        if (progress)
            progress(QStringLiteral("Still loading ") + kind.stage.toLower() + QStringLiteral(" — waiting for Google ")
                + kind.method + QStringLiteral(". Existing meetings remain available."));
    });
    notice.start(m_slowNoticeDelay);
    const std::function<GoogleResult<void>(std::optional<int>, GoogleResult<void>)> finish = [&](std::optional<int> status, GoogleResult<void> outcome) {
        notice.stop();
        recordStageTiming(kind.stage, start, status, observer.timing);
        return outcome;
    };

    // 5-7. The request URL; an unusable path is an invalid response.
    const auto url = requestURL(m_base, path, query);
    if (!url)
        co_return finish(std::nullopt, failWith(GoogleFailure::invalidResponse));
    // 8. Always from the network (the transports keep no cache).
    GoogleRequest request{.method = "GET", .url = *url, .timeout = requestTimeout};
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    // 9-10. Send, under the current revision.
    const qint64 revision = m_account.revision();
    auto response = co_await m_transport.send(request, stop);
    if (!response)
        co_return finish(std::nullopt, failWith(response.error()));

    // The answer that stands after the refusals are dealt with.
    int status = response->status;
    if (stop.stop_requested())
        co_return finish(status, failWith(TaskCancellation{}));
    if (m_account.revision() != revision)
        co_return finish(status, failWith(GoogleFailure::cancelled));

    // A refused token is refreshed once, and the same request sent again.
    if (status == 401) {
        auto refreshing = m_account.refreshedToken(accessToken, stop);
        const auto fresh = co_await refreshing;
        if (!fresh)
            co_return finish(401, failWith(fresh.error()));
        if (stop.stop_requested())
            co_return finish(401, failWith(TaskCancellation{}));
        if (m_account.revision() != revision)
            co_return finish(401, failWith(GoogleFailure::cancelled));
        request.setHeader("Authorization", "Bearer " + fresh->toUtf8());
        response = co_await m_transport.send(request, stop);
        if (!response)
            co_return finish(401, failWith(response.error()));
        status = response->status;
        if (stop.stop_requested())
            co_return finish(status, failWith(TaskCancellation{}));
        if (m_account.revision() != revision)
            co_return finish(status, failWith(GoogleFailure::cancelled));
        if (status == 401) {
            m_account.endSession();
            co_return finish(401, failWith(GoogleFailure::authorization));
        }
    }

    if (status == 403) {
        for (const QString& reason : failureReasons(response->body)) {
            if (isRateLimit(reason)) {
                m_account.backOff(rateLimitBackoff);
                co_return finish(403, failWith(GoogleFailure::quota));
            }
        }
        co_return finish(403, failWith(GoogleFailure::forbidden));
    }
    if (status == 429) {
        m_account.backOff(rateLimitBackoff);
        co_return finish(429, failWith(GoogleFailure::quota));
    }
    if (status != 200)
        co_return finish(status, failWith(GoogleFailure::server));

    // Decoding runs on a pool thread, so a large page does not hold the main
    // thread; its outcome comes back through the event loop.
    const OneShot<bool> decoded(m_context);
    QThreadPool::globalInstance()->start([decode = std::move(decode), body = std::move(response->body), decoded] {
        const bool fits = decode(body);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [decoded, fits] { decoded.complete(fits); }, Qt::QueuedConnection);
    });
    const bool fits = co_await decoded;
    if (stop.stop_requested())
        co_return finish(200, failWith(TaskCancellation{}));
    if (!fits)
        co_return finish(200, failWith(GoogleFailure::invalidResponse));
    co_return finish(200, Success{});
}

} // namespace tarnwick
