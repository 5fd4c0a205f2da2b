/*
 * Runs the refresh pipeline against a scripted Google server and checks what a read leaves in the
 * calendar state. Each test builds a model whose source is Google, queues replies by request path,
 * calls refresh() and, where the read has to finish, turns the event loop until it does. The cases
 * are success, a failed read, lost access, a read overtaken by a change of source, and a keyring
 * that refuses a token. The replies are queued before refresh(), since a read that finds none
 * fails.
 */
#include "AppModelFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QByteArray colors = "/calendar/v3/colors";
const QByteArray calendarList = "/calendar/v3/users/me/calendarList";
// The request path carries the address percent-encoded, with %40 for @, while the calendar ID in
// `ada` below keeps the plain @ behind its "google:" prefix. Routes are looked up by the encoded
// form, roles by the plain one.
const QByteArray adaLabels = "/calendar/v3/calendars/ada%40example.com";
const QByteArray adaEvents = "/calendar/v3/calendars/ada%40example.com/events";
const QString ada = "google:ada@example.com";

// Builds a reply with one event that lasts 1800 s, half an hour. `id` serves as both ID and title,
// which lets a test recognise the event by its title. It is pasted into the JSON unescaped, so it
// must not contain quotes or backslashes.
QByteArray eventsPage(const char* id, Instant start)
{
    const auto stamp = [](Instant instant) {
        return QDateTime::fromSecsSinceEpoch(qint64(instant.unixSeconds()), QTimeZone::utc()).toString(Qt::ISODate).toUtf8();
    };
    return QByteArray(R"({"items":[{"id":")") + id + R"(","summary":")" + id + R"(","start":{"dateTime":")"
        + stamp(start) + R"("},"end":{"dateTime":")" + stamp(start + 1800) + R"("}}]})";
}

// Runs the event loop until the model's read has ended.
bool settle(AppModel& model)
{
    // The ten-second limit turns a read that hangs into a false result, which the caller's
    // ASSERT_TRUE reports, instead of a test that does not end. With no read running it returns
    // true at once.
    QElapsedTimer elapsed;
    elapsed.start();
    while (model.calendarState().isRefreshing() && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !model.calendarState().isRefreshing();
}

class GoogleRefreshTest : public AppModelTest {
protected:
    AppModel& makeGoogleModel()
    {
        // The source and the role are stored before the model is made, so its first refresh()
        // already goes to Google and treats the calendar as one with meetings.
        Settings stored;
        stored.calendarSource = "google";
        stored.roles = {{ada, CalendarRole::meeting}};
        return make({.stored = stored, .googleSignIn = googleCredentials()});
    }

    // Queues one reply for each of the four requests of a read, so one call covers one read; a
    // second successful read needs a second call. The event starts an hour after `start`.
    void answerRead(const char* id)
    {
        auto& routes = m_fakeGoogle.routes;
        routes[colors].push_back(FakeHttpResponse::json(200, "{}"));
        routes[calendarList].push_back(FakeHttpResponse::json(200,
            R"({"items":[{"id":"ada@example.com","summary":"Ada","primary":true,"accessRole":"owner"}]})"));
        routes[adaLabels].push_back(FakeHttpResponse::json(200, "{}"));
        routes[adaEvents].push_back(FakeHttpResponse::json(200, eventsPage(id, start + 3600)));
    }
};

} // namespace

TEST_F(GoogleRefreshTest, ReadsTheAccountAndKeepsLastKnownEventsWhenAReadFails)
{
    AppModel& model = makeGoogleModel();
    answerRead("standup");
    model.refreshPipeline().refresh();
    // Checked before the event loop turns, while the replies are still outstanding.
    EXPECT_TRUE(model.calendarState().readState().startsWith("Loading")) << "a first load shows its progress";
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.calendarState().readState(), "Calendar ready") << model.calendarState().readState().toStdString();
    ASSERT_EQ(model.calendarState().events().size(), 1u);
    EXPECT_EQ(model.calendarState().events().front().title, "standup");
    EXPECT_EQ(model.eligibleEvents().size(), 1u);
    EXPECT_FALSE(model.refreshPipeline().loadTimings().empty());
    EXPECT_LE(model.refreshPipeline().loadTimings().size(), 30u);
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
    ASSERT_TRUE(model.refreshPipeline().loadedRange());

    // Nothing scripted: the read fails and the events stay.
    model.refreshPipeline().refresh();
    ASSERT_TRUE(settle(model));
    EXPECT_TRUE(model.calendarState().readState().endsWith(" · showing last-known events")) << model.calendarState().readState().toStdString();
    // The failure is shown in both places with the same text, including the suffix about
    // last-known events.
    EXPECT_EQ(model.calendarState().googleConnectionError(), model.calendarState().readState());
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 1);
    EXPECT_EQ(model.calendarState().events().size(), 1u);
}

TEST_F(GoogleRefreshTest, LostAccessClearsTheEventsOfTheAccount)
{
    AppModel& model = makeGoogleModel();
    answerRead("standup");
    model.refreshPipeline().refresh();
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.calendarState().events().size(), 1u);

    ASSERT_TRUE(model.google().disconnect());
    model.refreshPipeline().refresh();
    // No settle() is needed: with access gone, refresh() clears the events before it returns.
    // Contrast the failed read above, which keeps them.
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_EQ(model.calendarState().readState(), CalendarConnection::accessMessage(CalendarPermission::notDetermined));
}

TEST_F(GoogleRefreshTest, AReadOverTakenByASourceSwitchAppliesNothing)
{
    AppModel& model = makeGoogleModel();
    answerRead("standup");
    model.refreshPipeline().refresh();
    // The read must still be under way here, otherwise the switch would have nothing to overtake.
    ASSERT_TRUE(model.calendarState().isRefreshing());
    model.raiseSourceRevision();
    model.refreshPipeline().sourceReplaced();
    model.modifySettings([](Settings& s) { s.calendarSource = "apple"; });

    QElapsedTimer elapsed;
    elapsed.start();
    // Waits a fixed 300 ms rather than using settle(), which stops as soon as no refresh is
    // reported and could return before late replies arrive.
    while (elapsed.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(model.calendarState().events().empty());
    // An overtaken read is not a failure either: it leaves no events, no failure count and no
    // error.
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
    EXPECT_EQ(model.calendarState().googleConnectionError(), std::nullopt);
}

TEST_F(GoogleRefreshTest, AKeyringThatRefusesTheRefreshedTokenIsToldOnce)
{
    AppModel& model = makeGoogleModel();
    model.google(); // made now, so the vault can be locked
    m_googleVault->locked = true;
    m_googleNow = start + 40000; // the stored access token has expired
    // Only one token reply is queued. The vault cannot store the new token, yet the second read
    // succeeds without another request, as the count of 1 at the end shows.
    m_fakeGoogle.routes["/token"].push_back(FakeHttpResponse::json(200, R"({"access_token":"new","expires_in":3600})"));
    answerRead("standup");
    model.refreshPipeline().refresh();
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.calendarState().readState(), "Calendar ready");
    const QString sentence = GoogleError(GoogleFailure::keychain).localizedDescription();
    EXPECT_EQ(model.calendarState().googleConnectionError(), sentence) << "the read that met it keeps it in view";

    answerRead("standup");
    model.refreshPipeline().refresh();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.calendarState().googleConnectionError(), std::nullopt) << "told once, not on every read";
    EXPECT_EQ(m_fakeGoogle.requestsTo("/token").size(), 1u);
}
