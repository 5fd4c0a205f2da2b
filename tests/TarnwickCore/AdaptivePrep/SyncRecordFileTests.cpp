#include "AdaptivePrep/SyncRecordFile.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

SyncRecord fileRecord()
{
    const SyncEnvelope envelope{.workspaceID = QUuid::createUuid(),
                                .recordID = QUuid::createUuid(),
                                .revisionID = QUuid::createUuid(),
                                .accountNamespace = QStringLiteral("ns"),
                                .epoch = QUuid::createUuid(),
                                .kind = QStringLiteral("recipe"),
                                .operation = QStringLiteral("upsert"),
                                .payload = QByteArrayLiteral("{\"url\":\"a/b\"}"),
                                .createdAt = Instant{1234.5}};
    return SyncRecord::of(envelope).value();
}

} // namespace

TEST(SyncRecordFile, HoldsTheRecordCanonicallyAndReadsItBack)
{
    const SyncRecord record = fileRecord();
    const auto plaintext = SyncRecordFile::plaintext(record);
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(*plaintext, "{\"payload\":\"" + record.payload->toBase64() + "\",\"recordType\":\"PrepRevision\",\"schemaVersion\":2}");
    EXPECT_EQ(SyncRecordFile::read(record.name, *plaintext), record);
    EXPECT_TRUE(SyncRecordFile::read(record.name, *plaintext).envelope());

    SyncRecord empty = record;
    empty.payload.reset();
    EXPECT_EQ(SyncRecordFile::plaintext(empty), std::nullopt);
}

TEST(SyncRecordFile, AnotherShapeReadsAsACorruptRecordOfThatName)
{
    const QString name = QStringLiteral("0A000000-0000-4000-8000-000000000000");
    const SyncRecord corrupt{.name = name};
    for (const char* plaintext : {
             "",
             "not json",
             "[]",
             R"({"payload":"e30=","recordType":"PrepRevision"})",
             R"({"payload":"e30=","recordType":"PrepRevision","schemaVersion":2,"more":1})",
             R"({"payload":"e30","recordType":"PrepRevision","schemaVersion":2})",
             R"({"payload":"e30=","recordType":7,"schemaVersion":2})",
             R"({"payload":"e30=","recordType":"PrepRevision","schemaVersion":"2"})",
         }) {
        const SyncRecord record = SyncRecordFile::read(name, QByteArrayView(plaintext));
        EXPECT_EQ(record, corrupt) << plaintext;
        ASSERT_FALSE(record.envelope()) << plaintext;
        EXPECT_EQ(record.envelope().error(), AdaptiveError::corrupt) << plaintext;
    }
}

TEST(SyncRecordFile, AdditionalDataBindsPartitionAndName)
{
    EXPECT_EQ(SyncRecordFile::additionalData(QStringLiteral("zone-1"), QStringLiteral("0A000000-0000-4000-8000-000000000000")),
              "zone-1:0A000000-0000-4000-8000-000000000000:2");
}

TEST(SyncRecordFile, OnlyUpperCaseUuidFilesNameRecords)
{
    const QString uuid = QStringLiteral("0A1B2C3D-4E5F-4000-8000-00000000ABCD");
    EXPECT_EQ(SyncRecordFile::recordName(SyncRecordFile::fileName(uuid)), uuid);
    for (const char* other : {
             "0a1b2c3d-4e5f-4000-8000-00000000abcd.prep",
             "0A1B2C3D-4E5F-4000-8000-00000000ABCd.prep",
             "0A1B2C3D-4E5F-4000-8000-00000000ABCD.PREP",
             "0A1B2C3D-4E5F-4000-8000-00000000ABCD.prep.tmp",
             "0A1B2C3D-4E5F-4000-8000-00000000ABCD",
             "{0A1B2C3D-4E5F-4000-8000-00000000ABCD}.prep",
             "x0A1B2C3D-4E5F-4000-8000-00000000ABCD.prep",
             "0A1B2C3D4E5F400080000000-0000ABCD.prep",
             "0A1B2C3D-4E5F-4000-8000-00000000ABCG.prep",
             "0A1B2C3D-4E5F-4000-8000-00000000ABC.prep",
             ".prep",
             "zone.json",
         })
        EXPECT_EQ(SyncRecordFile::recordName(QString::fromUtf8(other)), std::nullopt) << other;
}
