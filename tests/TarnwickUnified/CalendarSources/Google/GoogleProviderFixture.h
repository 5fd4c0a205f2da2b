/*
 * Builds a real GoogleCalendarProvider around a loopback HTTP server, a keyring in memory, a
 * scripted sign-in and a clock moved by hand. make() hands these parts to the provider and keeps
 * plain pointers to them, through which a test steers and inspects them. Calling make() again
 * plays a restart: stored items and the clock's time carry over, and what the old provider held in
 * memory is lost. The credential helpers reach past the provider straight into the keyring's
 * items.
 */
#pragma once

#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "CalendarSources/Google/GoogleKeychain.h"
#include "Platform/MemoryKeychainReader.h"
#include "CalendarSources/Google/NativeGoogleHTTP.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/FakeHttpServer.h"
#include "FakeGoogle.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace tarnwick::testing {

// A clock the test moves by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant now) : m_now(now) {}
    Instant now() const override { return m_now; }
    void set(Instant now) { m_now = now; }

private:
    Instant m_now;
};

// A browser sign-in that answers with a scripted grant or failure, optionally
// only once released.
class ScriptedAuthorizer final : public GoogleAuthorizing {
public:
    // The exchange test expects these values in the token request, where the code appears as
    // 4%2Fcode.
    GoogleResult<GoogleAuthorizationGrant> outcome = GoogleAuthorizationGrant{
        .code = QStringLiteral("4/code"),
        .redirect = QUrl(QStringLiteral("http://127.0.0.1:5555/oauth/callback")),
        .verifier = QString(43, u'v'),
    };
    bool holdUntilReleased = false;
    int calls = 0;
    int cancels = 0;

    QCoro::Task<GoogleResult<GoogleAuthorizationGrant>> authorize(GoogleCredentials, std::stop_token) override
    {
        ++calls;
        // Copies: QCoro's promise moves from an lvalue it is handed.
        if (!holdUntilReleased)
            co_return GoogleResult<GoogleAuthorizationGrant>(outcome);
        m_release.emplace(&m_context);
        // A copy in the coroutine's own frame, since release() and cancel() empty m_release as
        // soon as they have completed it. The resumed coroutine must not lean on the member.
        const OneShot<bool> release = *m_release;
        const bool cancelled = !co_await release;
        if (cancelled)
            co_return failWith(GoogleFailure::cancelled);
        co_return GoogleResult<GoogleAuthorizationGrant>(outcome);
    }
    void cancel() override
    {
        // Counted even when no call is waiting, so a test can see that a disconnect cancels
        // without a sign-in under way.
        ++cancels;
        if (m_release)
            m_release->complete(false);
        // Emptied so that a later release() or second cancel() finds nothing to complete.
        m_release.reset();
    }
    void release()
    {
        if (m_release)
            m_release->complete(true);
        m_release.reset();
    }

private:
    QObject m_context;
    std::optional<OneShot<bool>> m_release;
};

// Holds a client without tokens, which is also what has to remain after a sign-out.
inline const GoogleCredentials testClient{
    .clientID = QStringLiteral("42-x.apps.googleusercontent.com"), .clientSecret = QStringLiteral("client-secret")};

// A provider wired to a fake Google on 127.0.0.1, a keyring in memory, a
// scripted browser and a hand-moved clock.
class GoogleProviderTest : public ::testing::Test, protected FakeGoogle {
protected:
    static constexpr Instant start{800000000};

    // A new provider over the same keyring (a restart keeps what was stored).
    void make(std::optional<GoogleCredentials> bundled = testClient, std::chrono::milliseconds slowNotice = std::chrono::seconds(30),
        std::unique_ptr<GoogleAuthorizing> authorization = nullptr)
    {
        auto reader = std::make_unique<MemoryKeychainReader>();
        // The earlier reader belongs to the earlier provider, which lives until it is replaced
        // below, so its items are copied now. A test that wants an empty keyring sets `keyring` to
        // null before calling make().
        if (keyring)
            reader->items = keyring->items;
        keyring = reader.get();
        auto clockPart = std::make_unique<ManualClock>(clock ? clock->now() : start);
        clock = clockPart.get();
        if (!authorization) {
            auto scripted = std::make_unique<ScriptedAuthorizer>();
            authorizer = scripted.get();
            authorization = std::move(scripted);
        } else {
            // With an authorizer of the test's own there is nothing to script, and a pointer left
            // from an earlier make() would dangle.
            authorizer = nullptr;
        }
        provider = std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
            .transport = std::make_unique<NativeGoogleHTTP>(),
            .photoTransport = std::make_unique<NativeGoogleHTTP>(),
            .vault = std::make_unique<GoogleKeychain>(std::move(reader)),
            .authorization = std::move(authorization),
            .clock = std::move(clockPart),
            .bundledCredentials = std::move(bundled),
            .endpoints = endpoints(),
            .slowNoticeDelay = slowNotice,
        });
        // The list is not cleared by make(), so lines from several providers in one test add up.
        provider->onProgress = [this](const QString& line) { progress.push_back(line); };
    }

    // Credentials as the keyring holds them, stored before the provider reads them.
    void storeCredentials(const GoogleCredentials& credentials)
    {
        if (!keyring)
            make();
        keyring->items[{QStringLiteral("local.tarnwick.google"), QStringLiteral("desktop-oauth")}] = credentials.encoded().value();
    }

    std::optional<GoogleCredentials> storedCredentials() const
    {
        // Needs an earlier make(), as the pointer is not checked. Reading the items directly works
        // on a locked keyring too, which shows what it still holds.
        const auto found = keyring->items.find({QStringLiteral("local.tarnwick.google"), QStringLiteral("desktop-oauth")});
        if (found == keyring->items.end())
            return std::nullopt;
        return GoogleCredentials::decoded(found->second).value();
    }

    GoogleCredentials signedIn(QString accessToken = QStringLiteral("access-1"), double expiresIn = 3600) const
    {
        GoogleCredentials credentials = testClient;
        credentials.accessToken = accessToken;
        credentials.refreshToken = QStringLiteral("refresh-1");
        // Counted from `start`, not from the clock's current time; a negative value gives a token
        // that has already expired.
        credentials.expires = start + expiresIn;
        credentials.grantedScopes = std::vector<QString>{QLatin1String(googleCalendarReadOnlyScope), QStringLiteral("openid"),
            QStringLiteral("profile"), QStringLiteral("email")};
        return credentials;
    }

    static FakeHttpResponse tokenAnswer(const QByteArray& json) { return FakeHttpResponse::json(200, json); }

    // These three point into parts the provider owns and become invalid when it is replaced or
    // destroyed.
    MemoryKeychainReader* keyring = nullptr;
    ManualClock* clock = nullptr;
    ScriptedAuthorizer* authorizer = nullptr;
    std::unique_ptr<GoogleCalendarProvider> provider;
    std::vector<QString> progress;
};

} // namespace tarnwick::testing
