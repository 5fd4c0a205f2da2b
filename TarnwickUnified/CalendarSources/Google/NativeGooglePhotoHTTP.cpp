/*
 * Restricts photo downloads in two stages: the URL and the request headers are judged before
 * anything is sent, the status and content type once the answer's head is known. send applies the
 * first stage itself and hands photoHeadCheck to exchange for the second.
 */
#include "CalendarSources/Google/NativeGooglePhotoHTTP.h"

#include <QNetworkRequest>

namespace tarnwick {

std::optional<QUrl> googlePhotoURL(const QString& text)
{
    // QUrl folds the scheme to lower case; the rule is on the scheme as written.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !text.startsWith(QLatin1String("https:")))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.userInfo().size() > 0)
        return std::nullopt;
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    const QString host = url.host().toLower();
    const QString domain = QLatin1String(googlePhotoDomain);
    // The dot in front of the domain makes the suffix match whole labels, so a host that merely
    // ends in the same letters is refused.
    if (host.isEmpty() || (host != domain && !host.endsWith(u'.' + domain)))
        return std::nullopt;
    return url;
}

namespace {

std::optional<GoogleFailure> photoHeadCheck(const QNetworkReply& reply)
{
    // This refuses redirects too, since exchange does not follow them; a missing status reads as 0
    // and fails as well.
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return GoogleFailure::invalidResponse;
    const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString().trimmed();
    if (!type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return GoogleFailure::invalidResponse;
    return std::nullopt;
}

} // namespace

QCoro::Task<GoogleResult<GoogleResponse>> NativeGooglePhotoHTTP::send(GoogleRequest request, std::stop_token stop)
{
    // Refused before any connection is made.
    if (request.url.isEmpty() || !m_hostCheck(request.url.toString(QUrl::FullyEncoded)))
        co_return Failure{GoogleError(GoogleFailure::invalidResponse)};
    if (request.header("Authorization"))
        co_return Failure{GoogleError(GoogleFailure::invalidResponse)};

    if (!m_session)
        m_session = makeEphemeralNetworkSession();
    // The download uses this object's session by reference, so the transport must outlive the
    // task.
    auto download = exchange(*m_session, std::move(request), m_limits, GoogleHeadCheck(photoHeadCheck), std::move(stop));
    co_return co_await std::move(download);
}

} // namespace tarnwick
