/*
 * Tests how one historical brief file becomes a record whose hash and id are derived from its
 * content, and what makes such a record invalid. Records come from make, which refuses one over
 * the size limit but lets a bad path or run through; validate, given the profile, catches those
 * and anything edited after making. A shared helper builds a good record, and the tests vary one
 * part of it at a time. The JSON test checks that canonical bytes decode to an equal record.
 */
#include "MorningBrief/MorningLegacyFile.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "PreparationContract/PrepContract.h"
#include "Support/Digest.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The upper case matters, as validate refuses the same profile in lower case.
const QString legacyProfile = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

MorningLegacyFile madeLegacyFile(const QString& run = QStringLiteral("run-2025-11-03"), const QString& path = QStringLiteral("brief.md"),
                       const QString& text = QStringLiteral("# Brief\n\nPriorities – ship the pilot.\n"))
{
    // The expectation does not stop the test, so the dereference below relies on make succeeding.
    // It does so even for "notes.md" or an empty run, which lets validate be tested on such
    // records.
    auto file = MorningLegacyFile::make(legacyProfile, run, path, text);
    EXPECT_TRUE(file);
    return *file;
}

const MorningFailure invalidLegacyFile{QStringLiteral("Invalid historical file or account.")};
const MorningFailure overRecordLimit{QStringLiteral("Historical file exceeds the encrypted record limit.")};

} // namespace

TEST(MorningLegacyFile, TheFourteenAcceptedPathsAreListedInAscendingOrder)
{
    const QStringList expected{
        "archival/brief-compact.md", "archival/brief.json", "archival/brief.md", "archival/items.json",
        "brief-compact.md", "brief.json", "brief.md", "context.json", "evidence.json",
        "refreshed/brief-compact.md", "refreshed/brief.json", "refreshed/brief.md", "refreshed/items.json", "run.json",
    };
    EXPECT_EQ(MorningLegacyFile::paths(), expected);
}

TEST(MorningLegacyFile, ItsHashIsTheTextDigestAndItsIdTheFirstHalfOfTheIdentityDigest)
{
    const auto file = madeLegacyFile();
    EXPECT_EQ(file.hash, "e01374e1b690249db73105991dc098c4c8327766bb034b70c8b4cef55f0ea86b");
    EXPECT_EQ(uuidText(file.id), "0E9B00F9-46A2-5B0B-B2E7-A9184B270090");
    EXPECT_EQ(file.profile, legacyProfile);

    // Run, path and text each feed the id: equal input gives an equal id, while one added space
    // gives another.
    EXPECT_EQ(madeLegacyFile().id, file.id);
    EXPECT_NE(madeLegacyFile("run-2025-11-04").id, file.id);
    EXPECT_NE(madeLegacyFile("run-2025-11-03", "refreshed/brief.md").id, file.id);
    EXPECT_NE(madeLegacyFile("run-2025-11-03", "brief.md", file.text + u' ').id, file.id);
}

TEST(MorningLegacyFile, ARecordOverTheEncryptedRecordLimitIsRefused)
{
    // With this run and path the record's canonical JSON is 219 bytes plus
    // the text.
    const QString run = QStringLiteral("run-2025-11-03");
    const QString path = QStringLiteral("brief.md");
    // The 219 bytes and 130,853 one-byte letters make exactly 131,072, the largest size accepted.
    const auto fits = MorningLegacyFile::make(legacyProfile, run, path, QString(131072 - 219, u'a'));
    ASSERT_TRUE(fits);
    EXPECT_EQ(PromptCompiler::canonical(*fits)->size(), 131072u);
    const auto over = MorningLegacyFile::make(legacyProfile, run, path, QString(131072 - 218, u'a'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), overRecordLimit);
    // Escapes count as written: 65,500 quotes need 131,000 bytes.
    EXPECT_EQ(MorningLegacyFile::make(legacyProfile, run, path, QString(65500, u'"')).error(), overRecordLimit);
}

TEST(MorningLegacyFile, ItsJsonRoundTripsAndNeedsEverySixKeys)
{
    const auto file = madeLegacyFile();
    const auto value = json::toValue(file);
    EXPECT_EQ(value.size(), 6u);
    EXPECT_EQ(value["id"], "0E9B00F9-46A2-5B0B-B2E7-A9184B270090");
    const auto bytes = PromptCompiler::canonical(file);
    const auto read = json::decode<MorningLegacyFile>(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, file);
    EXPECT_EQ(*PromptCompiler::canonical(*read), *bytes);
    for (const char* key : {"id", "profile", "run", "path", "text", "hash"}) {
        // A fresh copy each round, so that exactly one key is absent at a time.
        auto missing = value;
        missing.erase(key);
        EXPECT_FALSE(json::fromValue<MorningLegacyFile>(missing)) << key;
    }
}

TEST(MorningLegacyFile, ValidationRefusesAnyRecordThatIsNotTheDerivedOneOfThisProfile)
{
    const auto file = madeLegacyFile();
    EXPECT_EQ(file.validate(legacyProfile), std::nullopt);

    // Each variant spoils one field and leaves the rest as they were, so a refusal can be traced
    // to that field.
    auto otherID = file;
    otherID.id = QUuid::createUuid();
    auto otherHash = file;
    otherHash.hash = QString(64, u'0');
    auto upperHash = file;
    upperHash.hash = file.hash.toUpper();
    auto editedText = file;
    editedText.text += u'!';
    struct Case {
        const char* name;
        MorningLegacyFile file;
        QString profile;
    };
    const Case cases[] = {
        {"another profile", file, QStringLiteral("00000000-0000-0000-0000-000000000001")},
        {"the profile in lower case", file, legacyProfile.toLower()},
        {"a path outside the fourteen", madeLegacyFile("run-1", "notes.md"), legacyProfile},
        {"a folder path", madeLegacyFile("run-1", "refreshed"), legacyProfile},
        {"an empty run", madeLegacyFile(""), legacyProfile},
        {"a run of 201 bytes", madeLegacyFile(QString(201, u'r')), legacyProfile},
        {"a run of 101 two-byte characters", madeLegacyFile(QString(101, QChar(0xE9))), legacyProfile},
        {"an id not derived", otherID, legacyProfile},
        {"a hash not derived", otherHash, legacyProfile},
        {"a hash in upper case", upperHash, legacyProfile},
        {"a text changed after hashing", editedText, legacyProfile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.file.validate(c.profile), invalidLegacyFile) << c.name;

    // The run is limited in UTF-8 bytes: 200 letters or 100 two-byte characters fit, while 101 of
    // the latter make 202 bytes.
    EXPECT_EQ(madeLegacyFile(QString(200, u'r')).validate(legacyProfile), std::nullopt);
    EXPECT_EQ(madeLegacyFile(QString(100, QChar(0xE9))).validate(legacyProfile), std::nullopt);

    // A record grown over the limit after it was made fails as the fresh
    // record does.
    auto grown = file;
    grown.text = QString(131072, u'a');
    // The hash is made to match the new text but the id stays stale, so getting the size failure
    // shows that the limit is checked before the id.
    grown.hash = PrepContract::digest(grown.text.toUtf8());
    EXPECT_EQ(grown.validate(legacyProfile), overRecordLimit);
}
