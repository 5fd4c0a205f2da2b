#pragma once

#include "CalendarSources/Google/GoogleFailure.h"
#include "DomainModel/CoreResources.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// Google's OAuth scopes that the source asks for or checks.
inline constexpr auto googleCalendarReadOnlyScope = "https://www.googleapis.com/auth/calendar.readonly";
inline constexpr auto googleDirectoryReadOnlyScope = "https://www.googleapis.com/auth/directory.readonly";
inline constexpr auto googleContactsReadOnlyScope = "https://www.googleapis.com/auth/contacts.readonly";
inline constexpr auto googleUserInfoProfileScope = "https://www.googleapis.com/auth/userinfo.profile";

// Google gives the client identifiers of installed (desktop) applications
// this domain suffix.
inline constexpr auto googleInstalledClientSuffix = ".apps.googleusercontent.com";

// The name of the build's OAuth client resource in the core bundle
// ("GoogleDesktopOAuth.json"); each build supplies its own.
inline constexpr auto googleOAuthResourceName = "GoogleDesktopOAuth";
inline constexpr qsizetype googleOAuthResourceLimit = 65536;

// The OpenID Connect claims kept about the signed-in account.
struct GoogleUserProfile {
    QString sub;
    std::optional<QString> email;
    std::optional<bool> email_verified;
    std::optional<QString> given_name;
    std::optional<QString> picture;

    bool operator==(const GoogleUserProfile&) const = default;
};

// The OAuth client and everything sign-in yields. Stored in the vault as one
// JSON object (absent optionals left out; instants as seconds since
// 2001-01-01 UTC).
struct GoogleCredentials {
    QString clientID;
    QString clientSecret; // empty when the client resource gives none
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<Instant> expires;
    std::optional<std::vector<QString>> grantedScopes;
    std::optional<GoogleUserProfile> userProfile;
    std::optional<Instant> profileCheckedAt;

    bool operator==(const GoogleCredentials&) const = default;

    // The client of the build's resource, without tokens; none when the
    // resource is missing, unreadable or refused. Never says why: sign-in
    // reports `credentials` when it starts without a client.
    static std::optional<GoogleCredentials> bundled(const ResourceBundle& bundle = CoreResources::bundle());

    // The client of a resource's bytes: {"installed": {"client_id": ...,
    // "client_secret": ...}}, smaller than 65,536 bytes, with an installed
    // application's client identifier. Fails with `credentials`.
    static Result<GoogleCredentials, GoogleFailure> fromResourceData(const QByteArray& data);

    // The stored form, and back.
    Result<QByteArray, GoogleFailure> encoded() const;
    static Result<GoogleCredentials, json::DecodeError> decoded(const QByteArray& bytes);
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<GoogleUserProfile> {
    static Value encode(const GoogleUserProfile& profile);
    static GoogleUserProfile decode(const Node& node);
};

template <>
struct Codec<GoogleCredentials> {
    static Value encode(const GoogleCredentials& credentials);
    static GoogleCredentials decode(const Node& node);
};

} // namespace tarnwick::json
