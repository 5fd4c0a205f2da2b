/*
 * Checks three small contracts of the context store's records: the fixed table of entities with
 * their purposes, the values of default metadata, and the conversion of a record into a cipher
 * row. The tests share no state and open no store, so a failure points straight at the contract it
 * names.
 */
#include "ContextStore/NativeContextRecord.h"

#include "Support/Iso8601.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(SealedContextRows, TheEightEntitiesComeInTheirFixedOrderWithTheirPurposes)
{
    // The loop compares by position, so swapping two entities fails as surely as renaming one.
    struct Case {
        const char* name;
        const char* purpose;
    };
    const Case cases[] = {{"Profile", "profile"}, {"Person", "person"}, {"Fact", "fact"}, {"Series", "series"},
                          {"Occurrence", "occurrence"}, {"Snapshot", "snapshot"}, {"BriefRevision", "brief"}, {"MorningRecord", ""}};
    const auto all = NativeContextEntities::all();
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, QLatin1String(cases[i].name)) << i;
        EXPECT_EQ(all[i].purpose, QLatin1String(cases[i].purpose)) << i;
    }
}

TEST(SealedContextRows, DefaultMetadataExpiresBeforeEveryRealDate)
{
    const NativeContextMetadata metadata;
    EXPECT_EQ(metadata.expiresAt, NativeContextMetadata::distantPast);
    // Year 1 stands for the earliest real date, so the default expiry has to lie before it and can
    // never pass for a row that is still valid.
    EXPECT_LT(metadata.expiresAt, Instant::fromUnixSeconds(-62135596800.0)); // 0001-01-01T00:00:00Z, proleptic Gregorian
    EXPECT_FALSE(metadata.expiresAt > Instant::now());
    EXPECT_TRUE(metadata.occurrenceID.isEmpty() && metadata.seriesID.isEmpty() && metadata.snapshotID.isEmpty());
    EXPECT_TRUE(metadata.peopleIDs.isEmpty());
}

TEST(SealedContextRows, ARecordBecomesACipherRowOnlyWithUuidTextForIdAndNamespace)
{
    const QString id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QString space = QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0");
    struct Case {
        QString id;
        QString namespaceID;
        bool opens;
    };
    // Upper and lower case and the nil UUID are accepted. Braces are refused although QUuid itself
    // would parse them, and left(35) cuts the last of the 36 characters.
    const Case cases[] = {
        {id, space, true},
        {id.toLower(), space, true},
        {QStringLiteral("00000000-0000-0000-0000-000000000000"), space, true},
        {QStringLiteral("not-a-uuid"), space, false},
        {id, QString(), false},
        {QLatin1Char('{') + id + QLatin1Char('}'), space, false},
        {id, space.left(35), false},
    };
    for (const auto& c : cases) {
        const NativeContextRecord record{.id = c.id, .namespaceID = c.namespaceID, .payload = QByteArray("sealed"),
                                         .metadata = {.snapshotID = QStringLiteral("ignored")}};
        const auto row = CipherRow::from(record);
        ASSERT_EQ(bool(row), c.opens) << c.id.toStdString() << " " << c.namespaceID.toStdString();
        if (!row) {
            EXPECT_EQ(row.error(), MeetingContextError::storage);
            continue;
        }
        EXPECT_EQ(row->id, QUuid::fromString(c.id));
        EXPECT_EQ(row->namespaceID, QUuid::fromString(c.namespaceID));
        EXPECT_EQ(row->data, QByteArray("sealed"));
    }
}
