#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/GoogleFailure.h"
#include "Support/Instant.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <stop_token>

namespace tarnwick {

// Query parameters of a Calendar API request, one value per name; they are
// sent ordered by name.
using GoogleQuery = std::map<QString, QString>;

// What the event read needs of the signed-in Google provider: its session
// state and its authorised Calendar API requests. Everything is called on
// the main thread.
class GoogleCalendarSession {
public:
    virtual ~GoogleCalendarSession() = default;

    // The session counter; sign-in and disconnect raise it, which outdates
    // whatever was in flight.
    virtual int revision() const = 0;
    // The end of a quota back-off.
    virtual std::optional<Instant> retryAfter() const = 0;
    // The provider's clock.
    virtual Instant now() const = 0;
    // Names the session when the calendar list reveals no account.
    virtual QString unverifiedSession() const = 0;

    // A valid access token (refreshed when close to expiry).
    virtual QCoro::Task<GoogleResult<QString>> accessToken(std::stop_token stop) = 0;

    // A bearer-authorised GET of `path` under the Calendar API v3 base: the
    // body of a 200 answer, or the failure the request ended with (after at
    // most one token refresh on 401). It posts its own progress and slow-load
    // texts and its stage timing through `observer`.
    virtual QCoro::Task<GoogleResult<QByteArray>> authorizedGet(QString path, GoogleQuery query,
        QString accessToken, FetchObserver observer, std::stop_token stop) = 0;

    // The optional user-info lookup after a load; it never fails.
    virtual QCoro::Task<> refreshProfile(QString accessToken, int revision) = 0;
};

} // namespace tarnwick
