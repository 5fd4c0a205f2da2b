#include "Support/Utf8Prefix.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(Utf8Prefix, ACharacterTheLimitWouldCutIsLeftOutWhole)
{
    // "é" is 2 bytes, "€" 3 and "😀" 4 (a surrogate pair in UTF-16).
    struct Case {
        const char* name;
        QString text;
        qsizetype bytes;
        QString expected;
    } const cases[] = {
        {"fits", QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {"ascii cut", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"two-byte at the limit", QStringLiteral("aé"), 2, QStringLiteral("a")},
        {"two-byte whole", QStringLiteral("aéb"), 3, QStringLiteral("aé")},
        {"three-byte, one byte in", QStringLiteral("a€"), 2, QStringLiteral("a")},
        {"three-byte, two bytes in", QStringLiteral("a€"), 3, QStringLiteral("a")},
        {"four-byte, three bytes in", QStringLiteral("a😀b"), 4, QStringLiteral("a")},
        {"four-byte whole", QStringLiteral("a😀b"), 5, QStringLiteral("a😀")},
        {"nothing fits", QStringLiteral("€"), 2, QString()},
        {"zero", QStringLiteral("abc"), 0, QString()},
        {"byte-order mark kept", QStringLiteral("\uFEFFab"), 4, QStringLiteral("\uFEFFa")},
    };
    for (const auto& c : cases) {
        const QString prefix = Text::utf8Prefix(c.text, c.bytes);
        EXPECT_EQ(prefix, c.expected) << c.name;
        EXPECT_LE(prefix.toUtf8().size(), c.bytes) << c.name;
        EXPECT_TRUE(c.text.startsWith(prefix)) << c.name;
    }
}
