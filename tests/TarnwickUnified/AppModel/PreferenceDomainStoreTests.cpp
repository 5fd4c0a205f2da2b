/*
 * Checks a record store that keeps JSON objects under keys of one preferences file: what it gives
 * back, how it tells an absent key from an unusable value, and what it refuses to write. Each test
 * works in its own temporary folder and may open several stores over the same path, so that a
 * result can be checked through a store other than the one that wrote it.
 */
#include "AppModel/PreferenceDomainStore.h"

#include "Platform/PrivateFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

struct DomainStoreFolder {
    QTemporaryDir root;
    QString path() const { return root.filePath("config/preferences.json"); }
    PreferenceDomainStore store() const { return PreferenceDomainStore(PreferenceDomain(path())); }
};

} // namespace

TEST(PreferenceDomainStore, AnObjectValueReadsBackAsItsBytesAndLeavesOtherKeysAlone)
{
    DomainStoreFolder folder;
    ASSERT_TRUE(PrivateFiles::writeAtomically(folder.path(), R"({"settings":{"a":1}})"));
    auto store = folder.store();
    ASSERT_TRUE(store.write("brief", R"({"enabled":true,"order":["claude"]})"));

    const StoredRecord record = store.read("brief");
    ASSERT_EQ(record.state, StoredRecord::State::stored);
    // Compared as parsed JSON, so that different spacing in the returned bytes would not fail the
    // test.
    EXPECT_EQ(json::parse(record.bytes.toStdString()).value(), json::parse(R"({"enabled":true,"order":["claude"]})").value());
    EXPECT_EQ(folder.store().read("settings").bytes, QByteArray(R"({"a":1})"));
    EXPECT_EQ(store.read("absent").state, StoredRecord::State::missing);
}

TEST(PreferenceDomainStore, AValueOfAnotherKindOrAnUnreadableDomainIsUnreadable)
{
    struct Case {
        const char* document;
        StoredRecord::State state;
    };
    // Text that itself contains an object is still a string and so unreadable, as is null. Only a
    // well-formed document without the key counts as missing.
    const Case cases[] = {
        {R"({"brief":"{\"enabled\":true}"})", StoredRecord::State::unreadable},
        {R"({"brief":[1]})", StoredRecord::State::unreadable},
        {R"({"brief":7})", StoredRecord::State::unreadable},
        {R"({"brief":null})", StoredRecord::State::unreadable},
        {"{not json", StoredRecord::State::unreadable},
        {"{}", StoredRecord::State::missing},
    };
    for (const Case& c : cases) {
        DomainStoreFolder folder;
        ASSERT_TRUE(PrivateFiles::writeAtomically(folder.path(), c.document));
        EXPECT_EQ(folder.store().read("brief").state, c.state) << c.document;
    }
}

TEST(PreferenceDomainStore, OnlyOneJsonObjectIsWritten)
{
    DomainStoreFolder folder;
    auto store = folder.store();
    // Arrays, strings, broken text and empty bytes are each refused.
    for (const QByteArray& bytes : {QByteArray("[1]"), QByteArray("\"text\""), QByteArray("{broken"), QByteArray()})
        EXPECT_FALSE(store.write("brief", bytes)) << bytes.constData();
    // No file was seeded, so a refused write that stored anything would show here.
    EXPECT_EQ(store.read("brief").state, StoredRecord::State::missing);
}
