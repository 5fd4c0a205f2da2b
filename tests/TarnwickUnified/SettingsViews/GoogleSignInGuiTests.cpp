// Google sign-in from the settings block to the keyring and back, with the
// program's own browser hand-off: on Qt's xcb platform the desktop's
// "open this address" runs the first `xdg-open` on PATH, which here is a
// stand-in playing Google's consent page. Each test runs as a child on a
// private X server, inside the test session's D-Bus and keyring.

#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "AppModel/ModelCollaborators.h"
#include "CalendarSources/Google/GoogleKeychain.h"
#include "Platform/NativeKeychainReader.h"
#include "SettingsViews/GoogleConnectionView.h"

#include "TestSupport/PrivateXServer.h"
#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QUuid>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// How long the stand-in browser may take to call back.
constexpr qint64 browserLimitMs = 30000;

const GoogleCredentials standInOAuthClient{
    .clientID = QStringLiteral("1234-stand-in.apps.googleusercontent.com"), .clientSecret = QStringLiteral("stand-in-secret")};
const QString waitingForBrowser = QStringLiteral("Waiting for Google in your default browser…");

// What the stand-in browser does once the address passed its checks.
enum class StandInBrowserPart {
    consent,    // calls the redirect back with a code and the right state
    stay,       // leaves the page open: the user never answers
    wrongState, // calls the redirect back with a state of its own
};

// The stand-in `xdg-open`: checks the sign-in address, keeps it in
// `<report>.address` and writes one line to `<report>`: "refused <what>",
// "waiting", or "called back <HTTP status>".
QByteArray standInBrowser(const QString& report, StandInBrowserPart part)
{
    QByteArray script = R"SH(#!/bin/bash
report='@REPORT@'
address=$1
printf '%s\n' "$address" > "$report.address"
query=${address#*\?}
param() {
  local pair
  IFS='&' read -ra pairs <<< "$query"
  for pair in "${pairs[@]}"; do
    [ "${pair%%=*}" = "$1" ] && { printf '%s' "${pair#*=}"; return; }
  done
}
decode() { local v=${1//+/ }; printf '%b' "${v//%/\\x}"; }
finish() { printf '%s\n' "$1" > "$report.part"; mv "$report.part" "$report"; exit 0; }
[ "$(decode "$(param client_id)")" = '@CLIENT@' ] || finish 'refused client_id'
[ "$(param code_challenge_method)" = S256 ] || finish 'refused code_challenge_method'
[[ "$(param code_challenge)" =~ ^[A-Za-z0-9_-]{43}$ ]] || finish 'refused code_challenge'
redirect=$(decode "$(param redirect_uri)")
[[ "$redirect" =~ ^http://127\.0\.0\.1:[0-9]+/oauth/callback$ ]] || finish 'refused redirect_uri'
state=$(param state)
[ -n "$state" ] || finish 'refused state'
case '@PART@' in
  stay) finish waiting ;;
  wrong) state=wrong ;;
esac
status=$(curl --noproxy '*' -s -o /dev/null -w '%{http_code}' "$redirect?code=stand-in-code&state=$state")
finish "called back $status"
)SH";
    const char* partName = part == StandInBrowserPart::consent ? "consent" : part == StandInBrowserPart::stay ? "stay" : "wrong";
    return script.replace("@REPORT@", report.toUtf8()).replace("@CLIENT@", standInOAuthClient.clientID.toUtf8()).replace("@PART@", partName);
}

QString pkceBase64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A desktop in miniature: the stand-in browser first on PATH, a fake Google,
// the real keyring vault on a service of the test's own, a model whose source
// is Google, and the block on screen.
class GoogleSignInDesktop {
public:
    explicit GoogleSignInDesktop(StandInBrowserPart part)
    {
        const QString browser = m_folder.filePath("xdg-open");
        QFile script(browser);
        if (!script.open(QIODevice::WriteOnly))
            ADD_FAILURE() << "cannot write the stand-in browser";
        script.write(standInBrowser(reportPath(), part));
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Read by the desktop services when they first open an address.
        qputenv("PATH", m_folder.path().toUtf8() + ':' + qgetenv("PATH"));

        m_google.server.setHandler([this](const FakeHttpRequest& request) { return answer(request); });
        Settings stored;
        stored.calendarSource = "google";
        ModelFeatureFactories features;
        features.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); };
        features.meetingContext = memoryMeetingContext;
        features.google = [endpoints = m_google.endpoints(), options = vaultOptions()] {
            return std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
                .vault = std::make_unique<GoogleKeychain>(std::make_unique<NativeKeychainReader>(), options),
                .bundledCredentials = standInOAuthClient,
                .endpoints = endpoints,
            });
        };
        model = std::make_unique<AppModel>(std::make_unique<FakeCalendarSource>(),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(stored), .features = std::move(features)});
        view = std::make_unique<GoogleConnectionView>(CalendarPageModel::of(*model));
        view->show();
    }

    ~GoogleSignInDesktop()
    {
        view.reset();
        model.reset();
        NativeKeychainReader().remove({.service = m_service, .account = QStringLiteral("desktop-oauth")});
    }

    GoogleKeychainOptions vaultOptions() const { return {.service = m_service}; }

    // What another vault on the same item reads: what a restart would find.
    std::optional<GoogleCredentials> stored() const
    {
        GoogleKeychain vault(std::make_unique<NativeKeychainReader>(), vaultOptions());
        const auto loaded = vault.load();
        if (!loaded) {
            ADD_FAILURE() << "the keyring could not be read";
            return std::nullopt;
        }
        if (!*loaded)
            return std::nullopt;
        return GoogleCredentials::decoded(**loaded).value();
    }

    QString reportPath() const { return m_folder.filePath("browser-report"); }
    QString report() const
    {
        QFile file(reportPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    QUrl browserAddress() const
    {
        QFile file(reportPath() + ".address");
        return file.open(QIODevice::ReadOnly) ? QUrl(QString::fromUtf8(file.readAll()).trimmed()) : QUrl();
    }

    QPushButton* button(const QString& text) const
    {
        for (QPushButton* candidate : view->findChildren<QPushButton*>()) {
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }
    bool shows(const QString& text) const
    {
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible())
                return true;
        }
        return false;
    }

    int tokenRequests = 0;
    QString verifierCheck; // "matches", or what was wrong

    std::unique_ptr<AppModel> model;
    std::unique_ptr<GoogleConnectionView> view;

private:
    FakeHttpResponse answer(const FakeHttpRequest& request)
    {
        const QByteArray path = request.path();
        if (path == "/token") {
            ++tokenRequests;
            return exchange(request);
        }
        if (path == "/calendar/v3/users/me/calendarList")
            return FakeHttpResponse::json(200,
                R"({"items":[{"id":"ada@example.com","summary":"Ada","primary":true,"accessRole":"owner"}]})");
        if (path == "/calendar/v3/colors" || path == "/calendar/v3/calendars/ada%40example.com")
            return FakeHttpResponse::json(200, "{}");
        if (path == "/calendar/v3/calendars/ada%40example.com/events")
            return FakeHttpResponse::json(200, R"({"items":[]})");
        return FakeHttpResponse::text(404, "unscripted " + path);
    }

    // Google's side of PKCE: the verifier's SHA-256, base64url without
    // padding, must be the challenge the browser carried.
    FakeHttpResponse exchange(const FakeHttpRequest& request)
    {
        const QUrlQuery form(QString::fromUtf8(request.body));
        const QUrlQuery address(browserAddress());
        const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
        const QString challenge = address.queryItemValue("code_challenge", QUrl::FullyDecoded);
        const QString derived = pkceBase64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
        if (verifier.isEmpty() || challenge.isEmpty() || derived != challenge)
            verifierCheck = "verifier " + verifier + " does not match challenge " + challenge;
        else if (form.queryItemValue("code") != "stand-in-code" || form.queryItemValue("client_id") != standInOAuthClient.clientID)
            verifierCheck = "unexpected form " + QString::fromUtf8(request.body);
        else
            verifierCheck = "matches";
        if (verifierCheck != "matches")
            return FakeHttpResponse::json(400, R"({"error":"invalid_grant"})");
        return FakeHttpResponse::json(200,
            R"({"access_token":"stand-in-access","expires_in":3600,"refresh_token":"stand-in-refresh","token_type":"Bearer"})");
    }

    QTemporaryDir m_folder;
    FakeGoogle m_google; // outlives the model and its requests
    const QString m_service = QStringLiteral("local.tarnwick.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// Runs `test` again as a child on xcb and a private X server, or skips.
void runSignInTestOnXServer(const char* test)
{
    if (qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"))
        PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";
    if (QStandardPaths::findExecutable("curl").isEmpty())
        PELLMOOR_SKIP() << "the stand-in browser calls back with curl";
    runOnPrivateXServer(QString::fromLatin1(test));
}

TEST(GoogleSignInGui, ConnectThroughTheBrowserStoresTheAccountAndDisconnectRemovesIt)
{
    if (!onPrivateXServer())
        return runSignInTestOnXServer("GoogleSignInGui.ConnectThroughTheBrowserStoresTheAccountAndDisconnectRemovesIt");
    GoogleSignInDesktop desktop(StandInBrowserPart::consent);
    EXPECT_TRUE(desktop.shows("Google access is saved in your keyring and reused across restarts and updates."));
    ASSERT_NE(desktop.button("Connect Google"), nullptr);

    desktop.button("Connect Google")->click();
    // The stand-in browser's call back can take a while on a loaded machine.
    ASSERT_TRUE(settleUntil([&] { return !desktop.report().isEmpty() && !desktop.model->calendarState().connecting(); }, browserLimitMs))
        << desktop.report().toStdString();
    EXPECT_EQ(desktop.report(), "called back 200");
    EXPECT_EQ(desktop.tokenRequests, 1);
    EXPECT_EQ(desktop.verifierCheck, "matches");
    ASSERT_NE(desktop.button("Disconnect"), nullptr) << desktop.model->calendarState().readState().toStdString();
    const auto stored = desktop.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->clientID, standInOAuthClient.clientID);
    EXPECT_EQ(stored->refreshToken, QStringLiteral("stand-in-refresh"));
    EXPECT_EQ(stored->accessToken, QStringLiteral("stand-in-access"));

    // The first read of the account follows.
    ASSERT_TRUE(settleUntil([&] { return desktop.model->calendarState().lastRead() && !desktop.model->calendarState().isRefreshing(); }));
    EXPECT_EQ(desktop.model->calendarState().calendars().size(), 1u);
    EXPECT_TRUE(desktop.shows(desktop.model->calendarState().readState())) << desktop.model->calendarState().readState().toStdString();

    desktop.button("Disconnect")->click();
    EXPECT_NE(desktop.button("Connect Google"), nullptr);
    const auto afterwards = desktop.stored();
    ASSERT_TRUE(afterwards) << "the client stays";
    EXPECT_EQ(afterwards->refreshToken, std::nullopt);
    EXPECT_EQ(afterwards->accessToken, std::nullopt);
}

TEST(GoogleSignInGui, CancelEndsASignInThatWaitsForTheBrowser)
{
    if (!onPrivateXServer())
        return runSignInTestOnXServer("GoogleSignInGui.CancelEndsASignInThatWaitsForTheBrowser");
    GoogleSignInDesktop desktop(StandInBrowserPart::stay);
    desktop.button("Connect Google")->click();
    ASSERT_TRUE(settleUntil([&] { return !desktop.report().isEmpty(); }, browserLimitMs));
    ASSERT_EQ(desktop.report(), "waiting");
    ASSERT_TRUE(desktop.model->calendarState().connecting());
    EXPECT_TRUE(desktop.shows(waitingForBrowser));
    ASSERT_NE(desktop.button("Cancel sign-in"), nullptr);

    desktop.button("Cancel sign-in")->click();
    EXPECT_FALSE(desktop.model->calendarState().connecting());
    EXPECT_NE(desktop.button("Connect Google"), nullptr);
    ASSERT_TRUE(settleUntil([&] { return !desktop.model->google().isSigningIn(); }));
    EXPECT_EQ(desktop.tokenRequests, 0);
    EXPECT_EQ(desktop.stored(), std::nullopt);
}

// A callback whose state is not this attempt's is answered with the error
// page and cannot end the attempt: a forged one must not block the real one.
TEST(GoogleSignInGui, ACallbackWithAnotherStateIsRefused)
{
    if (!onPrivateXServer())
        return runSignInTestOnXServer("GoogleSignInGui.ACallbackWithAnotherStateIsRefused");
    GoogleSignInDesktop desktop(StandInBrowserPart::wrongState);
    desktop.button("Connect Google")->click();
    ASSERT_TRUE(settleUntil([&] { return !desktop.report().isEmpty(); }, browserLimitMs));
    EXPECT_EQ(desktop.report(), "called back 400");
    settle();
    EXPECT_EQ(desktop.tokenRequests, 0);
    EXPECT_EQ(desktop.stored(), std::nullopt);
    EXPECT_TRUE(desktop.model->calendarState().connecting());
    EXPECT_TRUE(desktop.shows(waitingForBrowser));
    EXPECT_NE(desktop.button("Cancel sign-in"), nullptr);
    EXPECT_EQ(desktop.model->google().permission(), CalendarPermission::notDetermined);
    desktop.button("Cancel sign-in")->click();
    EXPECT_TRUE(settleUntil([&] { return !desktop.model->google().isSigningIn(); }));
}

} // namespace
