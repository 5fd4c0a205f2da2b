/*
 * Checks what computers are told when they claim a zone in a WebDAV folder: that they made it,
 * that somebody else's settings hold, that they are refused, or that the claim failed. These four
 * are values of the result, while a server that cannot serve at the moment comes back as its error
 * and is asked again later. Races and access rights are tried on a local server, whose settings
 * file is also read from disk to judge the answers. Error statuses and a write that is overwritten
 * at once are scripted with a fake HTTP server.
 */
#include "AdaptiveStorage/SyncZoneClaim.h"

#include "AdaptiveStorage/WebDavSyncEngine.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/FakeHttpServer.h"
#include "TestSupport/LoopbackDavServer.h"

#include <QFile>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::LoopbackDavServer;
using tarnwick::testing::runTask;

namespace {

const QString claimPassword = QStringLiteral("app-password-1");

class SyncZoneClaimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // The address is ana's folder whatever the login, which is how bob's client comes to knock at
    // a folder that is not his.
    SyncFolder folderOf(const QString& login) const
    {
        return SyncFolder::make(server.folder(QStringLiteral("ana")).toString(), login).value();
    }

    std::unique_ptr<DavClient> client(const QString& login = QStringLiteral("ana"), const QString& password = claimPassword)
    {
        return std::make_unique<DavClient>(folderOf(login), password, 5s);
    }

    // Reads the server's disk and not its answers, so a claim is checked against what was really
    // kept. A file that is absent and one that is empty both give an empty array.
    QByteArray stored(const QString& zone) const
    {
        QFile file(server.pathOf(folderOf(QStringLiteral("ana")).manifest(zone)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    LoopbackDavServer server{std::vector<LoopbackDavServer::User>{
        {QStringLiteral("ana"), claimPassword}, {QStringLiteral("bob"), QStringLiteral("app-password-2")}}};
};

QString freshZone() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Awaiting one after another does not put the claims in sequence: QCoro tasks start running when
// they are called, so all of them are already under way when they arrive here. The vector is taken
// by value so that the tasks live in this coroutine's frame until the last has answered.
QCoro::Task<std::vector<Result<SyncZoneClaim, DavError>>> allOf(std::vector<QCoro::Task<Result<SyncZoneClaim, DavError>>> tasks)
{
    std::vector<Result<SyncZoneClaim, DavError>> results;
    for (auto& task : tasks)
        results.push_back(co_await std::move(task));
    co_return results;
}

} // namespace

// Apache lets two simultaneous If-None-Match writes both succeed and answers
// the MKCOL that loses a race with 403: the claim must still pick one maker.
TEST_F(SyncZoneClaimTest, ComputersClaimingOneZoneAtOnceAllEndWithTheOneMakersSettings)
{
    constexpr int zones = 8;
    constexpr int computers = 4;
    std::vector<std::unique_ptr<DavClient>> clients;
    for (int i = 0; i < computers; ++i)
        clients.push_back(client());
    for (int round = 0; round < zones; ++round) {
        SCOPED_TRACE(round);
        const QString zone = freshZone();
        const SyncFolder folder = folderOf(QStringLiteral("ana"));
        std::vector<QCoro::Task<Result<SyncZoneClaim, DavError>>> claims;
        // The computer's number is part of its settings, so the stored file names the one that
        // won.
        for (int i = 0; i < computers; ++i)
            claims.push_back(claimSyncZone(*clients[i], folder, zone, QByteArray("settings of ") + QByteArray::number(i)));
        const auto results = runTask(allOf(std::move(claims)));

        const QByteArray kept = stored(zone);
        int makers = 0;
        for (int i = 0; i < computers; ++i) {
            ASSERT_TRUE(results[i]) << i;
            if (std::holds_alternative<SyncZoneClaims::Made>(*results[i])) {
                ++makers;
                // Being told `Made` is not enough: the file must hold this computer's own
                // settings, or two makers could each believe they had won.
                EXPECT_EQ(kept, QByteArray("settings of ") + QByteArray::number(i));
            } else {
                const auto* theirs = std::get_if<SyncZoneClaims::Theirs>(&*results[i]);
                ASSERT_NE(theirs, nullptr) << i << " index " << results[i]->index();
                EXPECT_EQ(theirs->manifest, kept);
            }
        }
        EXPECT_EQ(makers, 1);
    }
}

TEST_F(SyncZoneClaimTest, ACollectionLeftWithoutSettingsTakesTheirsWhenTheyComeAndOursOtherwise)
{
    const auto maker = client();
    const auto other = client();
    const SyncFolder folder = folderOf(QStringLiteral("ana"));

    // A maker that was stopped midway: after the wait, these settings are stored.
    const QString abandoned = freshZone();
    ASSERT_EQ(runTask(maker->mkcol(folder.zone(abandoned)))->status, 201);
    // The collection already exists, so this claim meets a zone it did not make and finds no
    // settings in it. It still ends as `Made`, because the settings decide who the maker is.
    const auto taken = runTask(claimSyncZone(*other, folder, abandoned, "ours"));
    ASSERT_TRUE(taken);
    EXPECT_TRUE(std::holds_alternative<SyncZoneClaims::Made>(*taken));
    EXPECT_EQ(stored(abandoned), "ours");

    // A maker still writing: its settings, once they arrive, are the ones taken.
    const QString slow = freshZone();
    ASSERT_EQ(runTask(maker->mkcol(folder.zone(slow)))->status, 201);
    // The timer fires while `runTask` runs the event loop for the claim below, so the write lands
    // in the middle of the claim's wait. The task is kept out here because the callback returns
    // long before the write has been answered.
    std::optional<QCoro::Task<Result<DavAnswer, DavError>>> writing;
    QTimer::singleShot(250ms, [&] { writing.emplace(maker->put(folder.manifest(slow), "theirs", true)); });
    const auto waited = runTask(claimSyncZone(*other, folder, slow, "ours"));
    ASSERT_TRUE(waited);
    const auto* theirs = std::get_if<SyncZoneClaims::Theirs>(&*waited);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->manifest, "theirs");
    EXPECT_EQ(stored(slow), "theirs");
}

TEST_F(SyncZoneClaimTest, AnAccountThatMayNotWriteThereIsRefused)
{
    // One login is valid but has no right to the folder, the other has the right name and a wrong
    // password. Both have to come back as the value `Refused` and leave no settings file.
    const auto intruder = client(QStringLiteral("bob"), QStringLiteral("app-password-2"));
    const auto wrongPassword = client(QStringLiteral("ana"), QStringLiteral("not-the-password"));
    for (DavClient* by : {intruder.get(), wrongPassword.get()}) {
        const QString zone = freshZone();
        const auto refused = runTask(claimSyncZone(*by, folderOf(QStringLiteral("ana")), zone, "ours"));
        ASSERT_TRUE(refused);
        EXPECT_TRUE(std::holds_alternative<SyncZoneClaims::Refused>(*refused));
        EXPECT_TRUE(stored(zone).isEmpty());
    }
}

// Nextcloud answers 503 in maintenance: a claim then waits to be asked again,
// whichever of its requests met it; another error status still fails it.
TEST(SyncZoneClaimAnswers, AServerThatCannotServeNowIsAskedAgainLater)
{
    struct Case {
        const char* name;
        int mkcol;
        int settings; // the GET of "zone.json" after a 405
        bool retried;
    } cases[] = {
        {"making the collection in maintenance", 503, 404, true},
        {"making the collection overloaded", 429, 404, true},
        {"the collection there, its settings failing", 405, 500, true},
        {"making the collection not allowed", 400, 404, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarnwick::testing::FakeHttpServer stub;
        stub.setHandler([&](const tarnwick::testing::FakeHttpRequest& request) {
            // MKCOL gets the first status and any other method the second, so a 405 sends the
            // claim on to read the settings and meet the 500.
            return tarnwick::testing::FakeHttpResponse::text(request.method == "MKCOL" ? c.mkcol : c.settings, {});
        });
        const SyncFolder folder = SyncFolder::make(stub.url(QStringLiteral("/dav/")).toString(), QStringLiteral("ana")).value();
        DavClient client(folder, claimPassword, 5s);
        const auto claim = runTask(claimSyncZone(client, folder, freshZone(), "ours"));
        if (c.retried) {
            // A passing condition is an error of the result, which the engine turns into a
            // back-off. A lasting one is the value `Failed`, so `claim` itself tests true.
            ASSERT_FALSE(claim);
            EXPECT_EQ(claim.error(), DavError::unavailable);
            EXPECT_EQ(WebDavSyncEngine::errorOf(claim.error()), SyncEngineError::unavailable) << "backed off and tried again";
        } else {
            ASSERT_TRUE(claim);
            EXPECT_TRUE(std::holds_alternative<SyncZoneClaims::Failed>(*claim));
        }
    }
}

// rclone answers MKCOL with 201 for a collection that exists and writes over
// a file despite If-None-Match: settings there are read first, never replaced.
TEST(SyncZoneClaimOnRclone, SettingsAlreadyThereAreTakenAndNeverWrittenAgain)
{
    LoopbackDavServer server(tarnwick::testing::DavServerKind::rclone);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const SyncFolder folder = SyncFolder::make(server.folder().toString(), QStringLiteral("ana")).value();
    DavClient first(folder, claimPassword, 5s);
    DavClient second(folder, claimPassword, 5s);
    const QString zone = freshZone();
    const auto made = runTask(claimSyncZone(first, folder, zone, "first"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::holds_alternative<SyncZoneClaims::Made>(*made));

    const auto joined = runTask(claimSyncZone(second, folder, zone, "second"));
    ASSERT_TRUE(joined);
    const auto* theirs = std::get_if<SyncZoneClaims::Theirs>(&*joined);
    ASSERT_NE(theirs, nullptr) << joined->index();
    EXPECT_EQ(theirs->manifest, "first");
    QFile file(server.pathOf(folder.manifest(zone)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first");
}

// A server that took our write and then another computer's over it: what
// the file holds when read back is joined, not claimed as ours.
TEST(SyncZoneClaimAnswers, SettingsWrittenOverSinceOursAreJoined)
{
    tarnwick::testing::FakeHttpServer stub;
    int settingsReads = 0;
    stub.setHandler([&](const tarnwick::testing::FakeHttpRequest& request) {
        using tarnwick::testing::FakeHttpResponse;
        // The first read finds nothing, so the claim writes and is answered 201. The second read,
        // after the write, returns another computer's settings. Trusting the 201 would report
        // `Made` here and leave two computers with different settings.
        if (request.method == "GET")
            return ++settingsReads == 1 ? FakeHttpResponse::text(404, {}) : FakeHttpResponse::text(200, "theirs");
        return FakeHttpResponse::text(201, {});
    });
    const SyncFolder folder = SyncFolder::make(stub.url(QStringLiteral("/dav/")).toString(), QStringLiteral("ana")).value();
    DavClient client(folder, claimPassword, 5s);
    const auto claim = runTask(claimSyncZone(client, folder, freshZone(), "ours"));
    ASSERT_TRUE(claim);
    const auto* theirs = std::get_if<SyncZoneClaims::Theirs>(&*claim);
    ASSERT_NE(theirs, nullptr) << claim->index();
    EXPECT_EQ(theirs->manifest, "theirs");
}
