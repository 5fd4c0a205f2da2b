#pragma once

#include "CalendarSources/Google/GoogleNetworkExchange.h"

#include <QNetworkAccessManager>

#include <memory>

namespace tarnwick {

// Carries every OAuth, OpenID Connect and Calendar request. Redirects are
// refused (a 3xx is returned as the answer); bodies over 16,000,000 bytes
// fail with invalidResponse while they are read.
class NativeGoogleHTTP final : public GoogleHTTPTransport {
public:
    static constexpr GoogleExchangeLimits defaultLimits{
        .transferTimeout = std::chrono::seconds(30),
        .overallTimeout = std::chrono::seconds(60),
        .maxBodyBytes = 16'000'000,
    };

    explicit NativeGoogleHTTP(GoogleExchangeLimits limits = defaultLimits) : m_limits(limits) {}

    QCoro::Task<GoogleResult<GoogleResponse>> send(GoogleRequest request, std::stop_token stop) override;

private:
    GoogleExchangeLimits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_session; // made on the first request
};

} // namespace tarnwick
