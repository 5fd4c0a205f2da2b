#pragma once

#include "CalendarSources/Google/GoogleFailure.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>

namespace tarnwick {

// The one-time secrets of one Google sign-in attempt and the protocol side of
// the authorization-code grant with PKCE (S256) for an installed application
// with a loopback redirect. It performs no input or output itself.
//
// The verifier and state live only in memory for the attempt and are never
// stored, logged or shown: the verifier leaves the process only in the token
// request, the state only in the authorization URL and its callback.
struct GoogleOAuthFlow {
    QString verifier; // 43 base64url characters, no padding
    QString state;    // same form, drawn independently

    bool operator==(const GoogleOAuthFlow&) const = default;

    // Google's authorization endpoint for installed applications.
    static constexpr auto authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    // The Calendar read-only scope, then "openid", "profile" and "email".
    static constexpr auto defaultScopes = "https://www.googleapis.com/auth/calendar.readonly openid profile email";
    // The longest authorization code a callback may carry.
    static constexpr qsizetype maxCodeLength = 8192;

    // 32 bytes of the system's secure random source as unpadded base64url;
    // fails with `callback` when the source fails.
    static Result<QString, GoogleFailure> randomToken();
    // A fresh flow: the verifier first, then the state.
    static Result<GoogleOAuthFlow, GoogleFailure> make();

    // BASE64URL(SHA256(verifier)), 43 characters.
    QString codeChallenge() const;

    // The browser's URL: the nine parameters in ascending name order, each
    // value escaped as a query component ("+" included).
    QUrl authorizationURL(const QString& clientID, const QUrl& redirectURI,
        const QUrl& endpoint = QUrl(QLatin1String(authorizationEndpoint))) const;

    // The authorization code of a callback, checked in order: same scheme,
    // host, port and path as the redirect URI, exactly one matching "state"
    // (else `callback`); any "error" item (`cancelled`); exactly one "code" of
    // 1 to 8192 characters (else `callback`).
    static Result<QString, GoogleFailure> authorizationCode(const QUrl& callback, const QUrl& redirectURI, const QString& state);

    // An "application/x-www-form-urlencoded" body: pairs in ascending name
    // order, names as they are, values with everything but the 66 unreserved
    // characters percent-encoded in upper-case hexadecimal.
    static QByteArray formBody(const std::map<QString, QString>& form);
};

// A query value or name escaped for a URL's query: characters the query
// component allows stay, everything else (and "&", "=", "+", "#") is
// percent-encoded, so no value can add or split a parameter.
QByteArray encodedQueryComponent(const QString& text);

} // namespace tarnwick
