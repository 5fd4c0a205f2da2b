#pragma once

#include "CalendarSources/Google/GoogleNetworkExchange.h"

#include <QNetworkAccessManager>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// Google's user-content image host; photos are fetched only from it and its
// subdomains.
inline constexpr auto googlePhotoDomain = "googleusercontent.com";

// The photo-host check: the text as a URL when it is https (exactly, as
// parsed), without user or password, on port 443 or none, and on the image
// domain or a subdomain of it; else none. The accepted URL is unchanged.
std::optional<QUrl> googlePhotoURL(const QString& text);

// Downloads attendee photos from the image host only: an answer must be 200
// with an image type and at most 2,000,000 bytes, checked against the
// declared length first and then while reading. Account tokens never travel
// there: a request with an "Authorization" field is refused unsent.
class NativeGooglePhotoHTTP final : public GoogleHTTPTransport {
public:
    static constexpr GoogleExchangeLimits defaultLimits{
        .transferTimeout = std::chrono::seconds(5),
        .overallTimeout = std::chrono::seconds(8),
        .maxBodyBytes = 2'000'000,
    };
    using HostCheck = std::function<std::optional<QUrl>(const QString&)>;

    // Tests point the host check at their own server; the program uses the
    // defaults.
    explicit NativeGooglePhotoHTTP(GoogleExchangeLimits limits = defaultLimits, HostCheck hostCheck = googlePhotoURL)
        : m_limits(limits), m_hostCheck(std::move(hostCheck))
    {
    }

    QCoro::Task<GoogleResult<GoogleResponse>> send(GoogleRequest request, std::stop_token stop) override;

private:
    GoogleExchangeLimits m_limits;
    HostCheck m_hostCheck;
    std::unique_ptr<QNetworkAccessManager> m_session; // made on the first download
};

} // namespace tarnwick
