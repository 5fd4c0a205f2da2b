/*
 * Checks that EphemeralAdaptiveKeys makes a key for an id only when asked to create one, then
 * keeps serving that key, and that SecretKey moves, clones and compares by content. Each test has
 * its own store, so no key carries over. A second request with create off serves as the probe for
 * whether a key was stored.
 */
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"

#include "TestSupport/Coroutines.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

const QUuid owner = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid other = QUuid::fromString(QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0"));

} // namespace

TEST(EphemeralAdaptiveKeys, CreatesThirtyTwoRandomBytesOnceAndServesThemAgain)
{
    EphemeralAdaptiveKeys keys;
    auto made = runTask(keys.key(owner, true, {}));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 32u);

    auto again = runTask(keys.key(owner, false, {}));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made) << "a stored key is served whatever create says";
    auto reused = runTask(keys.key(owner, true, {}));
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, *made) << "create never replaces a key that exists";

    auto another = runTask(keys.key(other, true, {}));
    ASSERT_TRUE(another);
    EXPECT_NE(*another, *made);
}

TEST(EphemeralAdaptiveKeys, WithoutAKeyAndWithoutCreateFailsLockedAndMakesNone)
{
    EphemeralAdaptiveKeys keys;
    auto missing = runTask(keys.key(owner, false, {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AdaptiveKeyError{AdaptiveError::locked});
    EXPECT_FALSE(runTask(keys.key(owner, false, {}))) << "the failed request made no key";
}

TEST(EphemeralAdaptiveKeys, AStoppedRequestIsCancelledAndMakesNoKey)
{
    EphemeralAdaptiveKeys keys;
    std::stop_source stop;
    // Stopped before the request begins; create is on, so only the stop can keep a key from being
    // made.
    stop.request_stop();
    auto cancelled = runTask(keys.key(owner, true, stop.get_token()));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), AdaptiveKeyError{KeyRequestCancelled{}});
    EXPECT_FALSE(runTask(keys.key(owner, false, {})));
}

TEST(SecretKey, AMovedKeyLeavesNothingBehindAndACloneIsEqual)
{
    SecretKey key(QByteArrayView("0123456789abcdef0123456789abcdef"));
    // Cloned before the move, because the original is empty afterwards.
    SecretKey copy = key.clone();
    SecretKey moved = std::move(key);
    EXPECT_EQ(moved, copy);
    EXPECT_EQ(key.size(), 0u); // NOLINT(bugprone-use-after-move): the moved-from key is empty
    // Differs in the last byte only, so a comparison that stopped early would miss it.
    EXPECT_NE(SecretKey(QByteArrayView("0123456789abcdef0123456789abcdeX")), copy);
    // A prefix of the other key, so the lengths must count too.
    EXPECT_NE(SecretKey(QByteArrayView("0123")), copy);
}
