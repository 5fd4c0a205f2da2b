/*
 * Checks a JSON value type in three respects: what it reads, when two values count as equal, and
 * what bytes it writes. The tests go through two helpers, one that decodes text and one that
 * writes the canonical form. The last test chains them, reading, writing, reading and writing
 * again, to show that the written form is stable.
 */
#include "MorningBrief/MorningJSON.h"

#include "AdaptivePrep/PromptPlaceholders.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// A failed read becomes an empty optional, which equals no MorningJSON value. Comparing the result
// directly with an expected value therefore also checks that the read succeeded.
std::optional<MorningJSON> readJSON(const std::string& text)
{
    auto value = json::decode<MorningJSON>(text);
    if (!value)
        return std::nullopt;
    return value.value();
}

std::string writtenJSON(const MorningJSON& value)
{
    return PromptCompiler::canonical(value).value();
}

} // namespace

TEST(MorningJSON, ReadsEachKindAndKeepsTruthValuesApartFromNumbers)
{
    EXPECT_EQ(readJSON("null"), MorningJSON::null());
    EXPECT_EQ(readJSON("true"), MorningJSON::boolean(true));
    EXPECT_EQ(readJSON("\"a\""), MorningJSON::string(QStringLiteral("a")));
    EXPECT_EQ(readJSON("2.5"), MorningJSON::number(2.5));
    EXPECT_EQ(readJSON("[1,{\"k\":false}]"),
              MorningJSON::array({MorningJSON::number(1), MorningJSON::object({{QStringLiteral("k"), MorningJSON::boolean(false)}})}));

    // Truth values and null must keep their own kind, so true does not equal 1 and null does not
    // equal an empty string.
    EXPECT_NE(readJSON("true"), MorningJSON::number(1));
    EXPECT_NE(readJSON("false"), MorningJSON::number(0));
    EXPECT_NE(readJSON("null"), MorningJSON::string(QString()));
}

TEST(MorningJSON, ANumberBeyondTheDoubleRangeIsNotRead)
{
    // The largest double is about 1.8e308, so 1e400 has no finite value. In the next line one such
    // number makes the whole array unreadable, although its first element is fine.
    EXPECT_FALSE(readJSON("1e400").has_value());
    EXPECT_FALSE(readJSON("[1, -1e999]").has_value());
}

TEST(MorningJSON, EqualityFollowsUnicodeAndNumbersNotSpelling)
{
    // Both spell the same word, with four code units here and five below, where the accent is a
    // separate combining mark. A plain QString comparison would call them different.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    struct Case {
        const char* name;
        MorningJSON a;
        MorningJSON b;
        bool equal;
    };
    const Case cases[] = {
        {"canonically equivalent texts", MorningJSON::string(composed), MorningJSON::string(decomposed), true},
        {"canonically equivalent keys", MorningJSON::object({{composed, MorningJSON::null()}}), MorningJSON::object({{decomposed, MorningJSON::null()}}), true},
        {"zero and negative zero", MorningJSON::number(0.0), MorningJSON::number(-0.0), true},
        {"different texts", MorningJSON::string(QStringLiteral("a")), MorningJSON::string(QStringLiteral("A")), false},
        {"an extra member", MorningJSON::object({{QStringLiteral("a"), MorningJSON::null()}}),
         MorningJSON::object({{QStringLiteral("a"), MorningJSON::null()}, {QStringLiteral("b"), MorningJSON::null()}}), false},
        {"a member's value", MorningJSON::object({{QStringLiteral("a"), MorningJSON::number(1)}}),
         MorningJSON::object({{QStringLiteral("a"), MorningJSON::number(2)}}), false},
        {"array order", MorningJSON::array({MorningJSON::number(1), MorningJSON::number(2)}),
         MorningJSON::array({MorningJSON::number(2), MorningJSON::number(1)}), false},
        {"true and 1", MorningJSON::boolean(true), MorningJSON::number(1), false},
        {"null and an empty array", MorningJSON::null(), MorningJSON::array({}), false},
    };
    for (const auto& c : cases) {
        // Compared in both directions, so that a member present on just one side is noticed
        // whichever side it is on.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}

TEST(MorningJSON, ObjectsCompareWhateverTheOrderTheirMembersWereReadIn)
{
    EXPECT_EQ(readJSON("{\"a\":1,\"b\":[true,null]}"), readJSON("{\"b\":[true,null],\"a\":1.0}"));
}

TEST(MorningJSON, WritingWhatWasReadGivesTheSameBytesEveryTime)
{
    struct Case {
        std::string input;
        std::string firstWrite;
    };
    // Numbers are held as doubles, which explains the less obvious rows. 9007199254740993 is 2^53
    // + 1, which a double cannot hold, so it becomes 9007199254740992. The largest unsigned 64-bit
    // value rounds up to 2^64. 4e18 fits a signed 64-bit integer and is written in digits, while
    // 1e20 does not and keeps an exponent. Object keys come out sorted, and an escaped é is
    // written as the character itself.
    const Case cases[] = {
        {"1", "1"},
        {"1.0", "1"},
        {"-0.0", "0"},
        {"0.1", "0.1"},
        {"1e20", "1e+20"},
        {"4e18", "4000000000000000000"},
        {"1e300", "1e+300"},
        {"18446744073709551615", "1.8446744073709552e+19"},
        {"9007199254740993", "9007199254740992"},
        {"{\"b\":1,\"a\":\"x/y\"}", "{\"a\":\"x/y\",\"b\":1}"},
        {"[null,false,\"\\u00e9\"]", "[null,false,\"\u00e9\"]"},
    };
    for (const auto& c : cases) {
        const auto first = readJSON(c.input);
        ASSERT_TRUE(first.has_value()) << c.input;
        const std::string bytes = writtenJSON(*first);
        EXPECT_EQ(bytes, c.firstWrite) << c.input;
        const auto again = readJSON(bytes);
        ASSERT_TRUE(again.has_value()) << bytes;
        // The first write may differ from the input, as "1.0" becomes "1", but from then on
        // neither the value nor the bytes may change.
        EXPECT_EQ(*again, *first) << c.input;
        EXPECT_EQ(writtenJSON(*again), bytes) << c.input;
    }
}
