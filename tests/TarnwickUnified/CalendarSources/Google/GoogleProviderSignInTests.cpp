/*
 * Runs the provider through sign-in, token refresh, sign-out, profile lookup and keyring trouble,
 * with real HTTP to a loopback server. A test queues answers under a path in `routes`, runs a
 * provider task to its end, then compares the recorded requests, the provider's memory and the
 * keyring. Whatever must happen midway is put on a timer, which fires because the event loop turns
 * while a task is awaited. Order matters in the set-up: answers are queued before the call that
 * needs them, and credentials are stored before the provider first reads the keyring.
 */
#include "GoogleProviderFixture.h"

#include "CalendarSources/Google/GoogleLoopbackAuthorization.h"

#include "TestSupport/LoopbackClient.h"

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpResponse;
using testing::GoogleProviderTest;
using testing::testClient;

// Held as bytes so that it can be joined with + between pieces of raw JSON.
const QByteArray calendarScope = googleCalendarReadOnlyScope;

// A locked keyring whose unlock prompt stays open until the test answers it
// (at most two seconds, so a test that waits on the main thread still ends).
// Silent calls fail as on a locked keyring.
class PromptingKeyring final : public KeychainReading {
public:
    // Atomic because the keyring call sets it on one thread while the test's ticker reads it on
    // the main thread.
    std::atomic<bool> promptOpen = false;

    void answer()
    {
        const std::lock_guard guard(m_lock);
        // Set under the lock, so a waiter cannot test the flag, miss the notification and go on
        // sleeping. It stays set, so later prompts are answered at once.
        m_answered = true;
        m_answer.notify_all();
    }

    bool serviceReachable() override { return true; }
    KeychainRead copyMatching(const KeychainItem&, bool allowUnlock) override
    {
        if (!allowUnlock || !prompt())
            return {.status = KeychainStatus::failure};
        // An unlocked keyring with nothing in it. Reporting failure instead would end the sign-in
        // with a keychain error.
        return {.status = KeychainStatus::itemNotFound};
    }
    KeychainStatus store(const KeychainItem&, const QByteArray&, bool allowUnlock) override
    {
        // The write is accepted but nothing is kept, which is why the test looks at the provider's
        // credentials and not at stored ones.
        return allowUnlock && prompt() ? KeychainStatus::success : KeychainStatus::failure;
    }
    KeychainStatus remove(const KeychainItem&) override { return KeychainStatus::failure; }

private:
    bool prompt()
    {
        std::unique_lock guard(m_lock);
        promptOpen = true;
        // Waiting gives the mutex up, so answer() can take it. The predicate covers false wake-ups
        // and an answer that came before the wait; after two seconds without one the result is
        // false.
        const bool answered = m_answer.wait_for(guard, std::chrono::seconds(2), [this] { return m_answered; });
        promptOpen = false;
        return answered;
    }

    std::mutex m_lock;
    std::condition_variable m_answer;
    bool m_answered = false;
};

TEST_F(GoogleProviderTest, SignInExchangesTheCodeAndStoresTheTokens)
{
    make();
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);
    routes["/token"].push_back(tokenAnswer(
        R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1","scope":")" + calendarScope + R"( openid","token_type":"Bearer"})"));
    const QString sessionBefore = provider->unverifiedSession();

    const auto result = testing::runTask(provider->connect());
    ASSERT_TRUE(result.hasValue()) << result.error().localizedDescription().toStdString();

    const auto exchanges = requestsTo("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(exchanges[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The whole body can be compared because the form is sorted by name. Code, verifier and
    // redirect are the authorizer's own grant, so the redirect named here is the one the code was
    // issued for.
    EXPECT_EQ(exchanges[0].body,
        "client_id=42-x.apps.googleusercontent.com&client_secret=client-secret&code=4%2Fcode&code_verifier=" + QByteArray(43, 'v')
            + "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Foauth%2Fcallback");

    GoogleCredentials expected = testClient;
    expected.accessToken = QStringLiteral("at-1");
    expected.refreshToken = QStringLiteral("rt-1");
    // The clock stands still during the test, so the expiry is exactly the answer's 3599 seconds
    // after `start`.
    expected.expires = start + 3599;
    // The scopes come from the answer, split at the space, and not from the four that were
    // requested.
    expected.grantedScopes = std::vector<QString>{QLatin1String(calendarScope), QStringLiteral("openid")};
    EXPECT_EQ(provider->credentials(), expected);
    EXPECT_EQ(storedCredentials(), expected);
    EXPECT_TRUE(keyring->calls.back().allowUnlock) << "a sign-in the user started may unlock the keyring";
    EXPECT_EQ(provider->permission(), CalendarPermission::fullAccess);
    EXPECT_EQ(provider->revision(), 1);
    // A sign-in starts a new session, so whatever is tied to the old identifier no longer matches.
    EXPECT_NE(provider->unverifiedSession(), sessionBefore);
    EXPECT_EQ(progress, std::vector<QString>{QStringLiteral("Completing Google sign-in…")});
    EXPECT_FALSE(provider->isSigningIn());
}

TEST_F(GoogleProviderTest, TheEventLoopTurnsWhileTheKeyringAsksToBeUnlocked)
{
    auto prompting = std::make_unique<PromptingKeyring>();
    PromptingKeyring& keyringPrompt = *prompting;
    auto scripted = std::make_unique<testing::ScriptedAuthorizer>();
    // Built by hand because make() always installs the keyring in memory. The fixture's keyring,
    // clock and authorizer pointers therefore stay null in this test.
    provider = std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
        .vault = std::make_unique<GoogleKeychain>(std::move(prompting)),
        .authorization = std::move(scripted),
        .clock = std::make_unique<testing::ManualClock>(start),
        .bundledCredentials = testClient,
        .endpoints = endpoints(),
    });
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"at","expires_in":3600,"refresh_token":"rt"})"));

    int ticksWhilePrompting = 0;
    QTimer ticker;
    // Counts only ticks that fall while the prompt is open. If the keyring call blocked the main
    // thread, no timer could fire in that time and the count would stay at 0.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhilePrompting += keyringPrompt.promptOpen ? 1 : 0; });
    ticker.start(10ms);
    std::optional<QCoro::Task<GoogleResult<void>>> signIn;
    // Started from the event loop, so that a blocking call would block inside the wait below. The
    // task is kept outside the lambda because it is awaited later and must outlive the timer's
    // callback.
    QTimer::singleShot(0, [&] { signIn.emplace(provider->signIn()); });
    // Five ticks of 10 ms need about 50 ms. The limit of 1500 ms lies below the two seconds after
    // which the prompt gives up by itself.
    EXPECT_TRUE(testing::spinUntil([&] { return ticksWhilePrompting >= 5; }, 1500ms))
        << "the main thread waited for the prompt";
    EXPECT_TRUE(provider->isSigningIn());

    keyringPrompt.answer();
    ASSERT_TRUE(testing::spinUntil([&] { return signIn.has_value(); }, 5s));
    const auto result = testing::runTask(std::move(*signIn));
    ASSERT_TRUE(result.hasValue()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(provider->credentials()->refreshToken, QStringLiteral("rt"));
}

TEST_F(GoogleProviderTest, SignInThroughTheBrowserEndToEnd)
{
    auto loopback = std::make_unique<GoogleLoopbackAuthorization>();
    std::future<testing::RawExchange> browser;
    // Plays both the browser and Google: it takes the state and the redirect out of the
    // authorization URL and requests that redirect with a code. A state of the test's own making
    // would be refused as a callback failure.
    loopback->openBrowser = [&](const QUrl& url) {
        QString state, redirect;
        for (const QString& part : url.query(QUrl::FullyEncoded).split(u'&')) {
            // Takes everything after the first '=' and decodes only then, so an encoded separator
            // inside the value does no harm.
            const QString value = QUrl::fromPercentEncoding(part.section(u'=', 1).toUtf8());
            if (part.startsWith(QLatin1String("state=")))
                state = value;
            if (part.startsWith(QLatin1String("redirect_uri=")))
                redirect = value;
        }
        // The port has to be read from the URL, since the authorization chooses it. The exchange
        // is left running in `browser`, and its answer is collected once the sign-in has ended.
        browser = testing::sendRaw(quint16(QUrl(redirect).port()),
            "GET /oauth/callback?code=from-google&state=" + state.toUtf8() + " HTTP/1.1\r\n\r\n");
        return true;
    };
    make(testClient, 30s, std::move(loopback));
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"at","expires_in":3600,"refresh_token":"rt"})"));

    const auto result = testing::runTask(provider->signIn());
    ASSERT_TRUE(result.hasValue()) << result.error().localizedDescription().toStdString();
    EXPECT_TRUE(testing::waitSpinning(browser).received.startsWith("HTTP/1.1 200 OK\r\n"));
    const QByteArray form = requestsTo("/token").at(0).body;
    EXPECT_TRUE(form.contains("&code=from-google&")) << form.toStdString();
    // Compared only up to the port, which the test does not know in advance.
    EXPECT_TRUE(form.contains("&redirect_uri=http%3A%2F%2F127.0.0.1%3A")) << form.toStdString();
    // Without a scope list the requested scopes are recorded.
    EXPECT_EQ(provider->credentials()->grantedScopes->size(), 4u);
}

TEST_F(GoogleProviderTest, UnusableTokenAnswersStoreNothing)
{
    struct Case {
        const char* name;
        FakeHttpResponse answer;
        GoogleFailure failure;
    };
    // The first seven answers have status 200, so it is their content that must refuse them.
    // Status 400 and 401 count as authorization too, while 502 is reported as a server failure. A
    // refresh token is required here, though a later refresh may come without one.
    const Case cases[] = {
        {"no refresh token", tokenAnswer(R"({"access_token":"a","expires_in":10})"), GoogleFailure::authorization},
        {"empty refresh token", tokenAnswer(R"({"access_token":"a","expires_in":10,"refresh_token":""})"), GoogleFailure::authorization},
        {"other token type", tokenAnswer(R"({"access_token":"a","expires_in":10,"refresh_token":"r","token_type":"mac"})"),
            GoogleFailure::authorization},
        {"expires now", tokenAnswer(R"({"access_token":"a","expires_in":0,"refresh_token":"r"})"), GoogleFailure::authorization},
        {"empty access token", tokenAnswer(R"({"access_token":"","expires_in":10,"refresh_token":"r"})"), GoogleFailure::authorization},
        {"no calendar scope", tokenAnswer(R"({"access_token":"a","expires_in":10,"refresh_token":"r","scope":"openid email"})"),
            GoogleFailure::authorization},
        {"not json", tokenAnswer("<html>"), GoogleFailure::authorization},
        {"refused", FakeHttpResponse::json(400, R"({"error":"invalid_grant"})"), GoogleFailure::authorization},
        {"unauthorized", FakeHttpResponse::json(401, "{}"), GoogleFailure::authorization},
        {"server", FakeHttpResponse::json(502, "{}"), GoogleFailure::server},
    };
    for (const auto& c : cases) {
        make();
        // make() carries the items over, so without this a stray write in one case would fail the
        // following ones as well.
        keyring->items.clear();
        routes["/token"].push_back(c.answer);
        const auto result = testing::runTask(provider->signIn());
        ASSERT_FALSE(result.hasValue()) << c.name;
        EXPECT_TRUE(result.error().is(c.failure)) << c.name << ": " << result.error().localizedDescription().toStdString();
        EXPECT_TRUE(keyring->items.empty()) << c.name;
        EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined) << c.name;
        EXPECT_FALSE(provider->isSigningIn()) << c.name;
    }
}

TEST_F(GoogleProviderTest, SignInNeedsAClientAndRunsOnce)
{
    // With no bundled client and nothing in the keyring there is no client ID to sign in with, so
    // the provider calls itself unavailable.
    make(std::nullopt);
    EXPECT_FALSE(provider->isAvailable());
    const auto noClient = testing::runTask(provider->signIn());
    EXPECT_TRUE(noClient.error().is(GoogleFailure::credentials));
    const auto reported = testing::runTask(provider->connect());
    EXPECT_EQ(reported.error().localizedDescription(),
        QStringLiteral("Google sign-in is unavailable in this build. Please update Pellmoor Calendar."));

    make();
    EXPECT_TRUE(provider->isAvailable());
    authorizer->holdUntilReleased = true;
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"a","expires_in":100,"refresh_token":"r"})"));
    // A QCoro task starts running when it is called and goes on to its first wait, so the sign-in
    // counts as under way before it is awaited.
    auto first = provider->signIn();
    EXPECT_TRUE(provider->isSigningIn());
    const auto second = testing::runTask(provider->signIn());
    // The second attempt is turned away at once and leaves the first one running; the single
    // authorizer call checked at the end confirms it.
    EXPECT_TRUE(second.error().is(GoogleFailure::callback));
    // Has to come before the first task is awaited, as that task waits for exactly this. It does
    // nothing unless a call is already being held.
    authorizer->release();
    EXPECT_TRUE(testing::runTask(std::move(first)).hasValue());
    EXPECT_EQ(authorizer->calls, 1);
}

TEST_F(GoogleProviderTest, ADisconnectDuringTheExchangeCancelsTheSignIn)
{
    make();
    FakeHttpResponse slow = tokenAnswer(R"({"access_token":"a","expires_in":100,"refresh_token":"r"})");
    // The scripted authorizer answers at once, so the disconnect at 50 ms falls into the 300 ms
    // during which the token request is open. The tokens that arrive afterwards must be thrown
    // away.
    slow.delay = 300ms;
    routes["/token"].push_back(slow);
    QTimer::singleShot(50ms, [this] { (void)provider->disconnect(); });

    const auto result = testing::runTask(provider->signIn());
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().is(GoogleFailure::cancelled));
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);
    // Either an absent item or one with just the client passes; what matters is that no refresh
    // token was written.
    EXPECT_FALSE(storedCredentials() && storedCredentials()->refreshToken);
}

TEST_F(GoogleProviderTest, CancellingTheBrowserWaitReportsCancelled)
{
    make();
    // Without the hold the authorizer would answer immediately and the timer would find nothing
    // left to cancel.
    authorizer->holdUntilReleased = true;
    QTimer::singleShot(20ms, [this] { provider->cancelAuthorization(); });
    const auto result = testing::runTask(provider->connect());
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Google sign-in was cancelled."));
}

TEST_F(GoogleProviderTest, StoredTokensAreReusedUntilAMinuteBeforeExpiry)
{
    struct Case {
        const char* name;
        double expiresIn;
        std::optional<QString> rejecting;
        bool refreshes;
    };
    // A stored token is reused only with more than 60 seconds left: 61 is enough, 60 is not. The
    // rejected token matters only if it is the stored one. A caller refused with "older" simply
    // gets access-1, because the token has been replaced since.
    const Case cases[] = {
        {"61 s left", 61, std::nullopt, false},
        {"60 s left", 60, std::nullopt, true},
        {"expired", -10, std::nullopt, true},
        {"refused by Google", 3600, QStringLiteral("access-1"), true},
        {"another token refused", 3600, QStringLiteral("older"), false},
    };
    for (const auto& c : cases) {
        // Makes make() start from an empty keyring instead of the previous case's refreshed
        // credentials.
        keyring = nullptr;
        make();
        storeCredentials(signedIn(QStringLiteral("access-1"), c.expiresIn));
        // The server keeps its requests across cases, so each case counts the difference.
        const auto before = requestsTo("/token").size();
        routes["/token"].push_back(tokenAnswer(R"({"access_token":"access-2","expires_in":3600})"));
        const auto token = testing::runTask(provider->accessToken(c.rejecting));
        ASSERT_TRUE(token.hasValue()) << c.name;
        EXPECT_EQ(*token, c.refreshes ? QStringLiteral("access-2") : QStringLiteral("access-1")) << c.name;
        EXPECT_EQ(requestsTo("/token").size() - before, c.refreshes ? 1u : 0u) << c.name;
        // Cases that reuse the token leave their answer in the queue, and it must not serve the
        // next case.
        routes["/token"].clear();
    }
}

TEST_F(GoogleProviderTest, ARefreshKeepsTheRefreshTokenUnlessReplaced)
{
    make();
    // Ten seconds left is inside the 60 second margin, so the first request refreshes.
    storeCredentials(signedIn(QStringLiteral("old"), 10));
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"new","expires_in":1800,"scope":")" + calendarScope + R"("})"));
    ASSERT_EQ(testing::runTask(provider->accessToken(std::nullopt)).value(), QStringLiteral("new"));
    EXPECT_EQ(requestsTo("/token").at(0).body,
        "client_id=42-x.apps.googleusercontent.com&client_secret=client-secret&grant_type=refresh_token&refresh_token=refresh-1");
    const auto stored = storedCredentials();
    EXPECT_EQ(stored->refreshToken, QStringLiteral("refresh-1"));
    EXPECT_EQ(stored->accessToken, QStringLiteral("new"));
    EXPECT_EQ(stored->expires, start + 1800);
    EXPECT_EQ(stored->grantedScopes, std::vector<QString>{QLatin1String(calendarScope)});
    EXPECT_FALSE(keyring->calls.back().allowUnlock) << "a background refresh never unlocks the keyring";

    routes["/token"].push_back(tokenAnswer(R"({"access_token":"newer","expires_in":1800,"refresh_token":"refresh-2"})"));
    // "new" still has 1800 seconds left, so naming it as rejected is what forces this second
    // refresh.
    ASSERT_TRUE(testing::runTask(provider->accessToken(QStringLiteral("new"))).hasValue());
    EXPECT_EQ(storedCredentials()->refreshToken, QStringLiteral("refresh-2"));
    // An answer without a scope leaves the granted scopes as they were. A sign-in without one
    // records the requested scopes instead.
    EXPECT_EQ(storedCredentials()->grantedScopes, std::vector<QString>{QLatin1String(calendarScope)});
}

TEST_F(GoogleProviderTest, ARefusedRefreshTokenSignsOut)
{
    make();
    storeCredentials(signedIn(QStringLiteral("old"), 10));
    routes["/token"].push_back(FakeHttpResponse::json(400, R"({"error":"invalid_grant"})"));
    const qint64 revision = provider->revision();

    const auto token = testing::runTask(provider->accessToken(std::nullopt));
    ASSERT_FALSE(token.hasValue());
    EXPECT_TRUE(token.error().is(GoogleFailure::authorization));
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);
    EXPECT_TRUE(provider->isAvailable());
    EXPECT_EQ(storedCredentials(), testClient);
    // The tokens go but the client stays, so the provider remains available and the user can sign
    // in again.
    EXPECT_EQ(provider->credentials(), testClient);
    // The revision moves once for the sign-out, so work begun under the old value can be told
    // apart.
    EXPECT_EQ(provider->revision(), revision + 1);

    // No answer is queued for this call: without a refresh token there is nothing to exchange, and
    // the failure comes from the state left by the first call.
    const auto again = testing::runTask(provider->accessToken(std::nullopt));
    EXPECT_TRUE(again.error().is(GoogleFailure::authorization));
}

TEST_F(GoogleProviderTest, DisconnectKeepsTheClientAndEndsTheSession)
{
    make();
    storeCredentials(signedIn());
    // The provider has not read the keyring before this point, so it finds the credentials stored
    // after make().
    const QString session = provider->unverifiedSession();
    ASSERT_EQ(provider->permission(), CalendarPermission::fullAccess);
    ASSERT_TRUE(provider->disconnect().hasValue());
    EXPECT_EQ(provider->credentials(), testClient);
    EXPECT_EQ(storedCredentials(), testClient);
    EXPECT_NE(provider->unverifiedSession(), session);
    EXPECT_EQ(provider->revision(), 1);
    // The authorizer is told to cancel even though no sign-in is running.
    EXPECT_EQ(authorizer->cancels, 1);
    EXPECT_TRUE(requestsTo("/token").empty()) << "nothing is sent to Google";
}

// A keyring locked after start-up must not cost the session its fresh token:
// the refreshed credentials stay in memory, the problem is reported once, and
// the keyring gets them once it opens again. Nothing asks to unlock it.
TEST_F(GoogleProviderTest, ALockedKeyringKeepsTheRefreshedTokenForTheSession)
{
    make();
    GoogleCredentials credentials = signedIn(QStringLiteral("old"), 10);
    credentials.grantedScopes = std::vector<QString>{QLatin1String(calendarScope)}; // no profile lookup after a read
    storeCredentials(credentials);
    // This first read brings the credentials into memory and has to come before the keyring is
    // locked. Afterwards the provider could not load them.
    ASSERT_EQ(provider->permission(), CalendarPermission::fullAccess);
    keyring->locked = true;
    std::vector<QString> problems;
    provider->onKeyringProblem = [&](const GoogleError& error) { problems.push_back(error.localizedDescription()); };

    const QByteArray events = "/calendar/v3/calendars/ada%40example.com/events";
    // One answer serves three reads. Ten seconds are left, so the first read refreshes, and the
    // other two must find the new token in memory.
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"new","expires_in":3600})"));
    routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(200, "{}"));
    routes["/calendar/v3/users/me/calendarList"].push_back(
        FakeHttpResponse::json(200, R"({"items":[{"id":"ada@example.com","primary":true,"accessRole":"owner"}]})"));
    routes["/calendar/v3/calendars/ada%40example.com"].push_back(FakeHttpResponse::json(200, "{}"));
    for (int read = 0; read < 3; ++read)
        routes[events].push_back(FakeHttpResponse::json(200, R"({"items":[]})"));

    for (int read = 0; read < 3; ++read) {
        const auto result = testing::runTask(provider->read(start, start + 3600, {QStringLiteral("google:ada@example.com")}, FetchObserver{}));
        EXPECT_TRUE(result.hasValue()) << read << ": " << result.error().localizedDescription().toStdString();
    }
    EXPECT_EQ(requestsTo("/token").size(), 1u);
    ASSERT_EQ(requestsTo(events).size(), 3u);
    EXPECT_EQ(requestsTo(events).back().header("Authorization"), QByteArray("Bearer new"));
    // Exactly one report, although the session goes on with unsaved credentials through all three
    // reads.
    EXPECT_EQ(problems, std::vector<QString>{errorDescription(GoogleFailure::keychain)});
    EXPECT_EQ(storedCredentials()->accessToken, QStringLiteral("old")) << "the locked keyring holds what it held";
    for (const auto& call : keyring->calls)
        EXPECT_FALSE(call.allowUnlock);

    // Opened again: a later token request writes what the session holds.
    keyring->locked = false;
    // After 120 of its 3600 seconds the token has 3480 left, so no refresh is due and the write to
    // the keyring is the one effect expected here.
    clock->set(start + 120);
    EXPECT_EQ(testing::runTask(provider->accessToken(std::nullopt)).value(), QStringLiteral("new"));
    EXPECT_EQ(storedCredentials()->accessToken, QStringLiteral("new"));
    EXPECT_EQ(requestsTo("/token").size(), 1u);
}

TEST_F(GoogleProviderTest, AKeyringThatCannotBeReadReportsKeychain)
{
    make();
    storeCredentials(signedIn());
    keyring->failing = true;
    // A failed read counts as signed out for now but is not remembered as an answer, so the check
    // at the end succeeds without a new provider.
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);
    // An unreadable keyring must not be taken for an empty one, or a sign-in could write over
    // tokens that are still there.
    EXPECT_TRUE(testing::runTask(provider->signIn()).error().is(GoogleFailure::keychain));
    // Read again once the keyring answers.
    keyring->failing = false;
    EXPECT_EQ(provider->permission(), CalendarPermission::fullAccess);
}

TEST_F(GoogleProviderTest, ASignInReplacesAStoredItemThatCannotBeDecoded)
{
    make();
    const std::pair<QString, QString> item{QStringLiteral("local.tarnwick.google"), QStringLiteral("desktop-oauth")};
    // Cut off in the middle, so it is present but cannot be decoded. Unlike a failing keyring,
    // this does not stop a new sign-in.
    keyring->items[item] = "{\"clientID\":";
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);

    // Only a completed sign-in writes over it.
    authorizer->outcome = failWith(GoogleFailure::cancelled);
    EXPECT_TRUE(testing::runTask(provider->signIn()).error().is(GoogleFailure::cancelled));
    EXPECT_EQ(keyring->items[item], "{\"clientID\":");

    // A fresh authorizer carries the default grant, which is copied back over the scripted
    // failure.
    authorizer->outcome = testing::ScriptedAuthorizer().outcome;
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1"})"));
    const auto result = testing::runTask(provider->signIn());
    ASSERT_TRUE(result.hasValue()) << result.error().localizedDescription().toStdString();
    ASSERT_TRUE(storedCredentials().has_value());
    EXPECT_EQ(storedCredentials()->refreshToken, QStringLiteral("rt-1"));
    // The client can only come from the bundled credentials, as the stored one was unreadable.
    EXPECT_EQ(storedCredentials()->clientID, testClient.clientID);
    EXPECT_EQ(provider->permission(), CalendarPermission::fullAccess);
    make();
    EXPECT_EQ(provider->permission(), CalendarPermission::fullAccess) << "a restart reads the new item";
}

TEST_F(GoogleProviderTest, ProfileIsLookedUpOncePerSessionAndDaily)
{
    make();
    storeCredentials(signedIn());
    routes["/userinfo"].push_back(FakeHttpResponse::json(
        200, R"({"sub":"108","email":"Ada@Example.com","email_verified":true,"given_name":"Ada Maria","picture":"https://lh3.googleusercontent.com/a"})"));
    testing::runTask(provider->refreshProfile(QStringLiteral("access-1"), provider->revision()));
    ASSERT_EQ(requestsTo("/userinfo").size(), 1u);
    EXPECT_EQ(requestsTo("/userinfo")[0].header("Authorization"), QByteArray("Bearer access-1"));
    const auto stored = storedCredentials();
    ASSERT_TRUE(stored->userProfile.has_value());
    EXPECT_EQ(stored->userProfile->given_name, QStringLiteral("Ada Maria"));
    EXPECT_EQ(stored->profileCheckedAt, start);

    const auto firstWord = [](const QString& name) { return std::optional<QString>(name.section(u' ', 0, 0)); };
    // The address is compared without regard to case, and the stored name is passed through the
    // given function, which here keeps the first word. Another address gets no name.
    EXPECT_EQ(provider->profileGivenName(QStringLiteral("ada@example.COM"), firstWord), QStringLiteral("Ada"));
    EXPECT_EQ(provider->profileGivenName(QStringLiteral("ada@example.org"), firstWord), std::nullopt);

    // Once per session.
    testing::runTask(provider->refreshProfile(QStringLiteral("access-1"), provider->revision()));
    EXPECT_EQ(requestsTo("/userinfo").size(), 1u);

    // A later session: not again within a day, again after it.
    for (const auto& [hours, fetched] : {std::pair{23, false}, std::pair{25, true}}) {
        // Set before make(), which copies the time into the new provider's clock. The new provider
        // also gives the case a new session.
        clock->set(start + hours * 3600.0);
        make();
        const auto before = requestsTo("/userinfo").size();
        routes["/userinfo"].push_back(FakeHttpResponse::json(500, "{}"));
        testing::runTask(provider->refreshProfile(QStringLiteral("access-1"), provider->revision()));
        EXPECT_EQ(requestsTo("/userinfo").size() - before, fetched ? 1u : 0u) << hours;
        clock->set(start);
        routes["/userinfo"].clear();
    }
    // The refused answer still recorded the check and cleared the profile.
    EXPECT_FALSE(storedCredentials()->userProfile.has_value());
    // The time of the failed lookup is stored as well, so a server error is not followed by
    // another request in each new session.
    EXPECT_EQ(storedCredentials()->profileCheckedAt, start + 25 * 3600.0);
}

TEST_F(GoogleProviderTest, GivenNameNeedsAVerifiedProfileAndTheProfileScope)
{
    const auto identity = [](const QString& name) { return std::optional<QString>(name); };
    struct Case {
        const char* name;
        std::optional<bool> verified;
        bool profileScope;
        bool answers;
    };
    // An unknown verification is treated like a failed one, and a verified profile still gives no
    // name once the profile scope is not granted.
    const Case cases[] = {
        {"verified", true, true, true},
        {"unverified", false, true, false},
        {"verification unknown", std::nullopt, true, false},
        {"no profile scope", true, false, false},
    };
    for (const auto& c : cases) {
        // Starts each case without the previous profile in the keyring.
        keyring = nullptr;
        make();
        GoogleCredentials credentials = signedIn();
        if (!c.profileScope)
            credentials.grantedScopes = std::vector<QString>{QLatin1String(calendarScope)};
        credentials.userProfile = GoogleUserProfile{
            .sub = QStringLiteral("1"), .email = QStringLiteral("a@b.c"), .email_verified = c.verified, .given_name = QStringLiteral("Ada")};
        storeCredentials(credentials);
        EXPECT_EQ(provider->profileGivenName(QStringLiteral("a@b.c"), identity).has_value(), c.answers) << c.name;
    }
}

TEST_F(GoogleProviderTest, TheSynchronousReadNeedsAccessAndACachedRange)
{
    make();
    const auto denied = provider->read(start, start + 3600);
    ASSERT_FALSE(denied.hasValue());
    EXPECT_EQ(denied.error().code, CalendarSourceErrorCode::noPermission);
    storeCredentials(signedIn());
    // The first provider has already read an empty keyring, so a new one is needed to pick up the
    // stored credentials.
    make();
    // This overload returns its result directly instead of a task. With nothing cached for the
    // range it fails rather than fetching, which the empty request list confirms.
    const auto uncached = provider->read(start, start + 3600);
    ASSERT_FALSE(uncached.hasValue());
    EXPECT_EQ(uncached.error().localizedDescription(), QStringLiteral("Google returned an unreadable response. Try refreshing."));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace tarnwick
