/*
 * Checks a stored prompt version: its built-in text, its hash and its JSON form. Versions come
 * from make, which gives each one a fresh id, while the hash depends on the text and ignores id,
 * date and default flag. Two versions with the same wording are therefore unequal yet share a
 * hash.
 */
#include "MorningBrief/MorningPromptVersion.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace tarnwick;

TEST(MorningPromptVersion, TheDefaultTextIsItsFixed515BytesWithAnEnDash)
{
    const QString& text = MorningPromptVersion::defaultText();
    // Counted in UTF-8 bytes, where the en dash takes three, so swapping it for a hyphen shortens
    // the text by two.
    EXPECT_EQ(text.toUtf8().size(), 515);
    EXPECT_TRUE(text.contains(QStringLiteral("Prefer 250\u2013350 words;")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Write a concise leadership brief: one specific thesis,")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Put supporting detail behind source links.")));
    EXPECT_FALSE(text.contains(u'\n'));
}

TEST(MorningPromptVersion, TheHashIsTheLowercaseDigestOfTheTextAlone)
{
    const auto empty = MorningPromptVersion::make(QString(), Instant{0}, false);
    EXPECT_EQ(empty.hash(), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    const auto first = MorningPromptVersion::make(MorningPromptVersion::defaultText(), Instant{100}, true);
    const auto second = MorningPromptVersion::make(MorningPromptVersion::defaultText(), Instant{200}, false);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.hash(), second.hash());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first.hash()).hasMatch());

    // One changed character is enough to give another hash, even when date and flag stay the same.
    QString hyphenated = MorningPromptVersion::defaultText();
    hyphenated.replace(QChar(0x2013), u'-');
    EXPECT_NE(MorningPromptVersion::make(hyphenated, Instant{100}, true).hash(), first.hash());
}

TEST(MorningPromptVersion, ItsJSONHoldsFourKeysWithTheIdUpperCaseAndTheDateInSecondsSince2001)
{
    // The id is given in lower case with braces and must be written in upper case without them.
    // The half second has an exact binary form, so the date can be compared as text.
    const MorningPromptVersion version{.id = QUuid(QStringLiteral("{0b8e6c2d-1f4a-4e3b-8c5d-6a7b8c9d0e1f}")),
        .text = QStringLiteral("Keep it short."),
        .createdAt = Instant{757'000'000.5},
        .usesDefault = false};
    const auto bytes = json::encode(version, json::EncodeOptions{.keyOrder = json::KeyOrder::Sorted}).value();
    EXPECT_EQ(bytes, R"({"createdAt":757000000.5,"id":"0B8E6C2D-1F4A-4E3B-8C5D-6A7B8C9D0E1F","text":"Keep it short.","usesDefault":false})");
    EXPECT_EQ(json::decode<MorningPromptVersion>(bytes).value(), version);

    // Parsing afresh on each pass leaves exactly one key missing, so a refusal can be put down to
    // that key.
    for (const char* missing : {"id", "text", "createdAt", "usesDefault"}) {
        auto value = json::parse(bytes).value();
        value.erase(missing);
        EXPECT_FALSE(json::fromValue<MorningPromptVersion>(value).hasValue()) << missing;
    }
}
