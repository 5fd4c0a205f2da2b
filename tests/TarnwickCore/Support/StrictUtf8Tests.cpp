#include "Support/StrictUtf8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(StrictUtf8, WellFormedBytesDecodeToTheSameTextAndBack)
{
    const QByteArray cases[] = {
        "",
        "plain ASCII",
        "caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80",
        "\xEF\xBB\xBF" "starts with a byte-order mark",
        QByteArray("NUL \0 inside", 12),
        "\xF4\x8F\xBF\xBF", // U+10FFFF
    };
    for (const QByteArray& bytes : cases) {
        const auto text = Text::fromStrictUtf8(bytes);
        ASSERT_TRUE(text) << bytes.toHex().constData();
        EXPECT_EQ(text->toUtf8(), bytes);
    }
}

TEST(StrictUtf8, AnyMalformedSequenceRefusesTheWholeInput)
{
    const QByteArray cases[] = {
        "Latin-1 caf\xE9",
        "\xC0\xAF",             // overlong "/"
        "\xE0\x80\xAF",         // overlong "/" in three bytes
        "\xED\xA0\x80",         // an encoded surrogate
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF8\x88\x80\x80\x80", // five bytes
        "cut short \xE2\x80",   // incomplete at the end
        "\x80 lone continuation",
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(Text::fromStrictUtf8(bytes)) << bytes.toHex().constData();
}
