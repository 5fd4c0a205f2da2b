/*
 * Checks the in-memory transport that stands in for sync: send stores envelopes under an account
 * namespace, and fetch returns them in arrival order. The tests look at the result both through
 * fetch and through received(), which shows the stored map directly. That second view matters
 * where fetch cannot tell two states apart, such as a namespace that is absent and one that is
 * empty. Each transport starts empty, so what a test finds there comes from its own sends.
 */
#include "AdaptiveStorage/FakePrepSyncTransport.h"

#include "TestSupport/Coroutines.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

const QString transportNamespace = QStringLiteral("ns-ada");
const QString otherTransportNamespace = QStringLiteral("ns-bea");

// Gives every envelope a fresh random id unless one is passed, so a duplicate arises only where a
// test asks for it.
SyncEnvelope transportEnvelope(const QString& accountNamespace, QUuid id = QUuid::createUuid(), QByteArray payload = "{}")
{
    return SyncEnvelope{.id = id, .accountNamespace = accountNamespace, .kind = QStringLiteral("recipe"),
        .operation = QStringLiteral("upsert"), .payload = std::move(payload)};
}

// A failed fetch is recorded as a test failure and then yields an empty list, so callers can
// compare the result without checking it first.
std::vector<SyncEnvelope> fetchedFrom(FakePrepSyncTransport& transport, const QString& accountNamespace)
{
    auto fetched = runTask(transport.fetch(accountNamespace));
    EXPECT_TRUE(fetched.hasValue());
    return fetched ? fetched.value() : std::vector<SyncEnvelope>();
}

} // namespace

TEST(FakePrepSyncTransport, StoresEachIdOnceInArrivalOrderKeepingTheFirst)
{
    const QUuid repeated = QUuid::createUuid();
    const auto first = transportEnvelope(transportNamespace, repeated, "{\"first\":true}");
    const auto second = transportEnvelope(transportNamespace);
    // Shares its id with the first envelope but not its payload, so comparing whole envelopes
    // reveals which of the two was kept.
    const auto laterCopy = transportEnvelope(transportNamespace, repeated, "{\"later\":true}");
    const auto third = transportEnvelope(transportNamespace);

    struct Case {
        const char* name;
        std::vector<std::vector<SyncEnvelope>> sends;
    } const cases[] = {
        {"across sends", {{first, second}, {laterCopy, third}}},
        {"within one send", {{first, second, laterCopy, third}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrepSyncTransport transport;
        for (const auto& envelopes : c.sends)
            ASSERT_TRUE(runTask(transport.send(envelopes, transportNamespace)));

        // Both cases end the same way: the later copy is dropped without failing its send, and the
        // third envelope, which follows it, is still stored. The repeat neither replaces the first
        // envelope nor moves it to the end.
        const std::vector<SyncEnvelope> expected{first, second, third};
        EXPECT_EQ(fetchedFrom(transport, transportNamespace), expected);
        EXPECT_EQ(transport.received().at(transportNamespace), expected);
    }
}

TEST(FakePrepSyncTransport, OneEnvelopeOfAnotherNamespaceRefusesTheWholeSend)
{
    FakePrepSyncTransport transport;
    const auto kept = transportEnvelope(transportNamespace);
    ASSERT_TRUE(runTask(transport.send({kept}, transportNamespace)));

    // The foreign envelope comes last, so a check made while storing would already have stored the others.
    auto sent = runTask(transport.send({transportEnvelope(transportNamespace), transportEnvelope(transportNamespace),
                                           transportEnvelope(otherTransportNamespace)},
        transportNamespace));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), AdaptiveError::accountChanged);
    // Only the envelope from the earlier send remains; the two with the right namespace were
    // refused along with the foreign one.
    EXPECT_EQ(fetchedFrom(transport, transportNamespace), std::vector<SyncEnvelope>{kept});
    EXPECT_FALSE(transport.received().contains(otherTransportNamespace));
}

TEST(FakePrepSyncTransport, NamespacesAreKeptApartAndAnUnknownOneFetchesNothing)
{
    FakePrepSyncTransport transport;
    EXPECT_TRUE(transport.received().empty());
    EXPECT_TRUE(fetchedFrom(transport, transportNamespace).empty());

    const auto ada = transportEnvelope(transportNamespace);
    const auto bea = transportEnvelope(otherTransportNamespace);
    ASSERT_TRUE(runTask(transport.send({ada}, transportNamespace)));
    ASSERT_TRUE(runTask(transport.send({bea}, otherTransportNamespace)));
    // Sending nothing succeeds while online, yet must not create an entry for the namespace.
    ASSERT_TRUE(runTask(transport.send({}, QStringLiteral("ns-empty"))));

    EXPECT_EQ(fetchedFrom(transport, transportNamespace), std::vector<SyncEnvelope>{ada});
    EXPECT_EQ(fetchedFrom(transport, otherTransportNamespace), std::vector<SyncEnvelope>{bea});
    EXPECT_TRUE(fetchedFrom(transport, QStringLiteral("ns-empty")).empty());
    // Fetching gives an empty list whether the namespace is missing or merely empty, so only the
    // map's size can show the difference.
    EXPECT_EQ(transport.received().size(), 2u) << "an empty send stores no namespace";
}

TEST(FakePrepSyncTransport, OfflineFailsBothOperationsWithProvisioningUntilBackOnline)
{
    FakePrepSyncTransport transport;
    const auto before = transportEnvelope(transportNamespace);
    ASSERT_TRUE(runTask(transport.send({before}, transportNamespace)));

    transport.setOffline(true);
    struct Case {
        const char* name;
        std::vector<SyncEnvelope> envelopes;
    } const sends[] = {{"empty", {}}, {"one envelope", {transportEnvelope(transportNamespace)}}};
    // The empty send is included because it has nothing to store and would succeed online; offline
    // it must fail like the other.
    for (const auto& c : sends) {
        SCOPED_TRACE(c.name);
        auto sent = runTask(transport.send(c.envelopes, transportNamespace));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), AdaptiveError::provisioning);
    }
    auto fetched = runTask(transport.fetch(transportNamespace));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), AdaptiveError::provisioning);
    // Read through received(), which still works while fetch is failing.
    EXPECT_EQ(transport.received().at(transportNamespace), std::vector<SyncEnvelope>{before}) << "nothing stored offline";

    transport.setOffline(false);
    const auto after = transportEnvelope(transportNamespace);
    ASSERT_TRUE(runTask(transport.send({after}, transportNamespace)));
    // What was stored before going offline is still there, and the new envelope follows it; the
    // one refused offline was not kept for later.
    EXPECT_EQ(fetchedFrom(transport, transportNamespace), (std::vector<SyncEnvelope>{before, after}));
}
