/*
 * Checks the sync envelope and the sync policy: what validate accepts, the exact canonical bytes,
 * and which keys decoding requires. The envelope tests start from one fixed valid envelope and
 * change a copy, so a failure points to the changed field. The policy test covers creation, the
 * defaults and the one key that may be left out.
 */
#include "AdaptivePrep/PromptPlaceholders.h"
#include "AdaptivePrep/SyncEnvelope.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

// Each UUID begins with different digits, so two swapped fields would show up in the expected
// text.
SyncEnvelope envelope()
{
    return SyncEnvelope{.id = QUuid("{0A000000-0000-4000-8000-000000000000}"),
                        .workspaceID = QUuid("{0B000000-0000-4000-8000-000000000000}"),
                        .recordID = QUuid("{0C000000-0000-4000-8000-000000000000}"),
                        .revisionID = QUuid("{0D000000-0000-4000-8000-000000000000}"),
                        .accountNamespace = "acct/1",
                        .epoch = QUuid("{0E000000-0000-4000-8000-000000000000}"),
                        .kind = "recipe",
                        .operation = "upsert",
                        .payload = "{\"a\":1}",
                        .createdAt = Instant{12.5}};
}

} // namespace

TEST(SyncEnvelope, Validation)
{
    // The payload limit is 1048576 bytes inclusive, and names must match exactly, including case.
    // Kind and operation are not tied to each other: a tombstone may be an upsert and an
    // activation may be a delete.
    struct Case {
        const char* what;
        std::function<void(SyncEnvelope&)> change;
        bool valid;
    } cases[] = {
        {"as made", [](auto&) {}, true},
        {"payload of 1 MiB", [](auto& e) { e.payload = QByteArray(1048576, 'x'); }, true},
        {"payload one byte more", [](auto& e) { e.payload = QByteArray(1048577, 'x'); }, false},
        {"kind in capitals", [](auto& e) { e.kind = "Recipe"; }, false},
        {"kind with a letter more", [](auto& e) { e.kind = "recipes"; }, false},
        {"operation insert", [](auto& e) { e.operation = "insert"; }, false},
        {"empty namespace", [](auto& e) { e.accountNamespace.clear(); }, false},
        {"tombstone upsert", [](auto& e) { e.kind = "tombstone"; }, true},
        {"activation delete", [](auto& e) { e.kind = "activation"; e.operation = "delete"; }, true},
    };
    for (const auto& c : cases) {
        auto e = envelope();
        c.change(e);
        const auto result = e.validate();
        EXPECT_EQ(bool(result), c.valid) << c.what;
        // The error is read only on the failing rows, where there is one to read.
        if (!c.valid) {
            EXPECT_EQ(result.error(), AdaptiveError::scope) << c.what;
        }
    }
}

TEST(SyncEnvelope, CanonicalFormSortsKeysAndKeepsSlashes)
{
    const auto bytes = PromptCompiler::canonical(envelope()).value();
    // The payload travels as Base64: the seven bytes {"a":1} become eyJhIjoxfQ==. The slash in the
    // namespace stays unescaped. Changing the key order or the number format would change these
    // bytes and fail the test.
    EXPECT_EQ(bytes, R"({"accountNamespace":"acct/1","createdAt":12.5,"epoch":"0E000000-0000-4000-8000-000000000000",)"
                     R"("id":"0A000000-0000-4000-8000-000000000000","kind":"recipe","operation":"upsert","payload":"eyJhIjoxfQ==",)"
                     R"("recordID":"0C000000-0000-4000-8000-000000000000","revisionID":"0D000000-0000-4000-8000-000000000000",)"
                     R"("workspaceID":"0B000000-0000-4000-8000-000000000000"})");
    const auto decoded = json::decode<SyncEnvelope>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, envelope());
    EXPECT_EQ(PromptCompiler::canonical(*decoded).value(), bytes);

    const auto full = json::toValue(envelope());
    // Removes each key in turn from a full copy, which shows that the envelope has no optional
    // key.
    for (const auto& [key, _] : full.items()) {
        auto value = full;
        value.erase(key);
        EXPECT_EQ(json::fromValue<SyncEnvelope>(value).error().kind, json::DecodeError::Kind::MissingKey) << key;
    }
    auto badBase64 = json::toValue(envelope());
    // The blank and the exclamation mark lie outside the Base64 alphabet. QByteArray::fromBase64
    // skips such characters by default, so decoding has to be strict to refuse this.
    badBase64["payload"] = "not base64!";
    EXPECT_FALSE(json::fromValue<SyncEnvelope>(badBase64));
}

TEST(PrepSyncPolicy, MadeOnlyWithANamespaceAndRoundTrips)
{
    EXPECT_EQ(PrepSyncPolicy::make("").error(), AdaptiveError::provisioning);
    const auto a = PrepSyncPolicy::make("acct").value();
    const auto b = PrepSyncPolicy::make("acct").value();
    // Two policies for the same namespace still get different epochs, so an epoch identifies one
    // creation and not the account.
    EXPECT_NE(a.epoch, b.epoch);
    EXPECT_FALSE(a.enabled);
    EXPECT_FALSE(a.history);
    EXPECT_EQ(a.partitionID, std::nullopt);

    auto policy = a;
    policy.selectedHistory = {QUuid::createUuid(), QUuid::createUuid()};
    auto bytes = json::encode(policy).value();
    // An unset partition is left out of the text altogether, not written as null, and decoding
    // accepts its absence.
    EXPECT_EQ(bytes.find("partitionID"), std::string::npos);
    EXPECT_EQ(json::decode<PrepSyncPolicy>(bytes).value(), policy);
    policy.partitionID = QUuid::createUuid();
    bytes = json::encode(policy).value();
    // With the partition set, the check compares bytes, so a decoded policy must also be written
    // back in the same order.
    EXPECT_EQ(json::encode(json::decode<PrepSyncPolicy>(bytes).value()).value(), bytes);

    auto value = json::toValue(policy);
    // Unlike the partition, this flag is required: leaving it out is an error and does not mean
    // that sync is off.
    value.erase("enabled");
    EXPECT_EQ(json::fromValue<PrepSyncPolicy>(value).error().path, "enabled");
}
