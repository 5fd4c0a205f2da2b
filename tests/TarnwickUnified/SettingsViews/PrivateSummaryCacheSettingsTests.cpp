/*
 * Tests the settings row that turns on the encrypted cache for private summaries, from its button
 * through PreparationLifecycle to the keyring and the sealed files. The first test sets the
 * lifecycle's state directly; the others press the button and process events until the work has
 * ended. They need the private desktop session and skip without it. A keychain wrapper gives each
 * rig its own key and can hold a read half way, which lets a test stop the model while the key is
 * being fetched.
 */
#include "SettingsViews/PrivateSummaryCacheSettings.h"

#include "AppModel/PreparationLifecycle.h"
#include "Briefs/AgentPrepStorage.h"
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/KeychainPrepKeyResolver.h"
#include "Briefs/PrepCaching.h"
#include "Platform/NativeKeychainReader.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/PrivateKeyringCollection.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <tuple>
#include "TestSupport/Skips.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/ModelLifecycle.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QString partial = QStringLiteral("Encrypted cache enabled \u00b7 some summaries could not be saved");
const QString notEnabled = QStringLiteral("Using temporary summaries \u00b7 access was not enabled");

bool inTestSession() { return !qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"); }

// The do-while wrapper makes the macro a single statement that takes a semicolon. It stands first
// in a test, before a KeyringRig touches the keyring.
#define REQUIRE_TEST_KEYRING()                                                                                          \
    do {                                                                                                                \
        if (!inTestSession())                                                                                           \
            PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";                             \
    } while (false)

// The session's real keyring under a service of the test's own, so no other
// test meets its key; a test may hold the key's read until it lets go.
class TestServiceKeychain final : public KeychainReading {
public:
    std::shared_ptr<NativeKeychainReader> inner = std::make_shared<NativeKeychainReader>();
    // A fresh UUID for each object: a service "x" becomes "test.<uuid>.x", so tests running side
    // by side in one session do not share a key.
    QString prefix = QStringLiteral("test.%1.").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::optional<std::shared_future<void>> hold; // set: each read waits for it
    // Tells the test that a held read has begun. A promise can be fulfilled once and throws on a
    // second try, hence the flag beside it for later reads.
    std::promise<void> entered;
    bool enteredSent = false;

    KeychainItem renamed(KeychainItem item) const
    {
        item.service = prefix + item.service;
        return item;
    }
    // The item already carries the prefix, so it is meant for inner. Passed to this class's own
    // methods it would be prefixed twice and name a different key.
    KeychainItem prepKey() const { return renamed(KeychainPrepKeyResolver(inner).item()); }

    bool serviceReachable() override { return inner->serviceReachable(); }
    KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) override
    {
        // Waits before the keyring is touched and blocks the calling thread, so whoever sets hold
        // must release it from another one.
        if (hold) {
            if (!enteredSent) {
                enteredSent = true;
                entered.set_value();
            }
            hold->wait();
        }
        return inner->copyMatching(renamed(item), allowUnlock);
    }
    KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) override
    {
        // Reading, storing and removing must rename alike, or a stored key would not be found
        // again.
        return inner->store(renamed(item), bytes, allowUnlock);
    }
    KeychainStatus remove(const KeychainItem& item) override { return inner->remove(renamed(item)); }
};

// Timeline summaries in memory that count what they are given.
class CountingTimelineCache final : public TimelineContextCaching {
public:
    explicit CountingTimelineCache(int& stores) : m_stores(stores) {}
    QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> context(QString, Instant) override
    {
        // Each lookup is a miss, so nothing is served from this cache.
        co_return std::optional<CachedTimelineContext>();
    }
    QCoro::Task<Result<void, PrepCacheError>> store(CachedTimelineContext) override
    {
        // Counts and keeps nothing; the number lives in the rig, so it can be read although the
        // model owns the cache.
        ++m_stores;
        co_return Success{};
    }
    QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString>) override { co_return Success{}; }

private:
    int& m_stores;
};

// A model beyond a check run: its key on the session's keyring, the agent
// briefs' sealed cache in a folder of the test's own (tests run side by side
// in one session), the summaries counted.
struct KeyringRig {
    // The order of these members matters. The model's setup uses the keychain, the counter and the
    // folder, so they come first and outlive it; the view refers to the model, so it comes last
    // and is destroyed first.
    std::shared_ptr<TestServiceKeychain> keychain = std::make_shared<TestServiceKeychain>();
    int timelineStores = 0;
    QTemporaryDir home;
    QString folder = home.filePath(QStringLiteral("MeetingPrep"));
    BriefSettingsModel fixture{Settings{}, {}, nullptr,
        BriefSettingsModel::PrivateCache{.keyring = keychain,
            .timelineContextCache = [this] { return std::make_unique<CountingTimelineCache>(timelineStores); },
            .briefFolder = folder}};
    PrivateSummaryCacheSettings view{fixture.model->preparationLifecycle(), fixture.model->demo()};

    // Runs before the members are destroyed, so the keychain is still there. It removes the key
    // that enabling may have left in the session's keyring.
    ~KeyringRig() { keychain->inner->remove(keychain->prepKey()); }

    PreparationLifecycle& lifecycle() { return fixture.model->preparationLifecycle(); }
    // An agent brief kept in memory while no key is held.
    QString keepBriefInMemory()
    {
        ValidatedBrief brief;
        // A cache key is 64 hexadecimal digits.
        brief.cacheKey = QString::fromLatin1(
            QCryptographicHash::hash(QUuid::createUuid().toByteArray(), QCryptographicHash::Sha256).toHex());
        brief.generatedAt = TimelineModel::start;
        brief.expiresAt = TimelineModel::start + 3600;
        // Without a key the store reports failure, yet the brief stays in memory, ready to be
        // sealed once a key arrives. The returned path is where its sealed file should then
        // appear.
        const auto stored = runTask(fixture.model->agentFeatures().storage().agentDiskCache().store(brief));
        EXPECT_FALSE(stored) << "no key yet";
        return folder + u'/' + brief.cacheKey + QStringLiteral(".sealed");
    }
    bool enablingEnded()
    {
        QElapsedTimer clock;
        clock.start();
        // Both flags must clear: the one behind the button and the one for the running task.
        // Events are processed meanwhile because the result comes back through the event loop;
        // after 20 seconds the wait gives up with false.
        while (lifecycle().privateCacheUnlocking() || lifecycle().privateCacheTaskRunning()) {
            if (clock.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
};

} // namespace

TEST(PrivateSummaryCacheSettings, TheButtonWaitsOnlyWhileEnablingAndOnceEverythingIsSealed)
{
    struct Case {
        QString status;
        bool unlocking;
        const char* title;
        bool enabled;
    };
    // The button is enabled when nothing is running and the status is not the full "Encrypted
    // cache enabled". A partial result therefore stays open to a retry, and while enabling the
    // title gives way to "Enabling…" whatever the status.
    const Case cases[] = {
        {QStringLiteral("Temporary summaries"), false, "Enable encrypted cache…", true},
        {QStringLiteral("Temporary summaries"), true, "Enabling…", false},
        {QStringLiteral("Encrypted cache enabled"), false, "Enable encrypted cache…", false},
        {partial, false, "Enable encrypted cache…", true},
        {partial, true, "Enabling…", false},
        {notEnabled, false, "Enable encrypted cache…", true},
    };
    BriefSettingsModel fixture;
    PrivateSummaryCacheSettings view(fixture.model->preparationLifecycle(), fixture.model->demo());
    EXPECT_TRUE(view.demoNote().isHidden());
    PreparationLifecycle& lifecycle = fixture.model->preparationLifecycle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString() + (c.unlocking ? " while enabling" : ""));
        // The view follows the model's signals by itself.
        lifecycle.setPrivateCacheStatus(c.status);
        lifecycle.setPrivateCacheUnlocking(c.unlocking);
        // Read straight after the setters, with no events processed, so the view must update
        // within the signal.
        EXPECT_EQ(view.status().text(), c.status);
        EXPECT_EQ(view.enableButton().text(), QString::fromUtf8(c.title));
        EXPECT_EQ(view.enableButton().accessibleName(), QString::fromUtf8(c.title));
        EXPECT_EQ(view.enableButton().isEnabled(), c.enabled);
    }
}

TEST(PrivateSummaryCacheSettings, EnablingOnTheKeyringMakesTheKeyAndSealsWhatTheCacheHeld)
{
    REQUIRE_TEST_KEYRING();
    KeyringRig rig;
    const QString sealed = rig.keepBriefInMemory();
    EXPECT_EQ(rig.view.status().text(), "Temporary summaries");

    rig.view.enableButton().click();
    // The waiting state must be in place when click returns, before any event is processed.
    EXPECT_EQ(rig.view.enableButton().text(), "Enabling…");
    EXPECT_FALSE(rig.view.enableButton().isEnabled());
    rig.fixture.model->preparationLifecycle().unlockPrivateCache(); // a second press while the first runs is nothing
    ASSERT_TRUE(rig.enablingEnded());

    EXPECT_EQ(rig.view.status().text(), "Encrypted cache enabled");
    EXPECT_EQ(rig.view.enableButton().text(), "Enable encrypted cache…");
    EXPECT_FALSE(rig.view.enableButton().isEnabled());
    // Read through inner with the prefixed item and without leave to unlock, so this looks at the
    // keyring itself and not at what the model reports.
    const KeychainRead key = rig.keychain->inner->copyMatching(rig.keychain->prepKey(), false);
    ASSERT_TRUE(key.bytes);
    // The key is 32 bytes, that is 256 bits.
    EXPECT_EQ(key.bytes->size(), 32);
    EXPECT_TRUE(QFile::exists(sealed)) << sealed.toStdString();
    EXPECT_EQ(rig.timelineStores, 0) << "summaries in memory are skipped, not rewritten";
}

TEST(PrivateSummaryCacheSettings, AFirstCacheThatCannotBeSealedLeavesTheButtonForARetry)
{
    REQUIRE_TEST_KEYRING();
    KeyringRig rig;
    const QString sealed = rig.keepBriefInMemory();
    // A file where the sealed folder belongs.
    QDir().mkpath(QFileInfo(rig.folder).path());
    {
        // A plain file with the folder's name keeps the folder from being made, so the key can be
        // created while sealing fails. The inner block closes the file before enabling starts.
        QFile blocker(rig.folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    rig.view.enableButton().click();
    ASSERT_TRUE(rig.enablingEnded());
    EXPECT_EQ(rig.view.status().text(), partial) << "the key is held, the brief was not sealed";
    EXPECT_TRUE(rig.view.enableButton().isEnabled()) << "a partial failure can be tried again";
    EXPECT_EQ(rig.view.enableButton().text(), "Enable encrypted cache…");

    // Retried once the folder can be made: the brief kept in memory is sealed.
    ASSERT_TRUE(QFile::remove(rig.folder));
    // The second press starts with the key already held. That the file appears shows the first
    // failure did not drop the brief from memory.
    rig.view.enableButton().click();
    ASSERT_TRUE(rig.enablingEnded());
    EXPECT_EQ(rig.view.status().text(), "Encrypted cache enabled");
    EXPECT_FALSE(rig.view.enableButton().isEnabled());
    EXPECT_TRUE(QFile::exists(sealed));
}

TEST(PrivateSummaryCacheSettings, ALockedKeyringLeavesTheSummariesTemporary)
{
    REQUIRE_TEST_KEYRING();
    KeyringRig rig;
    PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().isEmpty());
    const KeychainItem item = rig.keychain->prepKey();
    // The item carries the same schema, service and account as the rig's key, so the lookup finds
    // it, but in a collection that is locked. It must be added before the lock.
    ASSERT_TRUE(collection.addItem({{QStringLiteral("xdg:schema"), QLatin1String(NativeKeychainReader::schemaName)},
                                       {QStringLiteral("service"), item.service},
                                       {QStringLiteral("account"), item.account}},
        QByteArray(32, '\x11')));
    ASSERT_TRUE(collection.lock());

    rig.view.enableButton().click();
    ASSERT_TRUE(rig.enablingEnded());
    EXPECT_EQ(rig.view.status().text(), notEnabled);
    EXPECT_TRUE(rig.view.enableButton().isEnabled());
    EXPECT_TRUE(collection.isLocked()) << "nothing asked to unlock it";
}

TEST(PrivateSummaryCacheSettings, AModelStoppedWhileTheKeyIsReadChangesNothingAndClearsTheFlags)
{
    REQUIRE_TEST_KEYRING();
    KeyringRig rig;
    const QString sealed = rig.keepBriefInMemory();
    std::promise<void> release;
    // Set before the click, since the read may begin at once. The shared future lets several reads
    // wait for the one release.
    rig.keychain->hold = release.get_future().share();
    std::future<void> entered = rig.keychain->entered.get_future();

    rig.view.enableButton().click();
    // No events are processed while waiting, so the read has to run on a thread other than the
    // test's; otherwise this would time out.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Stopping comes while the read is held and before the release, so the key arrives at a model
    // that has already stopped. The result of stop is dropped on purpose.
    std::ignore = rig.fixture.model->lifecycle().stop();
    release.set_value();
    // Even after the stop the flags must clear, or the button would stay at "Enabling…" and this
    // wait would fail.
    ASSERT_TRUE(rig.enablingEnded());

    EXPECT_EQ(rig.view.status().text(), "Temporary summaries");
    EXPECT_FALSE(rig.lifecycle().privateCacheUnlocking());
    EXPECT_FALSE(rig.lifecycle().privateCacheTaskRunning());
    EXPECT_FALSE(QFile::exists(sealed)) << "nothing was written";
    rig.fixture.model->preparationLifecycle().unlockPrivateCache();
    EXPECT_FALSE(rig.lifecycle().privateCacheUnlocking()) << "a stopped model starts no enabling";
}
