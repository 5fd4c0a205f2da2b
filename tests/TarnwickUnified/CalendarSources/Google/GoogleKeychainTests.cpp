/*
 * Checks how GoogleKeychain turns vault calls into keychain reader calls, and which storage mode
 * it picks. The first tests use a MemoryKeychainReader, whose call log, items and flags for
 * locked, failing and reachable are read and set through a raw pointer while the vault owns the
 * reader. The fixture tests at the end go through NativeKeychainReader to a real secret service
 * and run only inside the private desktop session. There each test works on a service name of its
 * own and removes its items afterwards.
 */
#include "CalendarSources/Google/GoogleCredentials.h"
#include "CalendarSources/Google/GoogleKeychain.h"
#include "Platform/MemoryKeychainReader.h"
#include "Platform/NativeKeychainReader.h"

#include "TestSupport/PrivateKeyringCollection.h"
#include "TestSupport/Coroutines.h"

#include <QUuid>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

namespace tarnwick {
namespace {

using Call = MemoryKeychainReader::Call;

// The keychain owns the reader, so the raw pointer is valid only while the keychain lives. Tests
// keep both together through a structured binding.
struct Vault {
    MemoryKeychainReader* reader;
    std::unique_ptr<GoogleKeychain> keychain;
};

Vault makeVault(GoogleKeychainOptions options = {})
{
    auto reader = std::make_unique<MemoryKeychainReader>();
    // The raw pointer must be taken before the move, because the unique_ptr is null afterwards.
    auto* raw = reader.get();
    return {raw, std::make_unique<GoogleKeychain>(std::move(reader), std::move(options))};
}

// The item that a vault built without options works on. Its service and account together form the
// key into the memory reader's items.
const KeychainItem defaultItem{.service = QStringLiteral("local.tarnwick.google"), .account = QStringLiteral("desktop-oauth")};

TEST(GoogleKeychain, BackgroundCallsNeverUnlockAndSignInMay)
{
    auto [reader, vault] = makeVault();
    EXPECT_FALSE(vault->isSessionOnly());
    EXPECT_FALSE(vault->usesSignedLoginKeychain());
    EXPECT_EQ(vault->item(), defaultItem);

    ASSERT_TRUE(vault->saveAllowingInteraction("{}").hasValue());
    const auto loaded = vault->load();
    ASSERT_TRUE(loaded.hasValue());
    EXPECT_EQ(*loaded, QByteArray("{}"));
    ASSERT_TRUE(vault->save("{1}").hasValue());
    ASSERT_TRUE(vault->loadAllowingInteraction().hasValue());
    ASSERT_TRUE(vault->remove().hasValue());
    // The last value of each entry is allowUnlock. It is true just for the two AllowingInteraction
    // calls. Plain load, save and remove pass false, so background work cannot raise an unlock
    // prompt.
    const std::vector<Call> expected{
        {Call::Kind::store, defaultItem, true},
        {Call::Kind::copyMatching, defaultItem, false},
        {Call::Kind::store, defaultItem, false},
        {Call::Kind::copyMatching, defaultItem, true},
        {Call::Kind::remove, defaultItem, false},
    };
    EXPECT_EQ(reader->calls, expected);
}

TEST(GoogleKeychain, ALockedKeyringFailsInTheBackgroundAndOpensForSignIn)
{
    auto [reader, vault] = makeVault();
    reader->items[{defaultItem.service, defaultItem.account}] = "{}";
    reader->locked = true;

    const auto background = vault->load();
    ASSERT_FALSE(background.hasValue());
    EXPECT_EQ(background.error(), GoogleFailure::keychain);
    EXPECT_FALSE(vault->save("x").hasValue());
    // The lock must still be in place here, or the sign-in below would prove nothing about
    // unlocking.
    EXPECT_TRUE(reader->locked);

    const auto signIn = vault->loadAllowingInteraction();
    ASSERT_TRUE(signIn.hasValue());
    EXPECT_EQ(*signIn, QByteArray("{}"));
    EXPECT_FALSE(reader->locked);
}

TEST(GoogleKeychain, OnlyALockedKeyringIsAskedToUnlockForASignIn)
{
    for (const bool locked : {false, true}) {
        auto [reader, vault] = makeVault();
        reader->items[{defaultItem.service, defaultItem.account}] = "{}";
        reader->locked = locked;
        const auto loaded = testing::runTask(vault->loadAllowingInteractionAsync());
        ASSERT_TRUE(loaded.hasValue()) << locked;
        EXPECT_EQ(*loaded, QByteArray("{}")) << locked;
        // The async load first reads without permission to unlock and asks again with it only when
        // the keyring was locked. An unlocked keyring therefore logs one call and a locked one
        // logs two.
        std::vector<Call> expected{{Call::Kind::copyMatching, defaultItem, false}};
        if (locked)
            expected.push_back({Call::Kind::copyMatching, defaultItem, true});
        EXPECT_EQ(reader->calls, expected) << locked;

        // In the locked round the load above has already opened the keyring, so this save meets an
        // unlocked one in both rounds.
        ASSERT_TRUE(testing::runTask(vault->saveAllowingInteractionAsync("{1}")).hasValue());
        EXPECT_EQ((reader->items[{defaultItem.service, defaultItem.account}]), QByteArray("{1}"));
    }
}

TEST(GoogleKeychain, MissingItemIsNoFailureAndOtherFailuresAreKeychain)
{
    auto [reader, vault] = makeVault();
    const auto nothing = vault->load();
    ASSERT_TRUE(nothing.hasValue());
    // The result has two layers: the outer one tells success from failure, the inner optional
    // tells whether an item exists. A missing item is a success with an empty optional.
    EXPECT_FALSE(nothing->has_value());
    EXPECT_TRUE(vault->remove().hasValue());

    reader->failing = true;
    EXPECT_EQ(vault->load().error(), GoogleFailure::keychain);
    EXPECT_EQ(vault->save("x").error(), GoogleFailure::keychain);
    EXPECT_EQ(vault->remove().error(), GoogleFailure::keychain);
}

TEST(GoogleKeychain, ModesFromTheBuild)
{
    struct Case {
        const char* name;
        GoogleVaultBuild build;
        bool sessionOnly;
        QString service;
    };
    // An absent signing key differs from one set to false. The signed service needs adHocSigning
    // to be explicitly false together with the storage value; either one alone keeps the plain
    // service. A bundle identifier given with an edition replaces the service prefix, so
    // app.pellmoor.calendar becomes app.pellmoor.calendar.google.
    const Case cases[] = {
        {"no keys", {}, false, QStringLiteral("local.tarnwick.google")},
        {"ad-hoc", {.adHocSigning = true}, true, QStringLiteral("local.tarnwick.google")},
        {"signed", {.adHocSigning = false, .credentialStorage = QStringLiteral("signed-login-keychain")}, false,
            QStringLiteral("local.tarnwick.google.signed")},
        {"storage key without signing key", {.credentialStorage = QStringLiteral("signed-login-keychain")}, false,
            QStringLiteral("local.tarnwick.google")},
        {"signing false alone", {.adHocSigning = false}, false, QStringLiteral("local.tarnwick.google")},
        {"edition", {.edition = QStringLiteral("unified"), .bundleIdentifier = QStringLiteral("app.pellmoor.calendar")}, false,
            QStringLiteral("app.pellmoor.calendar.google")},
    };
    for (const auto& c : cases) {
        auto [reader, vault] = makeVault({.build = c.build});
        EXPECT_EQ(vault->isSessionOnly(), c.sessionOnly) << c.name;
        EXPECT_EQ(vault->item().service, c.service) << c.name;
    }
    // A vault on a service of its own ignores the build's signing keys.
    auto [reader, other] = makeVault(
        {.service = QStringLiteral("elsewhere"), .build = {.adHocSigning = true}});
    // The same adHocSigning value made the default service session-only in the table above, so
    // here the explicit service name decides.
    EXPECT_FALSE(other->isSessionOnly());
    EXPECT_EQ(other->item().service, QStringLiteral("elsewhere"));
}

TEST(GoogleKeychain, SignedModeNeverUnlocks)
{
    // The override selects the signed service without any build keys.
    auto [reader, vault] = makeVault({.signedLocalOverride = true});
    reader->items[{QStringLiteral("local.tarnwick.google.signed"), QStringLiteral("desktop-oauth")}] = "{}";
    reader->locked = true;
    // Even the interactive calls must fail on a locked keyring in this mode, and the log below
    // shows that they never asked for an unlock.
    EXPECT_FALSE(vault->loadAllowingInteraction().hasValue());
    EXPECT_FALSE(vault->saveAllowingInteraction("x").hasValue());
    EXPECT_TRUE(reader->locked);
    for (const auto& call : reader->calls) {
        EXPECT_FALSE(call.allowUnlock);
        EXPECT_EQ(call.item.service, QStringLiteral("local.tarnwick.google.signed"));
    }
}

TEST(GoogleKeychain, AdHocBuildsKeepCredentialsInMemoryOnly)
{
    auto [reader, vault] = makeVault({.build = {.adHocSigning = true}});
    ASSERT_TRUE(vault->saveAllowingInteraction("secret").hasValue());
    // value() yields the inner optional and the star unwraps it, so this line needs the save above
    // to have succeeded.
    EXPECT_EQ(*vault->load().value(), QByteArray("secret"));
    ASSERT_TRUE(vault->remove().hasValue());
    EXPECT_FALSE(vault->load().value().has_value());
    // The reader saw neither a call nor an item, so the bytes were held by the vault object
    // itself.
    EXPECT_TRUE(reader->calls.empty());
    EXPECT_TRUE(reader->items.empty());

    // A restart finds nothing.
    ASSERT_TRUE(vault->save("again").hasValue());
    // A second vault stands in for the restarted program. The first one still holds its bytes,
    // which shows that session memory belongs to one vault and is not shared.
    auto [laterReader, later] = makeVault({.build = {.adHocSigning = true}});
    EXPECT_FALSE(later->load().value().has_value());
}

TEST(GoogleKeychain, WithoutASecretServiceTheSessionStaysInMemory)
{
    auto [reader, vault] = makeVault();
    // The flag changes after the vault was built and still takes effect, so reachability is not
    // settled in the constructor. Once the session has gone to memory it stays there, even when
    // the service comes back.
    reader->reachable = false;
    EXPECT_TRUE(vault->isSessionOnly());
    ASSERT_TRUE(vault->saveAllowingInteraction("secret").hasValue());
    // A service that appears later does not hide what the session saved.
    reader->reachable = true;
    EXPECT_TRUE(vault->isSessionOnly());
    EXPECT_EQ(*vault->load().value(), QByteArray("secret"));
    EXPECT_TRUE(reader->calls.empty());
    EXPECT_TRUE(reader->items.empty());
}

// ---- The real keyring of the private test session ------------------------------

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"))
            PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";
        ASSERT_TRUE(reader.serviceReachable());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp has skipped. Without this check a skipped run
        // would reach for the keyring of the user's own session.
        if (!qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER")) {
            // The statuses are ignored because a test may have removed its items already.
            reader.remove(item);
            reader.remove(signedItem);
        }
    }

    NativeKeychainReader reader;
    // A service of its own, so parallel test programs never meet.
    const QString service = QStringLiteral("local.tarnwick.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Members are initialised in the order they are declared, so both items must stay below the
    // service they are built from.
    const KeychainItem item{.service = service, .account = QStringLiteral("desktop-oauth")};
    const KeychainItem signedItem{.service = service + QStringLiteral(".signed"), .account = QStringLiteral("desktop-oauth")};
};

TEST_F(SecretServiceTest, StoresReplacesAndRemovesOneItem)
{
    EXPECT_EQ(reader.copyMatching(item, false).status, KeychainStatus::itemNotFound);
    // The reader reports a missing item as itemNotFound; turning that into a success is left to
    // the vault.
    EXPECT_EQ(reader.remove(item), KeychainStatus::itemNotFound);

    ASSERT_EQ(reader.store(item, R"({"clientID":"a"})", false), KeychainStatus::success);
    // A second store under the same service and account must replace the bytes, so the read below
    // gives b and one remove leaves nothing behind.
    ASSERT_EQ(reader.store(item, R"({"clientID":"b"})", false), KeychainStatus::success);
    const KeychainRead read = reader.copyMatching(item, false);
    ASSERT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.bytes, QByteArray(R"({"clientID":"b"})"));
    // The signed service name begins with the plain one, so this also shows that services are
    // matched whole and not by prefix.
    EXPECT_EQ(reader.copyMatching(signedItem, false).status, KeychainStatus::itemNotFound);

    EXPECT_EQ(reader.remove(item), KeychainStatus::success);
    EXPECT_EQ(reader.copyMatching(item, false).status, KeychainStatus::itemNotFound);
}

TEST_F(SecretServiceTest, TheVaultOnTheKeyring)
{
    GoogleKeychain vault(std::make_unique<NativeKeychainReader>(), {.service = service});
    EXPECT_FALSE(vault.isSessionOnly());
    const GoogleCredentials credentials{.clientID = QStringLiteral("id"), .clientSecret = QStringLiteral("s"),
        .refreshToken = QStringLiteral("refresh")};
    const QByteArray bytes = credentials.encoded().value();
    ASSERT_TRUE(vault.saveAllowingInteraction(bytes).hasValue());
    const auto loaded = vault.load();
    ASSERT_TRUE(loaded.hasValue());
    ASSERT_TRUE(loaded->has_value());
    // The first star opens the result and the second the optional, which is why both were asserted
    // before.
    EXPECT_EQ(GoogleCredentials::decoded(**loaded).value(), credentials);
    ASSERT_TRUE(vault.remove().hasValue());
    EXPECT_FALSE(vault.load().value().has_value());
}

TEST_F(SecretServiceTest, ALockedItemIsNotReportedRemoved)
{
    // The item in a collection of its own, which the test may lock.
    testing::PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().isEmpty());
    // The attributes have to equal those the native reader searches by, or the vault would not
    // find an item that it did not store itself.
    ASSERT_TRUE(collection.addItem({{QStringLiteral("xdg:schema"), QLatin1String(NativeKeychainReader::schemaName)},
                                       {QStringLiteral("service"), service}, {QStringLiteral("account"), item.account}},
        "{}"));
    GoogleKeychain vault(std::make_unique<NativeKeychainReader>(), {.service = service});
    // Reading the item before the lock proves that the vault can see it, so the failure below
    // comes from the lock and not from a wrong attribute.
    ASSERT_EQ(vault.load().value(), QByteArray("{}"));
    ASSERT_TRUE(collection.lock());

    // Reporting success here would tell the user that the credentials are gone while they are
    // still in the keyring.
    const auto removed = vault.remove();
    ASSERT_FALSE(removed.hasValue());
    EXPECT_EQ(removed.error(), GoogleFailure::keychain);

    ASSERT_TRUE(collection.unlock());
    EXPECT_EQ(vault.load().value(), QByteArray("{}")) << "the item stayed";
    // The same call succeeds once the collection is open, so a failed remove can simply be
    // repeated after an unlock.
    ASSERT_TRUE(vault.remove().hasValue());
    EXPECT_FALSE(vault.load().value().has_value());
}

} // namespace
} // namespace tarnwick
