#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Google/GoogleFailure.h"
#include "CalendarSources/Google/GoogleHTTPTransport.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// Query parameters (or form fields), ordered by name.
using GoogleQuery = std::map<QString, QString>;

// One page of a Calendar API list: no items is not an error, no token means
// the last page.
template <class Item>
struct GooglePage {
    std::optional<std::vector<Item>> items;
    std::optional<QString> nextPageToken;

    bool operator==(const GooglePage&) const = default;
};

namespace json {

template <class Item>
struct Codec<GooglePage<Item>> {
    static Value encode(const GooglePage<Item>& page)
    {
        return ObjectWriter().optional("items", page.items).optional("nextPageToken", page.nextPageToken).take();
    }
    static GooglePage<Item> decode(const Node& node)
    {
        return {.items = node.optional<std::vector<Item>>("items"), .nextPageToken = node.optional<QString>("nextPageToken")};
    }
};

} // namespace json

// What the Calendar API reads need of the account they read for; the
// provider supplies it.
struct GoogleRequestAccount {
    // The session generation: a read that sees it move on fails with
    // `cancelled`.
    std::function<qint64()> revision;
    // A fresh access token in place of `rejected`, which Google refused.
    std::function<QCoro::Task<GoogleResult<QString>>(QString rejected, std::stop_token)> refreshedToken;
    // Google refused the refreshed token as well: the session ends.
    std::function<void()> endSession;
    // Google asked for fewer requests: none for `seconds`.
    std::function<void(double seconds)> backOff;
};

// The bearer-authorized GETs of the Calendar API. Main thread only.
class GoogleAuthorizedRequest {
public:
    // `transport` belongs to the owner and outlives this; `context` is the
    // object whose thread resumes the reads (they end with it).
    GoogleAuthorizedRequest(GoogleRequestAccount account, GoogleHTTPTransport& transport, QUrl base,
        std::chrono::milliseconds slowNoticeDelay, QObject* context);

    // A GET of `path` (relative to the API base, no leading slash) with
    // `query`, decoded into `Record` off the main thread. Posts the loading
    // text and, after the slow-notice delay, the slow-load text through
    // `observer`; records one stage timing. A 401 refreshes the token once and
    // retries; 429 and rate-limit 403s back off for 300 s. Fails with the
    // transport's error, the refresh's error, TaskCancellation, or cancelled,
    // invalidResponse, authorization, forbidden, quota, server.
    template <class Record>
    QCoro::Task<GoogleResult<Record>> get(
        QString path, GoogleQuery query, QString accessToken, FetchObserver observer, std::stop_token stop = {});

    // A calendar id as one path segment: everything but the unreserved
    // characters percent-encoded. None for an empty id or one made only of
    // dots, which the URL library would read as "." or ".." and so change the
    // path.
    static std::optional<QString> encodedPathSegment(const QString& identifier);

private:
    using BodyDecoder = std::function<bool(const QByteArray&)>;
    // The request, its answers and the retry; `decode` runs off the main
    // thread on a 200 body and reports whether the body fit the record.
    QCoro::Task<GoogleResult<void>> run(
        QString path, GoogleQuery query, QString accessToken, FetchObserver observer, std::stop_token stop, BodyDecoder decode);

    GoogleRequestAccount m_account;
    GoogleHTTPTransport& m_transport;
    QUrl m_base;
    std::chrono::milliseconds m_slowNoticeDelay;
    QObject* m_context;
};

template <class Record>
QCoro::Task<GoogleResult<Record>> GoogleAuthorizedRequest::get(
    QString path, GoogleQuery query, QString accessToken, FetchObserver observer, std::stop_token stop)
{
    // Written on a pool thread, read here after the decoding has finished.
    auto decoded = std::make_shared<std::optional<Record>>();
    BodyDecoder decoder = [decoded](const QByteArray& body) {
        auto record = json::decode<Record>(std::string_view(body.constData(), std::size_t(body.size())));
        if (!record)
            return false;
        decoded->emplace(std::move(record).value());
        return true;
    };
    // (Named first: GCC 12 mishandles temporaries inside co_await.)
    auto request = run(std::move(path), std::move(query), std::move(accessToken), std::move(observer), std::move(stop),
        std::move(decoder));
    auto outcome = co_await std::move(request);
    if (!outcome)
        co_return failWith(outcome.error());
    co_return std::move(**decoded);
}

} // namespace tarnwick
