#include "AdaptivePrep/SyncRecord.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

SyncEnvelope recordEnvelope(QString operation = QStringLiteral("upsert"))
{
    return SyncEnvelope{.workspaceID = QUuid::createUuid(),
                        .recordID = QUuid::createUuid(),
                        .revisionID = QUuid::createUuid(),
                        .accountNamespace = QStringLiteral("ns"),
                        .epoch = QUuid::createUuid(),
                        .kind = QStringLiteral("recipe"),
                        .operation = std::move(operation),
                        .payload = QByteArrayLiteral("{\"url\":\"a/b\"}"),
                        .createdAt = Instant{1234.5}};
}

} // namespace

TEST(SyncRecord, CarriesTheEnvelopeCanonicallyUnderItsIdAndOperation)
{
    const SyncEnvelope upsert = recordEnvelope();
    const auto record = SyncRecord::of(upsert);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, uuidText(upsert.id));
    EXPECT_EQ(record->type, "PrepRevision");
    EXPECT_EQ(record->schemaVersion, 2);
    ASSERT_TRUE(record->payload);
    // Ten keys in sorted order, the inner payload as Base64, "/" left alone.
    const QString text = QString::fromUtf8(*record->payload);
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"accountNamespace\":\"ns\",\"createdAt\":1234.5,\"epoch\":\"")));
    EXPECT_LT(text.indexOf("\"revisionID\""), text.indexOf("\"workspaceID\""));
    EXPECT_TRUE(text.contains(QStringLiteral("\"payload\":\"") + QString::fromLatin1(upsert.payload.toBase64())));
    EXPECT_FALSE(text.contains(QStringLiteral("\\/")));
    EXPECT_EQ(record->envelope().value(), upsert);

    const auto tombstone = SyncRecord::of(recordEnvelope(QStringLiteral("delete")));
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(tombstone->type, "PrepTombstone");
    EXPECT_TRUE(tombstone->envelope());
}

TEST(SyncRecord, RefusesWhatThisProgramDidNotWriteAsCorrupt)
{
    const SyncRecord good = SyncRecord::of(recordEnvelope()).value();
    const std::vector<std::pair<const char*, std::function<void(SyncRecord&)>>> cases{
        {"no payload", [](SyncRecord& r) { r.payload.reset(); }},
        {"one byte over 1 MiB", [](SyncRecord& r) { r.payload->append(QByteArray(1048577 - r.payload->size(), ' ')); }},
        {"unknown type", [](SyncRecord& r) { r.type = QStringLiteral("PrepOther"); }},
        {"tombstone type of an upsert", [](SyncRecord& r) { r.type = QStringLiteral("PrepTombstone"); }},
        {"other schema", [](SyncRecord& r) { r.schemaVersion = 3; }},
        {"not an envelope", [](SyncRecord& r) { r.payload = QByteArrayLiteral("{\"id\":1}"); }},
        {"not JSON", [](SyncRecord& r) { r.payload = QByteArrayLiteral("\x01\x02"); }},
    };
    for (const auto& [name, change] : cases) {
        SyncRecord record = good;
        change(record);
        const auto decoded = record.envelope();
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(decoded.error(), AdaptiveError::corrupt) << name;
    }
}

TEST(SyncRecord, APayloadOfExactlyOneMebibyteIsRead)
{
    SyncRecord record = SyncRecord::of(recordEnvelope()).value();
    record.payload->append(QByteArray(1048576 - record.payload->size(), ' '));
    ASSERT_EQ(record.payload->size(), 1048576);
    EXPECT_TRUE(record.envelope());
}
