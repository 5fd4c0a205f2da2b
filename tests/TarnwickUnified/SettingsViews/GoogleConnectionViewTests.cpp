/*
 * Checks the Google sign-in block on three levels: the function that turns inputs into a display
 * state, the widgets that show it, and the question of where access is kept. State tests pass
 * plain values and compare the result. View tests change the model's calendar state or click
 * buttons and then look for widgets by their visible text, often comparing pointers to prove that
 * a widget was updated and not replaced. The last tests use a counting vault and an in-memory
 * keychain to check when the vault is asked and what it answers.
 */
#include "SettingsViews/GoogleConnectionState.h"
#include "AppModel/ModelCollaborators.h"
#include "SettingsViews/GoogleConnectionView.h"

#include "CalendarSources/Google/GoogleKeychain.h"
#include "Platform/MemoryKeychainReader.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Compared exactly with what the block shows, so a change of wording there has to be repeated
// here.
const QString googleWaitingText = QStringLiteral("Waiting for Google in your default browser…");
const QString googleUnavailableText = QStringLiteral("Google sign-in is unavailable in this build. Please update Pellmoor Calendar.");
const QString googleKeyringNote = QStringLiteral("Google access is saved in your keyring and reused across restarts and updates.");

// The state is computed from the inputs alone, so no model or widget is needed to cover the
// situations.
TEST(GoogleConnectionState, WhatTheBlockShowsInEachSituation)
{
    using Action = GoogleConnectionAction;
    using Line = GoogleConnectionState::StatusLine;
    const QString full = CalendarPermission::fullAccess;
    const QString none = CalendarPermission::notDetermined;
    // One situation and the state expected from it. An empty status means that no status line is
    // shown at all, which is different from a line with empty text.
    struct Case {
        const char* name;
        GoogleConnectionInputs inputs;
        Action action;
        bool enabled;
        bool loading;
        std::optional<Line> status;
    };
    // The rows fix the precedence. An error is shown even when sign-in is unavailable, and the
    // unavailable text replaces the read state. A running sign-in offers cancel even with an
    // account stored. Loading follows refreshing, except during a sign-in, where it stays off. The
    // read state appears only while connecting or connected.
    const Case cases[] = {
        {"unavailable", {.available = false, .permission = none, .readState = "r"}, Action::connect, false, false,
            Line{googleUnavailableText, false}},
        {"unavailable while a read runs", {.refreshing = true, .available = false, .permission = none}, Action::connect, false,
            true, Line{googleUnavailableText, false}},
        {"not connected", {.available = true, .permission = none, .readState = "Google disconnected"}, Action::connect, true,
            false, std::nullopt},
        {"sign-in running", {.connecting = true, .refreshing = true, .available = true, .permission = none, .readState = googleWaitingText},
            Action::cancelSignIn, true, false, Line{googleWaitingText, true}},
        {"a running sign-in wins over the stored account",
            {.connecting = true, .available = true, .permission = full, .readState = googleWaitingText}, Action::cancelSignIn, true, false,
            Line{googleWaitingText, true}},
        {"sign-in failed", {.available = true, .permission = none, .error = "Google sign-in was cancelled.", .readState = "x"},
            Action::connect, true, false, Line{"Google sign-in was cancelled.", true}},
        {"an error wins over unavailable", {.available = false, .permission = none, .error = "e"}, Action::connect, false, false,
            Line{"e", true}},
        {"connected, reading", {.refreshing = true, .available = true, .permission = full, .readState = "Loading calendars…"},
            Action::disconnect, true, true, Line{"Loading calendars…", true}},
        {"connected, the last read failed", {.available = true, .permission = full, .error = "Google access expired or was revoked. Reconnect in Settings."},
            Action::disconnect, true, false, Line{"Google access expired or was revoked. Reconnect in Settings.", true}},
    };
    for (const Case& c : cases) {
        const GoogleConnectionState state = GoogleConnectionState::read(c.inputs);
        EXPECT_EQ(state.action, c.action) << c.name;
        EXPECT_EQ(state.actionEnabled, c.enabled) << c.name;
        EXPECT_EQ(state.loading, c.loading) << c.name;
        EXPECT_EQ(state.status, c.status) << c.name;
        EXPECT_EQ(state.credentialNote, googleKeyringNote) << c.name;
    }
    // The other inputs keep their defaults, so the different note comes from sessionOnly alone.
    EXPECT_EQ(GoogleConnectionState::read({.sessionOnly = true}).credentialNote,
        QStringLiteral("Google access is kept only until Pellmoor Calendar quits: no keyring is available."));
}

TEST(GoogleConnectionState, TimingLines)
{
    // Milliseconds are rounded to the nearest whole number: 1234.4 gives 1234 and 1234.6 gives
    // 1235. The HTTP part depends on whether a status is present and not on its value, so a status
    // of 0 is still printed while a missing one is left out.
    struct Case {
        LoadTiming timing;
        QString line;
    };
    const Case cases[] = {
        {{.stage = "S", .milliseconds = 1234.4, .status = 200}, "S · 1234 ms · HTTP 200"},
        {{.stage = "token", .milliseconds = 0.4}, "token · 0 ms"},
        {{.stage = "events", .milliseconds = 1234.6, .status = 503}, "events · 1235 ms · HTTP 503"},
        {{.stage = "list", .milliseconds = 0, .status = 0}, "list · 0 ms · HTTP 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GoogleConnectionState::timingLine(c.timing), c.line) << c.line.toStdString();
}

// The one shown widget of a kind with that text, or null.
template <class Widget>
Widget* shownInGoogleBlock(const QWidget& root, const QString& text)
{
    // The search goes on after a match, so that a second shown widget with the same text fails the
    // test and does not pass unnoticed.
    Widget* found = nullptr;
    for (Widget* widget : root.findChildren<Widget*>()) {
        if (widget->text() == text && widget->isVisibleTo(&root)) {
            EXPECT_EQ(found, nullptr) << "two shown widgets read " << text.toStdString();
            found = widget;
        }
    }
    return found;
}

// The texts of the shown push buttons in child order. A QToolButton is not a QPushButton, so the
// timings toggle never appears in this list.
QStringList shownGoogleButtons(const QWidget& root)
{
    QStringList texts;
    for (const QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&root))
            texts << button->text();
    }
    return texts;
}

// Finds the bar by its accessible name and returns it even while hidden, so that a test can hold
// on to it and watch its visibility change. Null when there is no such bar.
QProgressBar* googleLoadingIndicator(const QWidget& root)
{
    for (QProgressBar* bar : root.findChildren<QProgressBar*>()) {
        if (bar->accessibleName() == QLatin1String("Loading calendar details"))
            return bar;
    }
    return nullptr;
}

class GoogleConnectionViewTest : public AppModelTest {
protected:
    // Makes a model whose stored source is Google. Without signedIn no credentials are handed
    // over, and the model starts with no account.
    AppModel& makeGoogleModel(bool signedIn)
    {
        Settings stored;
        stored.calendarSource = "google";
        return make({.stored = stored, .googleSignIn = signedIn ? std::optional(googleCredentials()) : std::nullopt});
    }
};

// A single view goes through connected, disconnected, failed and connecting. The widget pointers
// taken on the way are compared later to show that it is never rebuilt.
TEST_F(GoogleConnectionViewTest, ButtonsCallTheModelAndTheBlockFollowsInPlace)
{
    AppModel& model = makeGoogleModel(true);
    model.calendarState().setReadState("Calendar ready");
    GoogleConnectionView view(CalendarPageModel::of(model));
    QProgressBar* loading = googleLoadingIndicator(view);
    ASSERT_NE(loading, nullptr);

    EXPECT_EQ(shownGoogleButtons(view), QStringList{"Disconnect"});
    EXPECT_NE(shownInGoogleBlock<QLabel>(view, "Calendar ready"), nullptr);
    EXPECT_NE(shownInGoogleBlock<QLabel>(view, googleKeyringNote), nullptr);
    EXPECT_FALSE(loading->isVisibleTo(&view));
    // The state is set directly, so the indicator is tested without running a real refresh.
    model.calendarState().setIsRefreshing(true);
    EXPECT_TRUE(loading->isVisibleTo(&view));
    model.calendarState().setIsRefreshing(false);

    shownInGoogleBlock<QPushButton>(view, "Disconnect")->click();
    EXPECT_EQ(shownGoogleButtons(view), QStringList{"Connect Google"});
    // Disconnecting keeps a stored record and removes only the refresh token from it, so the vault
    // must still hold bytes that can be decoded.
    ASSERT_TRUE(m_googleVault->bytes);
    EXPECT_EQ(GoogleCredentials::decoded(*m_googleVault->bytes).value().refreshToken, std::nullopt);
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, "Google disconnected"), nullptr) << "the read state shows only while connected";

    // This build's browser step fails at once: the failure is the status line.
    QPushButton* connect = shownInGoogleBlock<QPushButton>(view, "Connect Google");
    connect->click();
    // The sign-in ends some time after the click, so the test waits for connecting to clear before
    // it reads the outcome.
    ASSERT_TRUE(settleUntil([&] { return !model.calendarState().connecting(); }));
    EXPECT_EQ(shownInGoogleBlock<QPushButton>(view, "Connect Google"), connect) << "the block updates its widgets in place";
    QLabel* status = shownInGoogleBlock<QLabel>(view, "Your default browser could not open Google sign-in.");
    ASSERT_NE(status, nullptr);
    // The user must be able to select the message with the mouse, for example to copy an error.
    EXPECT_TRUE(status->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Outside text never reads as markup.
    model.calendarState().setGoogleConnectionError(QStringLiteral("<b>refused</b>"));
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, "<b>refused</b>"), status);
    // text() returns the raw string whatever the format, so the check above cannot tell whether
    // the tags would be rendered. The plain text format is what guarantees that they are not.
    EXPECT_EQ(status->textFormat(), Qt::PlainText);

    // Here the browser step fails at once, so a sign-in in progress is set up by hand to hold the
    // block in that state.
    model.calendarState().setConnecting(true);
    model.calendarState().setGoogleConnectionError(std::nullopt);
    model.calendarState().setReadState(googleWaitingText);
    EXPECT_EQ(shownGoogleButtons(view), QStringList{"Cancel sign-in"});
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, googleWaitingText), status);
    model.calendarState().setIsRefreshing(true);
    EXPECT_FALSE(loading->isVisibleTo(&view)) << "the sign-in's own indicator stands for it";
    // Cancelling goes through the model, which clears connecting; the block then offers connect
    // again, because the account was disconnected earlier.
    shownInGoogleBlock<QPushButton>(view, "Cancel sign-in")->click();
    EXPECT_FALSE(model.calendarState().connecting());
    EXPECT_EQ(shownGoogleButtons(view), QStringList{"Connect Google"});
}

// Two conditions decide what is shown: the toggle needs timings to exist, and the lines also need
// the toggle to be open.
TEST_F(GoogleConnectionViewTest, TimingsStayCollapsedUntilOpened)
{
    AppModel& model = makeGoogleModel(true);
    GoogleConnectionView view(CalendarPageModel::of(model));
    QToolButton* toggle = view.findChild<QToolButton*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleName(), "Loading timings");
    EXPECT_FALSE(toggle->isVisibleTo(&view)) << "no timings, no disclosure";

    // 812.7 rounds up to 813 and 0.4 down to 0. The second timing has no status, so its line ends
    // after the milliseconds.
    model.refreshPipeline().setLoadTimings({{.stage = "calendar list", .milliseconds = 812.7, .status = 200}, {.stage = "events", .milliseconds = 0.4}});
    EXPECT_TRUE(toggle->isVisibleTo(&view));
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, "calendar list · 813 ms · HTTP 200"), nullptr) << "collapsed until opened";

    toggle->click();
    QLabel* first = shownInGoogleBlock<QLabel>(view, "calendar list · 813 ms · HTTP 200");
    EXPECT_NE(first, nullptr);
    EXPECT_NE(shownInGoogleBlock<QLabel>(view, "events · 0 ms"), nullptr);
    EXPECT_NE(shownInGoogleBlock<QLabel>(view, "Durations only; no calendar titles, account addresses or access tokens are recorded."), nullptr);

    // A later load replaces the lines; the disclosure stays open.
    model.refreshPipeline().setLoadTimings({{.stage = "token", .milliseconds = 40, .status = 200}});
    // The same label now carries the new first line, so lines are reused from one load to the
    // next, and the line left over from the longer list must vanish.
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, "token · 40 ms · HTTP 200"), first);
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, "events · 0 ms"), nullptr);
    // Without timings both the toggle and the lines go, although the disclosure was opened before.
    model.refreshPipeline().setLoadTimings({});
    EXPECT_FALSE(toggle->isVisibleTo(&view));
    EXPECT_EQ(shownInGoogleBlock<QLabel>(view, "token · 40 ms · HTTP 200"), nullptr);
}

// A vault in memory that counts how often it is asked where it keeps access.
class CountingSessionVault final : public GoogleCredentialStore {
public:
    // The counter belongs to the test, because the vault itself is moved into the provider and is
    // then out of the test's reach.
    explicit CountingSessionVault(int& asked) : m_asked(asked) {}
    bool sessionOnly = true;

    // A successful load with nothing in it means that no credentials are stored, so a provider
    // with this vault starts without an account.
    Result<std::optional<QByteArray>, GoogleFailure> load() override { return std::optional<QByteArray>(); }
    Result<void, GoogleFailure> save(const QByteArray&) override { return Success{}; }
    Result<void, GoogleFailure> remove() override { return Success{}; }
    Result<std::optional<QByteArray>, GoogleFailure> loadAllowingInteraction() override { return load(); }
    Result<void, GoogleFailure> saveAllowingInteraction(const QByteArray& bytes) override { return save(bytes); }
    bool keepsOnlyForSession() override
    {
        ++m_asked;
        return sessionOnly;
    }

private:
    // A reference, so the counter must outlive the vault.
    int& m_asked;
};

// Asking the vault may cross the session bus, so the block asks when it is
// made and when a sign-in ends, not on every change it shows.
TEST(GoogleCredentialNote, IsReadWhenTheBlockIsMadeAndAfterASignIn)
{
    // Declared before the model so that it is destroyed after it; the vault inside the model's
    // provider keeps a reference to it.
    int asked = 0;
    ModelFeatureFactories features;
    features.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); };
    features.meetingContext = memoryMeetingContext;
    // The provider is built by a factory so that the counting vault ends up inside the real
    // provider, and the question takes the same path as in the program.
    features.google = [&asked] {
        return std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
            .vault = std::make_unique<CountingSessionVault>(asked),
            .authorization = std::make_unique<reading::NoBrowser>(),
            .bundledCredentials = GoogleCredentials{.clientID = QStringLiteral("42-x.apps.googleusercontent.com")},
        });
    };
    Settings stored;
    stored.calendarSource = "google";
    AppModel model(std::make_unique<FakeCalendarSource>(),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(stored), .features = std::move(features)});
    GoogleConnectionView view(CalendarPageModel::of(model));
    // Building the model and the view together costs exactly one question.
    EXPECT_EQ(asked, 1);
    EXPECT_NE(shownInGoogleBlock<QLabel>(view,
                  "Google access is kept only until Pellmoor Calendar quits: no keyring is available."),
        nullptr);

    // These four changes each alter what the block can show, the last being the start of a
    // sign-in, and none of them may ask the vault again.
    model.calendarState().setReadState("Loading calendars…");
    model.calendarState().setIsRefreshing(true);
    model.refreshPipeline().setLoadTimings({{.stage = "token", .milliseconds = 3}});
    model.calendarState().setConnecting(true);
    EXPECT_EQ(asked, 1);
    // Only the step from connecting to not connecting asks again, since a sign-in may have changed
    // where access is kept.
    model.calendarState().setConnecting(false);
    EXPECT_EQ(asked, 2);
}

TEST(GoogleCredentialNote, TheProviderAsksItsOwnVault)
{
    // reachable says whether the keychain reader can be used, and sessionOnly is the answer
    // expected from the provider.
    struct Case {
        const char* name;
        GoogleKeychainOptions options;
        bool reachable;
        bool sessionOnly;
    };
    // Either reason is enough for keeping access only for the session: no reachable service, or an
    // ad-hoc signed build even when the service can be reached.
    const Case cases[] = {
        {"keyring", {}, true, false},
        {"no secret service", {}, false, true},
        {"ad-hoc build", {.build = {.adHocSigning = true}}, true, true},
    };
    for (const Case& c : cases) {
        auto reader = std::make_unique<MemoryKeychainReader>();
        // Set before the reader is moved into the vault, after which the test no longer holds it.
        reader->reachable = c.reachable;
        GoogleCalendarProvider provider(GoogleProviderSetup{
            .vault = std::make_unique<GoogleKeychain>(std::move(reader), c.options),
            .authorization = std::make_unique<reading::NoBrowser>(),
        });
        EXPECT_EQ(provider.credentialsKeptForSessionOnly(), c.sessionOnly) << c.name;
    }
}

} // namespace
