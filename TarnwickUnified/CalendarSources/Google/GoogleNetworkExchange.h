#pragma once

#include "CalendarSources/Google/GoogleHTTPTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <chrono>
#include <functional>

namespace tarnwick {

// The limits of one transport: the longest wait for data while a request
// runs, the longest a whole request may take, and the largest body read.
struct GoogleExchangeLimits {
    std::chrono::milliseconds transferTimeout;
    std::chrono::milliseconds overallTimeout;
    qint64 maxBodyBytes = 0;

    bool operator==(const GoogleExchangeLimits&) const = default;
};

// Judges an answer's head before its body is read; a failure abandons the
// transfer at once.
using GoogleHeadCheck = std::function<std::optional<GoogleFailure>(const QNetworkReply&)>;

// A network manager set up the way both Google transports need it: no
// cookie jar and no cache, so nothing of a request outlives it.
std::unique_ptr<QNetworkAccessManager> makeEphemeralNetworkSession();

// Runs one request on `session` without following redirects, within the
// limits, with the body capped while it is read (a declared length over the
// cap fails before any byte is read). Every HTTP status comes back unchanged.
QCoro::Task<GoogleResult<GoogleResponse>> exchange(QNetworkAccessManager& session, GoogleRequest request,
    GoogleExchangeLimits limits, GoogleHeadCheck headCheck, std::stop_token stop);

} // namespace tarnwick
