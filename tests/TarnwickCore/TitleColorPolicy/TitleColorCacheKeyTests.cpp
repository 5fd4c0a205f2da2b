#include "TitleColorPolicy/TitleColorCacheKey.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(TitleColorCacheKey, DigestsTheVersionedTitleKey)
{
    struct Case {
        QString title;
        QString key;
    } cases[] = {
        {QStringLiteral("garden chat"), QStringLiteral("09f811aa451a783a76e2fbab809bf8f1ccd2c69cadefe1f37d8a58ef616b5eac")},
        // Case, accents and spacing fold into the same title key.
        {QStringLiteral("  Garden\tCHAT "), QStringLiteral("09f811aa451a783a76e2fbab809bf8f1ccd2c69cadefe1f37d8a58ef616b5eac")},
        {QStringLiteral("Café  Review"), QStringLiteral("2c7fbb78f1924a9e07e20939b003cfdbefc2c399a85621442cc20b0d4e5837b9")},
        {QString(), QStringLiteral("afab6934b81fc56e68bf0a6f823f443d33b6c873db97aec79a721e389d3f2b62")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(titleColorCacheKey(c.title), c.key);
    }
}
