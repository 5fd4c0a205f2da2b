/*
 * Drives DavClient over real loopback connections and checks what each request comes back as. One
 * fixture runs against a WebDAV server, for true status codes, ETags and files on disk; the other
 * scripts a fake HTTP server to redirect, stall, trickle or delay. A call on the client yields a
 * task, which davRun finishes and reduces to either a status or a DavError, so both kinds of
 * ending fit the same comparison. Several tests also count requests, connections or hang-ups on
 * the server side, because the client's result alone cannot show that nothing was sent.
 */
#include "AdaptiveStorage/DavClient.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/FakeHttpServer.h"
#include "TestSupport/LoopbackClient.h"
#include "TestSupport/LoopbackDavServer.h"
#include "TestSupport/Paths.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::FakeHttpRequest;
using tarnwick::testing::FakeHttpResponse;
using tarnwick::testing::FakeHttpServer;
using tarnwick::testing::LoopbackDavServer;
using tarnwick::testing::runTask;
using tarnwick::testing::spinUntil;

namespace {

const QString davPassword = QStringLiteral("app-password-1");
// Limit for tests that are not about size: 1 << 20 is 1048576 bytes, well above the bodies they
// receive.
constexpr qsizetype davAnyLength = 1 << 20;

using DavTask = QCoro::Task<Result<DavAnswer, DavError>>;
// An answer's status or the error: one value to compare in a table.
using DavOutcome = std::variant<int, DavError>;

// An HTTP error such as 404 is still an answer, so it lands in the int alternative; DavError is
// left for requests that gave no usable answer. Variants holding different alternatives never
// compare equal, so a status cannot pass for an error.
DavOutcome davOutcome(const Result<DavAnswer, DavError>& result)
{
    if (result)
        return result->status;
    return result.error();
}

DavOutcome davRun(DavTask task) { return davOutcome(runTask(std::move(task))); }

// Uses EXPECT_TRUE because the ASSERT_ macros return without a value and so only compile in void
// functions.
SyncFolder davFolderAt(const QUrl& address, const QString& login = QStringLiteral("ana"))
{
    auto folder = SyncFolder::make(address.toString(), login);
    EXPECT_TRUE(folder.hasValue()) << address.toString().toStdString();
    return std::move(folder).value();
}

void davWriteFile(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    // Flushed first: writing after the time is set would date the file now.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Against a real Apache with mod_dav: ana and bob, each with a folder of their own.
class DavClientServerTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that did not start.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // The login and the folder's owner are separate parameters so that a test can point one user's
    // valid credentials at another user's folder.
    std::unique_ptr<DavClient> client(const QString& login = QStringLiteral("ana"), const QString& password = davPassword,
        const QString& folderOf = QStringLiteral("ana"))
    {
        return std::make_unique<DavClient>(davFolderAt(server.folder(folderOf), login), password, 5s);
    }

    // QUrl::resolved replaces whatever follows the last slash of the base, so this lands inside
    // the folder only while the folder's address ends in a slash.
    QUrl inFolder(const QString& relative) const { return server.folder().resolved(QUrl(relative)); }

    LoopbackDavServer server{std::vector<LoopbackDavServer::User>{
        {QStringLiteral("ana"), davPassword}, {QStringLiteral("bob"), QStringLiteral("app-password-2")}}};
};

// The rows share one server and depend on their order: the first mkcol creates zone/ (201), which
// makes the second fail (405) and gives the puts a place to write. Likewise the create-only put
// succeeds once (201) and is then refused (412), until a plain put overwrites the file (204).
TEST_F(DavClientServerTest, ErrorStatusesAreAnswers)
{
    const auto ana = client();
    const auto wrongPassword = client(QStringLiteral("ana"), QStringLiteral("not-it"));
    const auto bob = client(QStringLiteral("bob"), QStringLiteral("app-password-2"), QStringLiteral("ana"));
    const QUrl folder = server.folder();
    const QUrl zone = inFolder(QStringLiteral("zone/"));
    const QUrl record = inFolder(QStringLiteral("zone/r.prep"));
    struct Step {
        const char* what;
        // Held as a callable so that a request is made only when its row is reached; a QCoro task
        // starts running as soon as it is called, not when it is awaited.
        std::function<DavTask()> call;
        int status;
    };
    const Step steps[] = {
        {"the folder's properties", [&] { return ana->propfind(folder, 0, davAnyLength); }, 207},
        {"a wrong password", [&] { return wrongPassword->propfind(folder, 0, davAnyLength); }, 401},
        {"another user's folder", [&] { return bob->propfind(folder, 0, davAnyLength); }, 401},
        {"a new collection", [&] { return ana->mkcol(zone); }, 201},
        {"an existing collection", [&] { return ana->mkcol(zone); }, 405},
        {"a new file, created only", [&] { return ana->put(record, "one", true); }, 201},
        {"an existing file, created only", [&] { return ana->put(record, "two", true); }, 412},
        {"an existing file, replaced", [&] { return ana->put(record, "three", false); }, 204},
        {"a missing file", [&] { return ana->get(inFolder(QStringLiteral("zone/none.prep")), std::nullopt, davAnyLength); }, 404},
    };
    for (const Step& step : steps)
        EXPECT_EQ(davRun(step.call()), DavOutcome(step.status)) << step.what;
    // Read from disk rather than through the client, so the check does not depend on get working.
    EXPECT_EQ(tarnwick::testing::contents(server.pathOf(record)), "three");

    // Depth 1 covers the collection and its direct members, which is why r.prep must show up; the
    // depth 0 requests above ask about the folder alone.
    const auto listing = runTask(ana->propfind(zone, 1, davAnyLength));
    ASSERT_TRUE(listing.hasValue());
    EXPECT_EQ(listing->status, 207);
    EXPECT_TRUE(listing->body.contains("r.prep")) << listing->body.toStdString();
    EXPECT_TRUE(listing->body.contains("getetag")) << listing->body.toStdString();
}

// Apache's mod_dav gives a file modified within the last second a weak ETag
// (W/"…"), since another change in the same second would keep it; If-Match
// compares strongly, so a weak one never matches. The file here is dated a
// minute back to get a strong one.
TEST_F(DavClientServerTest, GetIfMatchNeedsTheStoredStrongETag)
{
    const auto ana = client();
    const QUrl record = inFolder(QStringLiteral("r.prep"));
    davWriteFile(server.pathOf(record), "stored", QDateTime::currentDateTime().addSecs(-60));

    const auto plain = runTask(ana->get(record, std::nullopt, davAnyLength));
    ASSERT_TRUE(plain.hasValue());
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->body, "stored");
    // Fatal because the ETag is dereferenced from here on.
    ASSERT_TRUE(plain->etag.has_value());
    EXPECT_FALSE(plain->etag->startsWith(QLatin1String("W/"))) << plain->etag->toStdString();

    struct Case {
        QString ifMatch;
        int status;
    };
    // The ETag goes back exactly as received, quotes included. The second case is quoted too, so
    // it is a well-formed tag that simply does not match.
    for (const Case& c : {Case{*plain->etag, 200}, Case{QStringLiteral("\"not-it\""), 412}})
        EXPECT_EQ(davRun(ana->get(record, c.ifMatch, davAnyLength)), DavOutcome(c.status)) << c.ifMatch.toStdString();

    // This put dates the file to now, so the get right after it sees a weak ETag. Sending that tag
    // back yields 412 although the file has not changed. Keep these steps together: a pause of
    // more than a second would let the tag turn strong.
    ASSERT_EQ(davRun(ana->put(record, "fresh", false)), DavOutcome(204));
    const auto fresh = runTask(ana->get(record, std::nullopt, davAnyLength));
    ASSERT_TRUE(fresh.hasValue() && fresh->etag.has_value());
    EXPECT_TRUE(fresh->etag->startsWith(QLatin1String("W/"))) << fresh->etag->toStdString();
    EXPECT_EQ(davRun(ana->get(record, fresh->etag, davAnyLength)), DavOutcome(412));
}

TEST_F(DavClientServerTest, AnAnswerLongerThanTheLimitIsTooLarge)
{
    const auto ana = client();
    const QUrl record = inFolder(QStringLiteral("big.prep"));
    davWriteFile(server.pathOf(record), QByteArray(4096, 'x'), QDateTime::currentDateTime().addSecs(-60));
    struct Case {
        qsizetype limit;
        DavOutcome expected;
    };
    // The limit is inclusive: the 4096-byte file passes at 4096 and fails at 4095.
    for (const Case& c : {Case{4096, 200}, Case{4095, DavError::tooLarge}})
        EXPECT_EQ(davRun(ana->get(record, std::nullopt, c.limit)), c.expected) << c.limit;
    // Listings obey the limit as well; the XML describing the folder is longer than 100 bytes.
    EXPECT_EQ(davRun(ana->propfind(server.folder(), 1, 100)), DavOutcome(DavError::tooLarge));
}

TEST_F(DavClientServerTest, AStoppedServerIsOfflineUntilItComesBack)
{
    const auto ana = client();
    EXPECT_EQ(davRun(ana->propfind(server.folder(), 0, davAnyLength)), DavOutcome(207));
    server.stop();
    EXPECT_EQ(davRun(ana->propfind(server.folder(), 0, davAnyLength)), DavOutcome(DavError::offline));
    QString error;
    // The client keeps the folder address it was built with, so the 207 below relies on the
    // restarted server coming back at that same address.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_EQ(davRun(ana->propfind(server.folder(), 0, davAnyLength)), DavOutcome(207));
}

// A stand-in server for what Apache will not do on demand: stall, redirect,
// send an answer of unknown length.
class DavClientStubTest : public ::testing::Test {
protected:
    // The time-out is a parameter so that tests which wait for it to expire can keep it short.
    std::unique_ptr<DavClient> client(std::chrono::milliseconds timeout = 5s)
    {
        return std::make_unique<DavClient>(davFolderAt(stub.url(QStringLiteral("/dav/"))), davPassword, timeout);
    }
    QUrl at(const QString& path) const { return stub.url(QStringLiteral("/dav/") + path); }

    FakeHttpServer stub;
};

// An origin is scheme, host and port together, and each URL here departs from the folder's in one
// of them: the port, the host name, then the scheme. The name localhost counts as different even
// if it leads to the same machine.
TEST_F(DavClientStubTest, AURLOfAnotherOriginIsRefusedUnsent)
{
    FakeHttpServer elsewhere;
    const auto ana = client();
    const QUrl urls[] = {
        elsewhere.url(QStringLiteral("/dav/r.prep")),
        QUrl(QStringLiteral("http://localhost:%1/dav/r.prep").arg(stub.port())),
        QUrl(QStringLiteral("https://127.0.0.1:%1/dav/r.prep").arg(stub.port())),
    };
    for (const QUrl& url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_EQ(davRun(ana->get(url, std::nullopt, davAnyLength)), DavOutcome(DavError::insecure));
        EXPECT_EQ(davRun(ana->put(url, "secret", false)), DavOutcome(DavError::insecure));
    }
    // Counts connections rather than requests, so even a connection opened and dropped without a
    // request would fail the test.
    EXPECT_EQ(stub.connectionCount() + elsewhere.connectionCount(), 0);
}

TEST_F(DavClientStubTest, FollowsRedirectsWithinTheFolderOriginOnly)
{
    FakeHttpServer elsewhere;
    // The handler captures this by reference, so assigning it in the loop below redirects the next
    // request to that row's target.
    QUrl location;
    stub.setHandler([&](const FakeHttpRequest& request) {
        // The target must be answered before the redirect is built, otherwise the same-origin row
        // would be redirected to itself again and again.
        if (request.path() == "/dav/moved")
            return FakeHttpResponse::text(200, "moved");
        FakeHttpResponse redirect = FakeHttpResponse::text(307, {});
        redirect.headers.emplace_back("Location", location.toEncoded());
        return redirect;
    });
    const auto ana = client();
    struct Case {
        const char* what;
        QUrl target;
        DavOutcome expected;
    };
    const Case cases[] = {
        {"the same origin", at(QStringLiteral("moved")), 200},
        {"another port", elsewhere.url(QStringLiteral("/dav/moved")), DavError::redirected},
        {"another host name", QUrl(QStringLiteral("http://localhost:%1/dav/moved").arg(stub.port())), DavError::redirected},
    };
    for (const Case& c : cases) {
        location = c.target;
        EXPECT_EQ(davRun(ana->get(at(QStringLiteral("start")), std::nullopt, davAnyLength)), c.expected) << c.what;
    }
    // The other-port target is a live server, so a followed redirect would have been counted here.
    EXPECT_EQ(elsewhere.connectionCount(), 0);
    ASSERT_EQ(stub.requests().size(), 4u); // the followed redirect, then the first request of each refused one
    EXPECT_EQ(stub.requests()[1].path(), "/dav/moved");
    // The followed request must carry the credentials again, which is why redirects may not leave
    // the folder's origin.
    EXPECT_EQ(stub.requests()[1].header("Authorization"), "Basic " + QByteArray("ana:" + davPassword.toUtf8()).toBase64());
}

// The redirect target lies in the folder's own origin, where a get would be allowed to follow, so
// the refusal comes from the kind of request. Three calls must leave three requests; following any
// of them would add a fourth.
TEST_F(DavClientStubTest, AListingOrWriteIsNeverRedirected)
{
    stub.setHandler([&](const FakeHttpRequest&) {
        FakeHttpResponse redirect = FakeHttpResponse::text(302, {});
        redirect.headers.emplace_back("Location", at(QStringLiteral("moved/")).toEncoded());
        return redirect;
    });
    const auto ana = client();
    EXPECT_EQ(davRun(ana->propfind(at(QStringLiteral("zone/")), 1, davAnyLength)), DavOutcome(DavError::redirected));
    EXPECT_EQ(davRun(ana->mkcol(at(QStringLiteral("zone/")))), DavOutcome(DavError::redirected));
    EXPECT_EQ(davRun(ana->put(at(QStringLiteral("zone/r.prep")), "sealed", false)), DavOutcome(DavError::redirected));
    ASSERT_EQ(stub.requests().size(), 3u) << "nothing sent on to the redirect's target";
}

// The gaps between bytes stay below the time-out, so timedOut can only come from a second bound on
// the whole request.
TEST_F(DavClientStubTest, AServerTricklingItsAnswerIsEndedWithinSixTimeOuts)
{
    // A byte every 200 ms keeps a 300 ms silence bound happy for 40 s.
    FakeHttpResponse trickle = FakeHttpResponse::text(200, QByteArray(200, 'x'));
    trickle.chunkSize = 1;
    trickle.chunkPause = 200ms;
    stub.enqueue(trickle);
    const auto ana = client(300ms);
    EXPECT_EQ(davRun(ana->get(at(QStringLiteral("r.prep")), std::nullopt, davAnyLength)), DavOutcome(DavError::timedOut));
    // Polled because the server may notice the closed connection a little after the client's task
    // has finished.
    EXPECT_TRUE(spinUntil([&] { return stub.abandonedCount() == 1; }, 5s)) << "the client hung up before the answer ended";
}

TEST_F(DavClientStubTest, AnAnswerWithoutLengthIsAbandonedOnceItPassesTheLimit)
{
    // 1 MiB as 64 HTTP chunks, trickled out in pieces.
    QByteArray chunked;
    // The size line is hexadecimal: 4000 is 0x4000, or 16384 bytes, and 64 of those make 1048576.
    for (int i = 0; i < 64; ++i)
        chunked += "4000\r\n" + QByteArray(0x4000, 'x') + "\r\n";
    chunked += "0\r\n\r\n";
    FakeHttpResponse trickle = FakeHttpResponse::text(200, chunked);
    trickle.headers.emplace_back("Transfer-Encoding", "chunked");
    trickle.closeDelimited = true;
    // This is how much the server writes at a time, separate from the HTTP chunks above. With
    // framing the body is 1049093 bytes, so it takes 65 writes with 10 ms pauses, leaving the
    // client time to hang up before the end.
    trickle.chunkSize = 0x4000;
    trickle.chunkPause = 10ms;
    stub.enqueue(trickle);

    const auto ana = client();
    // 0x8000 bytes is exactly two HTTP chunks, so the third one passes the limit.
    EXPECT_EQ(davRun(ana->get(at(QStringLiteral("big.prep")), std::nullopt, 0x8000)), DavOutcome(DavError::tooLarge));
    EXPECT_TRUE(spinUntil([&] { return stub.abandonedCount() == 1; }, 5s));
}

TEST_F(DavClientStubTest, ADeclaredLengthOverTheLimitEndsItBeforeTheBody)
{
    // The body never comes: only the declared length can end this in time.
    FakeHttpResponse headOnly = FakeHttpResponse::text(200, "x");
    // One byte more than the 0x8000 limit passed to get.
    headOnly.declaredLength = 0x8001;
    headOnly.stallAfterHead = true;
    stub.enqueue(headOnly);
    // If the declared length were ignored, the stalled body would run into this time-out and the
    // result would be timedOut instead of tooLarge.
    const auto ana = client(2s);
    EXPECT_EQ(davRun(ana->get(at(QStringLiteral("big.prep")), std::nullopt, 0x8000)), DavOutcome(DavError::tooLarge));
}

TEST_F(DavClientStubTest, SilenceLongerThanTheTimeOutEndsARequest)
{
    FakeHttpResponse noHead = FakeHttpResponse::text(200, "late");
    noHead.delay = 3s;
    FakeHttpResponse noBody = FakeHttpResponse::text(200, "never");
    noBody.stallAfterHead = true;
    // One client serves both cases, so the second also shows that a timed-out request does not
    // block the next one.
    const auto ana = client(300ms);
    for (const FakeHttpResponse& response : {noHead, noBody}) {
        stub.enqueue(response);
        EXPECT_EQ(davRun(ana->get(at(QStringLiteral("r.prep")), std::nullopt, davAnyLength)), DavOutcome(DavError::timedOut))
            << (response.stallAfterHead ? "after the head" : "before the head");
    }
}

TEST_F(DavClientStubTest, RequestsRunOneAtATimeInOrder)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<QByteArray, qint64>> arrivals;
    stub.setHandler([&](const FakeHttpRequest& request) {
        arrivals.emplace_back(request.path(), clock.elapsed());
        FakeHttpResponse response = FakeHttpResponse::text(200, "ok");
        // The current request is already recorded, so a size of 1 means the first arrival; only
        // its answer is held back.
        response.delay = arrivals.size() == 1 ? 300ms : 0ms;
        return response;
    });
    const auto ana = client();
    // Both requests are issued before either is awaited, so keeping them apart is the client's job
    // and not a result of the test's own order.
    auto first = ana->get(at(QStringLiteral("a")), std::nullopt, davAnyLength);
    auto second = ana->put(at(QStringLiteral("b")), "b", false);
    EXPECT_EQ(davRun(std::move(first)), DavOutcome(200));
    EXPECT_EQ(davRun(std::move(second)), DavOutcome(200));
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].first, "/dav/a");
    EXPECT_EQ(arrivals[1].first, "/dav/b");
    // The second may arrive only after the first answer's 300 ms delay; 250 leaves 50 ms for
    // timing jitter.
    EXPECT_GE(arrivals[1].second - arrivals[0].second, 250);
}

TEST_F(DavClientStubTest, CancellingOrDestroyingEndsTheRunningAndQueuedRequests)
{
    FakeHttpResponse late = FakeHttpResponse::text(200, "late");
    late.delay = 2s;
    stub.setHandler([&](const FakeHttpRequest&) { return late; });
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        // The stub keeps its requests across both rounds, so the counts are taken relative to
        // this. The first round leaves two, its running request and the final get, and the second
        // starts from there.
        const auto before = stub.requests().size();
        auto ana = client();
        auto running = ana->get(at(QStringLiteral("a")), std::nullopt, davAnyLength);
        auto queued = ana->mkcol(at(QStringLiteral("zone/")));
        // Waits until the first request has reached the server, so that one request is truly
        // running and the other still queued when the client is stopped.
        ASSERT_TRUE(spinUntil([&] { return stub.requests().size() == before + 1; }, 5s));
        if (destroy)
            ana.reset();
        else
            ana->cancel();
        // Both tasks outlive the client in the destroyed round and must still finish, with
        // cancelled, instead of hanging.
        EXPECT_EQ(davRun(std::move(running)), DavOutcome(DavError::cancelled));
        EXPECT_EQ(davRun(std::move(queued)), DavOutcome(DavError::cancelled));
        // Unchanged since the wait above: the queued mkcol never went out.
        EXPECT_EQ(stub.requests().size(), before + 1);
        if (!destroy) {
            // The handler reads late by reference, so this makes the next answer immediate. It
            // shows that a cancelled client still works, and the delay is restored for the
            // destroyed round.
            late.delay = 0ms;
            EXPECT_EQ(davRun(ana->get(at(QStringLiteral("a")), std::nullopt, davAnyLength)), DavOutcome(200));
            late.delay = 2s;
        }
    }
}

} // namespace
