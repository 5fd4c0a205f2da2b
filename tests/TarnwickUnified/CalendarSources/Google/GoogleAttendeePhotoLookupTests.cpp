/*
 * Runs whole photo lookups through the provider, from an attendee to the finished thumbnail.
 * Answers of the People service are queued per path on a local server, while image downloads are
 * answered per address by a separate transport. Both record what they were asked, so the tests
 * check which requests were made as well as the result. The tests set the clock `now` themselves,
 * which lets them step over the times for which hits, misses and refusals are remembered. Later
 * tests cover lookups that run side by side, a stop in mid-flight and the cache on disk.
 */
#include "GoogleReadingFixture.h"

#include "CalendarSources/Google/GoogleAttendeePhoto.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

namespace tarnwick::reading {
namespace {

using testing::runTask;

const QByteArray personPath = "/people/v1/people/1234";
const QByteArray directoryPath = "/people/v1/people:searchDirectoryPeople";
const QByteArray contactsPath = "/people/v1/people:searchContacts";
const QString imageURL = QStringLiteral("https://lh3.googleusercontent.com/a/photo-1");
const QString pictureURL = QStringLiteral("https://lh3.googleusercontent.com/a/own-picture");

// The bytes are PNG whatever the name says; a test picks just the side length.
QByteArray jpegLikeImage(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// `extraPhotos` goes in unchanged ahead of the photo that should be chosen, so it must end with a
// comma when it isn't empty.
QByteArray personJSON(const char* resourceName, const QString& url, const char* extraPhotos = "")
{
    return QByteArray(R"({"resourceName":")") + resourceName + R"(","photos":[)" + extraPhotos
        + R"({"url":")" + url.toUtf8() + R"(","default":false}]})";
}

Attendee guest(std::optional<QString> email, std::optional<QString> profileID = std::nullopt)
{
    return Attendee{.id = QStringLiteral("participant-0"), .name = QStringLiteral("Guest"), .email = email,
        .googleProfileID = profileID};
}

class GoogleAttendeePhotoTest : public GoogleReadingTest {
protected:
    void SetUp() override
    {
        GoogleReadingTest::SetUp();
        image = jpegLikeImage(200);
        // Lookups return the normalised image, not the bytes the host served, so results are
        // compared with this. value() throws if the image can't be normalised, which stops the
        // test at once.
        thumbnail = normalizedAttendeePhoto(image).value();
    }

    // An answer set here stays for further downloads of the same address, unlike the queued People
    // answers, which are used up one by one.
    void serveImage(const QString& url) { photoTransport->answers[url] = GoogleResponse{.body = image, .status = 200}; }

    std::optional<QByteArray> photo(const Attendee& attendee, std::stop_token stop = {})
    {
        return runTask(provider->photo(attendee, stop));
    }

    QByteArray image;
    QByteArray thumbnail;
};

TEST_F(GoogleAttendeePhotoTest, ReadsThePersonAndDownloadsItsChosenPhoto)
{
    make();
    serveImage(imageURL);
    // Two photos come ahead of the wanted one: the first is marked as a default, the second
    // doesn't say. Both must be passed over for the one that states `"default":false`.
    answer(personPath, personJSON("people/1234", imageURL,
                           R"({"url":"https://lh3.googleusercontent.com/a/default","default":true},)"
                           R"({"url":"https://lh3.googleusercontent.com/a/undeclared"},)"));
    EXPECT_EQ(photo(guest(QStringLiteral("a@x"), QStringLiteral("1234"))), thumbnail);

    const auto people = requestsTo(personPath);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people.front().query(), "personFields=photos");
    EXPECT_EQ(people.front().header("Authorization"), "Bearer access-1");
    ASSERT_EQ(photoTransport->requests.size(), 1u);
    EXPECT_EQ(photoTransport->requests.front().url, QUrl(imageURL));
    EXPECT_FALSE(photoTransport->requests.front().header("Authorization")) << "no token to the image host";
    EXPECT_EQ(photoTransport->requests.front().header("Accept"), "image/*");

    // Served from memory for six hours.
    now = start + 21599;
    EXPECT_EQ(photo(guest(QStringLiteral("a@x"), QStringLiteral("1234"))), thumbnail);
    EXPECT_EQ(server.requests().size(), 1u);
    // At 21600 seconds the remembered photo has expired, one second after it was still served.
    // Person and image are both fetched again, which needs a second queued answer.
    now = start + 21600;
    answer(personPath, personJSON("people/1234", imageURL));
    EXPECT_EQ(photo(guest(QStringLiteral("a@x"), QStringLiteral("1234"))), thumbnail);
    EXPECT_EQ(requestsTo(personPath).size(), 2u);
    EXPECT_EQ(photoTransport->requests.size(), 2u);
}

TEST_F(GoogleAttendeePhotoTest, RefusesWhatCannotBeLookedUp)
{
    make();
    // Group and room carry a usable identifier, so their flags alone are the reason for the
    // refusal.
    Attendee group = guest(QStringLiteral("team@x"), QStringLiteral("1234"));
    group.isGroup = true;
    Attendee room = guest(QStringLiteral("room@x"), QStringLiteral("1234"));
    room.isResource = true;
    EXPECT_FALSE(photo(group));
    EXPECT_FALSE(photo(room));
    // No usable identifier (41 digits, a letter) and no search scope: no key.
    EXPECT_FALSE(photo(guest(QStringLiteral("a@x"), QString(41, u'1'))));
    EXPECT_FALSE(photo(guest(QStringLiteral("a@x"), QStringLiteral("12a4"))));
    EXPECT_TRUE(server.requests().empty());

    // Without credentials the lookup ends before any request, even for an identifier that could be
    // read.
    make(std::nullopt);
    EXPECT_FALSE(photo(guest(QStringLiteral("a@x"), QStringLiteral("1234"))));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(GoogleAttendeePhotoTest, AnswersThatDoNotFitGiveNoPhoto)
{
    make();
    serveImage(imageURL);
    // Each row breaks one condition: a resource name that is merely the start of the requested
    // one, a person with just a default photo, a plain http address, a host that only begins like
    // the image host, a resource name of the wrong type, and a 404.
    const struct {
        QByteArray body;
        int status;
    } answers[] = {
        {personJSON("people/123", imageURL), 200}, // another person
        {R"({"resourceName":"people/1234","photos":[{"url":"https://lh3.googleusercontent.com/a/x","default":true}]})", 200},
        {personJSON("people/1234", QStringLiteral("http://lh3.googleusercontent.com/a/photo-1")), 200},
        {personJSON("people/1234", QStringLiteral("https://googleusercontent.com.evil.example/a")), 200},
        {R"({"resourceName":5})", 200},
        {"{}", 404},
    };
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        // A fresh key each time, so no miss is served from memory.
        const QString id = QStringLiteral("1234");
        routes[personPath].push_back(FakeHttpResponse::json(answers[i].status, answers[i].body));
        // The identifier is the same in each round, so it is the clock that makes the lookup ask
        // again: a miss is kept for 900 seconds, and the rounds lie 1000 apart.
        now = start + double(i) * 1000;
        EXPECT_FALSE(photo(guest(std::nullopt, id))) << i;
    }
    // The addresses are turned down before a download starts, not after one has failed.
    EXPECT_TRUE(photoTransport->requests.empty());
}

TEST_F(GoogleAttendeePhotoTest, TheUsersOwnPictureNeedsAMatchingProfile)
{
    GoogleCredentials own = credentials({QStringLiteral("profile")});
    // The stored address differs from the guest's in case only, and the two must still match.
    own.userProfile = GoogleUserProfile{.sub = QStringLiteral("1234"), .email = QStringLiteral("Ada@Example.com"),
        .email_verified = true, .picture = pictureURL};
    make(own);
    serveImage(pictureURL);
    EXPECT_EQ(photo(guest(QStringLiteral("ada@example.com"))), thumbnail);
    EXPECT_TRUE(server.requests().empty()) << "the picture needs no People request";

    // Another identifier on the user's own entry: nothing at all.
    EXPECT_FALSE(photo(guest(QStringLiteral("ada@example.com"), QStringLiteral("999"))));

    // Without the profile scope the person is read instead.
    own.grantedScopes = std::vector<QString>{QLatin1String(googleCalendarReadOnlyScope)};
    make(own);
    serveImage(imageURL);
    // The guest has no identifier, yet people/1234 is read: the number comes from the user's own
    // profile, matched by address.
    answer(personPath, personJSON("people/1234", imageURL));
    EXPECT_EQ(photo(guest(QStringLiteral("ada@example.com"))), thumbnail);
    EXPECT_EQ(requestsTo(personPath).size(), 1u);
}

TEST_F(GoogleAttendeePhotoTest, SearchesTheDirectoryThenContactsByAddress)
{
    make(credentials({QLatin1String(googleDirectoryReadOnlyScope), QLatin1String(googleContactsReadOnlyScope)}));
    serveImage(imageURL);
    // Three directory pages without the person, then contacts (after a warm-up).
    answer(directoryPath, R"({"people":[{"emailAddresses":[{"value":"other@x"}]}],"nextPageToken":"p+2"})");
    answer(directoryPath, R"({"people":[],"nextPageToken":"p3"})");
    // The third page still offers a token, so the search ends because of the limit of three pages
    // and not for want of more.
    answer(directoryPath, R"({"people":[],"nextPageToken":"p4"})");
    // The empty object answers the warm-up request with its empty query; the next answer is for
    // the search itself.
    answer(contactsPath, "{}");
    answer(contactsPath, QByteArray(R"({"results":[{"person":{"emailAddresses":[{"value":"Ann+Team@X.org"}],"photos":[{"url":")")
            + imageURL.toUtf8() + R"(","default":false,"metadata":{"primary":true}}]}}]})");

    EXPECT_EQ(photo(guest(QStringLiteral("  Ann+Team@X.org\n"), QString(41, u'1'))), thumbnail);

    const auto directory = requestsTo(directoryPath);
    ASSERT_EQ(directory.size(), 3u) << "at most three directory pages";
    // The plus sign must go out as %2B, because a bare plus in a query is commonly read as a
    // space. The page token `p+2` below needs the same treatment.
    EXPECT_EQ(directory[0].query(),
        "query=ann%2Bteam@x.org&readMask=emailAddresses,photos&pageSize=100"
        "&sources=DIRECTORY_SOURCE_TYPE_DOMAIN_PROFILE&sources=DIRECTORY_SOURCE_TYPE_DOMAIN_CONTACT");
    EXPECT_TRUE(directory[1].query().endsWith("&pageToken=p%2B2"));
    EXPECT_TRUE(directory[2].query().endsWith("&pageToken=p3")) << "one page token at a time";
    const auto contacts = requestsTo(contactsPath);
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].query(), "query=&readMask=emailAddresses,photos&pageSize=30");
    EXPECT_EQ(contacts[1].query(), "query=ann%2Bteam@x.org&readMask=emailAddresses,photos&pageSize=30");

    // The address is the memory key: the same guest is not searched again.
    EXPECT_EQ(photo(guest(QStringLiteral("ann+team@x.org"))), thumbnail);
    // Three directory pages and two contacts requests make five; the repeated lookup adds none,
    // though the address is written differently.
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(GoogleAttendeePhotoTest, RefusalsBackOffForFifteenMinutes)
{
    make(credentials({QLatin1String(googleDirectoryReadOnlyScope), QLatin1String(googleContactsReadOnlyScope)}));
    // One lookup meets both refusals: the person read gets 429, the directory search 403, and each
    // is followed by the next source until contacts finds nothing either.
    routes[personPath].push_back(FakeHttpResponse::json(429, "{}"));
    routes[directoryPath].push_back(FakeHttpResponse::json(403, "{}"));
    answer(contactsPath, "{}");
    answer(contactsPath, "{}");
    EXPECT_FALSE(photo(guest(QStringLiteral("a@x"), QStringLiteral("1234"))));

    // Another person: no person read and no directory search for 900 s;
    // contacts search still runs (warmed up again: the last was over 300 s ago).
    now = start + 899;
    answer(contactsPath, "{}");
    answer(contactsPath, "{}");
    EXPECT_FALSE(photo(guest(QStringLiteral("b@x"), QStringLiteral("5678"))));
    EXPECT_EQ(requestsTo(personPath).size(), 1u);
    EXPECT_TRUE(requestsTo("/people/v1/people/5678").empty());
    EXPECT_EQ(requestsTo(directoryPath).size(), 1u);
    // Two lookups with a warm-up and a search each. The first warm-up is 899 seconds old by now,
    // so it isn't reused.
    EXPECT_EQ(requestsTo(contactsPath).size(), 4u);

    // A miss is remembered for 900 s.
    now = start + 1000;
    // The miss dates from start + 899 and is 101 seconds old. The refusals from `start` have run
    // out by now, so without the remembered miss this lookup would send new requests. The total
    // stays at one person read, one directory search and four contacts requests.
    EXPECT_FALSE(photo(guest(QStringLiteral("b@x"), QStringLiteral("5678"))));
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(GoogleAttendeePhotoTest, ConcurrentLookupsShareOneRequest)
{
    make();
    serveImage(imageURL);
    FakeHttpResponse slow = FakeHttpResponse::json(200, personJSON("people/1234", imageURL));
    // The delay keeps the first request open while the second lookup begins.
    slow.delay = std::chrono::milliseconds(100);
    routes[personPath].push_back(slow);

    std::optional<QByteArray> first;
    std::optional<QByteArray> second;
    // The coroutine reads its captures through the lambda object, so the lambda needs a name that
    // outlives the wait and must not be a temporary.
    auto both = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, not when it is awaited, so both lookups
        // are under way before the first co_await.
        auto a = provider->photo(guest(std::nullopt, QStringLiteral("1234")));
        auto b = provider->photo(guest(std::nullopt, QStringLiteral("1234")));
        first = co_await a;
        second = co_await b;
    };
    QCoro::waitFor(both());
    EXPECT_EQ(first, thumbnail);
    EXPECT_EQ(second, thumbnail);
    EXPECT_EQ(requestsTo(personPath).size(), 1u);
    EXPECT_EQ(photoTransport->requests.size(), 1u);
}

TEST_F(GoogleAttendeePhotoTest, AtMostFourLookupsWorkAtOnce)
{
    make();
    for (int id = 1; id <= 5; ++id) {
        FakeHttpResponse slow = FakeHttpResponse::json(404, "{}");
        slow.delay = std::chrono::milliseconds(200);
        routes["/people/v1/people/" + QByteArray::number(id)].push_back(slow);
    }
    std::size_t seenEarly = 0;
    auto all = [&]() -> QCoro::Task<> {
        std::vector<QCoro::Task<std::optional<QByteArray>>> lookups;
        for (int id = 1; id <= 5; ++id)
            lookups.push_back(provider->photo(guest(std::nullopt, QString::number(id))));
        // After 120 ms none of the answers, held back for 200 ms, has arrived, so no place has
        // come free and the fifth request can't have been sent. A wait longer than the delay would
        // let it through and spoil the count.
        co_await QCoro::sleepFor(std::chrono::milliseconds(120));
        seenEarly = server.requests().size();
        for (auto& lookup : lookups)
            co_await lookup;
    };
    QCoro::waitFor(all());
    EXPECT_EQ(seenEarly, 4u);
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(GoogleAttendeePhotoTest, AStopDropsRunningLookups)
{
    make();
    serveImage(imageURL);
    FakeHttpResponse slow = FakeHttpResponse::json(200, personJSON("people/1234", imageURL));
    slow.delay = std::chrono::milliseconds(200);
    routes[personPath].push_back(slow);
    // Meant for the lookup after the stop; the slow answer ahead of it is taken by the one that
    // gets stopped.
    routes[personPath].push_back(FakeHttpResponse::json(200, personJSON("people/1234", imageURL)));

    // Starts with a value so that an empty result at the end shows that the lookup finished and
    // gave nothing, rather than never having set it.
    std::optional<QByteArray> result = QByteArray("unset");
    auto lookup = [&]() -> QCoro::Task<> {
        auto pending = provider->photo(guest(std::nullopt, QStringLiteral("1234")));
        result = co_await pending;
    };
    // Stop once the slow request is in flight, however long a loaded machine takes to send it.
    auto stopSoon = [&]() -> QCoro::Task<> {
        // Polls every 5 ms and gives up after about five seconds, so a request that never comes
        // fails the test instead of hanging it.
        for (int waited = 0; requestsTo(personPath).empty() && waited < 5000; waited += 5)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        provider->stop(false);
    };
    // The lookup begins with this call, so its request can be seen by the polling that follows.
    auto running = lookup();
    QCoro::waitFor(stopSoon());
    QCoro::waitFor(std::move(running));
    EXPECT_FALSE(result);
    // Nothing was remembered: the next lookup asks again.
    EXPECT_EQ(photo(guest(std::nullopt, QStringLiteral("1234"))), thumbnail);
    EXPECT_EQ(requestsTo(personPath).size(), 2u);
}

TEST_F(GoogleAttendeePhotoTest, TheDiskCacheServesTheNextRunAndIsPurgedWithTheAccount)
{
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/photos");
    make(credentials(), std::make_unique<GoogleAttendeePhotoDiskCache>(root));
    serveImage(imageURL);
    answer(personPath, personJSON("people/1234", imageURL));
    EXPECT_EQ(photo(guest(std::nullopt, QStringLiteral("1234"))), thumbnail);

    // The account key is itself a digest of client and refresh token, and the file store digests
    // it once more for the folder's name. That is why the path below applies the digest to this
    // value again.
    const QString account = googlePhotoDigest(QStringLiteral("42-x.apps.googleusercontent.com:refresh-1"));
    const QString file = root + u'/' + googlePhotoDigest(account) + u'/' + googlePhotoDigest(QStringLiteral("id:1234"))
        + QStringLiteral(".photo");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // A new run finds it on disk.
    make(credentials(), std::make_unique<GoogleAttendeePhotoDiskCache>(root));
    // No further answer is queued and the count of person reads stays at one, so the thumbnail
    // must come from disk and not from the memory of the first provider.
    EXPECT_EQ(photo(guest(std::nullopt, QStringLiteral("1234"))), thumbnail);
    EXPECT_EQ(requestsTo(personPath).size(), 1u);

    // Stopping with purging removes the account's files.
    provider->stop(true);
    // stop() is not awaited here, so the removal may still be running when it returns. The pause
    // keeps the event loop turning and gives it time to finish.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + googlePhotoDigest(account)));
}

} // namespace
} // namespace tarnwick::reading
