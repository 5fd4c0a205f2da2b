#pragma once

#include "CalendarSources/Google/GoogleCredentials.h"
#include "CalendarSources/Google/GoogleFailure.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <stop_token>

namespace tarnwick {

// What a browser sign-in hands back: the authorization code, the redirect
// URI it was sent to and the PKCE verifier, all needed again to redeem it.
struct GoogleAuthorizationGrant {
    QString code;
    QUrl redirect;
    QString verifier;

    bool operator==(const GoogleAuthorizationGrant&) const = default;
};

// The browser half of Google sign-in, so the provider can be exercised with
// a scripted one.
class GoogleAuthorizing {
public:
    virtual ~GoogleAuthorizing() = default;

    // Only the client's `clientID` is read. Fails with a GoogleFailure
    // (cancelled, callback, timeout, browser), a platform error when no
    // listener can be opened, or `cancelled` once `stop` fires.
    virtual QCoro::Task<GoogleResult<GoogleAuthorizationGrant>> authorize(GoogleCredentials client, std::stop_token stop) = 0;
    // Ends a running attempt with `cancelled`; harmless when idle.
    virtual void cancel() = 0;
};

} // namespace tarnwick
