#pragma once

#include "CalendarSources/Google/GoogleFailure.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tarnwick {

// One HTTP request as the caller built it. The transport sends it as it is.
struct GoogleRequest {
    QByteArray method = "GET";
    QUrl url;
    // In the order they are sent; names compare without regard to case.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The request's own time-out. It caps both of the transport's time-outs,
    // so a quick lookup (the profile) cannot hold a reader for long.
    std::optional<std::chrono::milliseconds> timeout;

    bool operator==(const GoogleRequest&) const = default;

    std::optional<QByteArray> header(const QByteArray& name) const;
    // Replaces every field of that name, or appends one.
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct GoogleResponse {
    QByteArray body;
    int status = 0;

    bool operator==(const GoogleResponse&) const = default;
};

// How the Google source reaches Google's web services, so the provider can be
// exercised without the network.
//
// `send` returns every HTTP status unchanged (redirects are never followed,
// so a 3xx is an answer like any other). It fails with
// GoogleFailure::invalidResponse, a GoogleTransportError for the transfer
// itself, or TaskCancellation once `stop` fires.
class GoogleHTTPTransport {
public:
    virtual ~GoogleHTTPTransport() = default;
    virtual QCoro::Task<GoogleResult<GoogleResponse>> send(GoogleRequest request, std::stop_token stop) = 0;
};

} // namespace tarnwick
