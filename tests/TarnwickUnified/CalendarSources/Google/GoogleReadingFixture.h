#pragma once

// A Google provider signed in against a fake Google on 127.0.0.1, for the
// tests of event reading and attendee photos.

#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "CalendarSources/Google/NativeGoogleHTTP.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/FakeHttpServer.h"
#include "FakeGoogle.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace tarnwick::reading {

using testing::FakeHttpRequest;
using testing::FakeHttpResponse;
using testing::FakeHttpServer;

class SteppedClock final : public Clock {
public:
    explicit SteppedClock(Instant* now) : m_now(now) {}
    Instant now() const override { return *m_now; }

private:
    Instant* m_now;
};

class MemoryVault final : public GoogleCredentialStore {
public:
    std::optional<QByteArray> bytes;

    Result<std::optional<QByteArray>, GoogleFailure> load() override { return bytes; }
    Result<void, GoogleFailure> save(const QByteArray& data) override
    {
        bytes = data;
        return Success{};
    }
    Result<void, GoogleFailure> remove() override
    {
        bytes.reset();
        return Success{};
    }
    Result<std::optional<QByteArray>, GoogleFailure> loadAllowingInteraction() override { return load(); }
    Result<void, GoogleFailure> saveAllowingInteraction(const QByteArray& data) override { return save(data); }
};

class NoBrowser final : public GoogleAuthorizing {
public:
    QCoro::Task<GoogleResult<GoogleAuthorizationGrant>> authorize(GoogleCredentials, std::stop_token) override
    {
        co_return failWith(GoogleFailure::browser);
    }
    void cancel() override {}
};

// Photo downloads answered from memory: the image host cannot be reached
// from a test, and the lookup refuses every other host.
class ScriptedPhotoTransport final : public GoogleHTTPTransport {
public:
    std::map<QString, GoogleResponse> answers; // by URL
    std::vector<GoogleRequest> requests;

    QCoro::Task<GoogleResult<GoogleResponse>> send(GoogleRequest request, std::stop_token) override
    {
        requests.push_back(request);
        const auto found = answers.find(request.url.toString());
        if (found == answers.end())
            co_return GoogleResponse{.body = "missing", .status = 404};
        GoogleResponse response = found->second; // co_return would move the stored answer away
        co_return response;
    }
};

class GoogleReadingTest : public ::testing::Test, protected testing::FakeGoogle {
protected:
    static constexpr Instant start{800000000};

    static GoogleCredentials credentials(std::vector<QString> extraScopes = {})
    {
        // No profile scope unless asked for: a load would otherwise leave a
        // profile lookup running past the end of the test.
        std::vector<QString> scopes{QLatin1String(googleCalendarReadOnlyScope), QStringLiteral("openid"), QStringLiteral("email")};
        scopes.insert(scopes.end(), extraScopes.begin(), extraScopes.end());
        return GoogleCredentials{
            .clientID = QStringLiteral("42-x.apps.googleusercontent.com"),
            .clientSecret = QStringLiteral("client-secret"),
            .accessToken = QStringLiteral("access-1"),
            .refreshToken = QStringLiteral("refresh-1"),
            .expires = start + 36000,
            .grantedScopes = scopes,
        };
    }

    // A provider signed in with `signedIn`, or with no stored sign-in.
    void make(std::optional<GoogleCredentials> signedIn = credentials(),
        std::unique_ptr<GoogleAttendeePhotoDiskCache> diskCache = nullptr)
    {
        auto vault = std::make_unique<MemoryVault>();
        if (signedIn)
            vault->bytes = signedIn->encoded().value();
        vaultData = vault.get();
        auto photos = std::make_unique<ScriptedPhotoTransport>();
        photoTransport = photos.get();
        provider = std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
            .transport = std::make_unique<NativeGoogleHTTP>(),
            .photoTransport = std::move(photos),
            .vault = std::move(vault),
            .authorization = std::make_unique<NoBrowser>(),
            .clock = std::make_unique<SteppedClock>(&now),
            .bundledCredentials = GoogleCredentials{.clientID = QStringLiteral("42-x.apps.googleusercontent.com")},
            .endpoints = endpoints(),
            .slowNoticeDelay = std::chrono::seconds(30),
            .photoDiskCache = std::move(diskCache),
        });
    }

    void answer(const QByteArray& path, const QByteArray& json, int status = 200)
    {
        routes[path].push_back(FakeHttpResponse::json(status, json));
    }

    Instant now = start;
    MemoryVault* vaultData = nullptr;
    ScriptedPhotoTransport* photoTransport = nullptr;
    std::unique_ptr<GoogleCalendarProvider> provider;
};

} // namespace tarnwick::reading
