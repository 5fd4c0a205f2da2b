/*
 * Pins what the JSON layer writes, reads and refuses. Sample and Stamp reach json::encode and
 * json::decode through their Codec specialisations, while other tests call parse, serialize,
 * CompactWriter or the UUID and byte conversions directly. Where a faster path replaces a library
 * routine, the expected result comes from nlohmann::json or Qt at run time instead of being
 * spelled out. Failures come back as values with a kind, path or detail, so a test asserts the
 * outcome before it looks inside.
 */
#include "Support/Json.h"
#include "Support/JsonBytes.h"
#include "Support/JsonCompactWriter.h"
#include "Support/JsonInput.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace {

// Covers a required text, a number that may be absent and a nested object. The std::map keeps its
// keys sorted, so `counts` comes out in key order even when the outer object is written in
// declared order.
struct Sample {
    QString name;
    std::optional<double> weight;
    std::map<QString, int> counts;
    bool operator==(const Sample&) const = default;
};

} // namespace

// The specialisation has to stand before the first encode or decode of Sample, since the templates
// pick their codec when they are instantiated.
template <>
struct tarnwick::json::Codec<Sample> {
    static Value encode(const Sample& s)
    {
        // Members are written in the order of these calls, which is the declared order the tests
        // expect. `optional` leaves the key out when there is no value.
        return ObjectWriter().field("name", s.name).optional("weight", s.weight).field("counts", s.counts).take();
    }
    static Sample decode(const Node& n)
    {
        // A braced list is evaluated left to right, so the members are read in this order. A null
        // is accepted for `weight` but is a wrong type for `name`.
        return Sample{n.required<QString>("name"), n.optional<double>("weight"), n.required<std::map<QString, int>>("counts")};
    }
};

TEST(JsonCodec, WritesDeclaredOrderOrSortedKeysAndLeavesOutAbsentOptionals)
{
    // "z" is given before "b", and `name` holds a slash, so key order and slash style both show in
    // the output.
    const Sample sample{.name = "a/b", .weight = std::nullopt, .counts = {{"z", 1}, {"b", 2}}};
    EXPECT_EQ(*json::encode(sample), R"({"name":"a/b","counts":{"b":2,"z":1}})");
    EXPECT_EQ(*json::encode(sample, {.keyOrder = json::KeyOrder::Sorted}), R"({"counts":{"b":2,"z":1},"name":"a/b"})");
    EXPECT_EQ(*json::encode(sample, {.slashes = json::SlashStyle::Escaped}), R"({"name":"a\/b","counts":{"b":2,"z":1}})");
}

// JSON has no text for NaN or infinity, and nlohmann's own dump would write null, which would then
// read back as an absent weight. The error must name the member at fault.
TEST(JsonCodec, RefusesNonFiniteNumbersInsteadOfWritingNull)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto encoded = json::encode(Sample{.name = "x", .weight = bad});
        ASSERT_FALSE(encoded);
        EXPECT_EQ(encoded.error().path, "weight");
    }
}

TEST(JsonCodec, DecodeErrorsNameTheKey)
{
    struct Case {
        const char* text;
        json::DecodeError::Kind kind;
        // The path joins nested keys with dots, as in counts.a. It is empty when the fault belongs
        // to the document as a whole: broken syntax, or an array where an object is expected.
        std::string path;
    };
    const Case cases[] = {
        {R"({"counts":{}})", json::DecodeError::Kind::MissingKey, "name"},
        {R"({"name":null,"counts":{}})", json::DecodeError::Kind::WrongType, "name"},
        {R"({"name":"n","counts":{"a":"1"}})", json::DecodeError::Kind::WrongType, "counts.a"},
        {R"({"name":"n","counts":{"a":1.5}})", json::DecodeError::Kind::WrongType, "counts.a"},
        {R"({"name":"n")", json::DecodeError::Kind::Syntax, ""},
        {R"([1])", json::DecodeError::Kind::WrongType, ""},
    };
    for (const auto& c : cases) {
        const auto decoded = json::decode<Sample>(c.text);
        // Stops the test on an unexpected success, because the lines below read the error.
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.text;
        EXPECT_EQ(decoded.error().path, c.path) << c.text;
    }
}

TEST(JsonCodec, ParsesExactlyOneValueWithNothingAroundItButWhiteSpace)
{
    // A std::string, as is Case::text, because the rows with a NUL need a stored length: a C
    // string would end at the NUL and the rest would go untested.
    const std::string object = R"({"name":"n","counts":{}})";
    struct Case {
        std::string text;
        bool parses;
    } cases[] = {
        {" \t\r\n" + object + "\n", true},
        {object + '\0', false},
        {object + '\0' + "[]", false},
        {R"({"name":"n)" + std::string(1, '\0') + R"(","counts":{}})", false},
        {"\xEF\xBB\xBF" + object, false},
        {object + object, false},
        {object + "\f", false},
        {"{\"name\":\"\xC3\x28\",\"counts\":{}}", false}, // not UTF-8
    };
    // White space means the four characters JSON allows, so a form feed is refused. So are a
    // leading byte order mark and a second value. In the last row 0xC3 opens a two-byte sequence
    // that 0x28 cannot continue.
    for (const auto& c : cases) {
        const auto parsed = json::parse(c.text);
        EXPECT_EQ(bool(parsed), c.parses) << c.text;
        if (!parsed) {
            EXPECT_EQ(parsed.error().kind, json::DecodeError::Kind::Syntax) << c.text;
        }
    }
}

// The parse gathers each object's members before making it: the tree must
// stay the library's own, member order, number kinds and a repeated key's
// first place with its last value included, and so must a refusal's place.
TEST(JsonCodec, ParsesTheTreeTheLibraryBuilds)
{
    // In the second document `k` must keep its place before `other` yet hold "third".
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned but not a signed 64-bit integer.
    // The last two documents are refused, one cut short and one for its trailing comma.
    const std::string documents[] = {
        R"({"z":1,"a":{"y":[1,-2,3.5,18446744073709551615,true,null],"b":{}},"m":"t\u00e9\n","e":[]})",
        R"({"k":1,"other":[{"k":2}],"k":{"deep":[3]},"last":0,"k":"third"})",
        R"([{"a":1,"a":2},[[],[{}]],"s",-0.0,1e300])",
        R"("a lone string")",
        "42",
        R"({"n":[1,2,)",
        R"({"n":1,})",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        // One of these two gets set: the library's tree, or the byte at which it gave up.
        std::optional<json::Value> library;
        std::optional<std::size_t> refusedAt;
        try {
            library = json::Value::parse(text);
        } catch (const nlohmann::json::parse_error& error) {
            refusedAt = error.byte;
        }
        const auto parsed = json::parse(text);
        ASSERT_EQ(bool(parsed), bool(library));
        if (library) {
            // Both comparisons are needed. nlohmann's == holds 1 and 1.0 equal, so the dump is
            // what tells an integer from a floating-point number.
            EXPECT_EQ(parsed->dump(), library->dump());
            EXPECT_EQ(*parsed, *library);
        } else {
            EXPECT_EQ(parsed.error().detail, "not valid JSON at byte " + std::to_string(*refusedAt));
        }
    }
}

TEST(JsonCodec, ASyntaxErrorNamesItsPlaceButNoneOfTheBytesRead)
{
    // A raw control character is not allowed inside a JSON string, so the parse fails in the
    // middle of the value. nlohmann's own message quotes the last token read, which would carry
    // the key into logs.
    const auto parsed = json::parse("{\"apiKey\":\"sk-secret-value\x01\"}");
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.error().description().contains(QStringLiteral("sk-secret"))) << parsed.error().description().toStdString();
    EXPECT_NE(parsed.error().detail.find("byte"), std::string::npos);
}

TEST(JsonCodec, RefusesNestingDeeperThanTheLimit)
{
    // Gives that many arrays inside one another, so nested(2) is "[[]]".
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(json::parse(nested(json::maximumNesting)));
    // The quote after the brackets is escaped, so the string ends at the next one. A depth count
    // that took it for the end would lose track of what is text.
    EXPECT_TRUE(json::parse(R"({"a":")" + std::string(1000, '[') + R"(\""})")); // brackets in text do not nest
    // One level too many pins the exact limit. A million shows that the refusal comes before deep
    // input can use up the stack.
    for (const std::size_t levels : {json::maximumNesting + 1, std::size_t(1'000'000)}) {
        const auto parsed = json::parse(nested(levels));
        ASSERT_FALSE(parsed) << levels;
        EXPECT_EQ(parsed.error().kind, json::DecodeError::Kind::Syntax);
    }
}

// The integer member also takes 3.0, since it has no fractional part; 1.5 in the same place is a
// wrong type.
TEST(JsonCodec, NullOptionalReadsAsAbsentAndUnknownKeysAreIgnored)
{
    const auto decoded = json::decode<Sample>(R"({"name":"n","weight":null,"counts":{"a":3.0},"extra":[1]})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (Sample{.name = "n", .weight = std::nullopt, .counts = {{"a", 3}}}));
}

TEST(JsonCodec, DoublesRoundTripExactly)
{
    const Sample sample{.name = "n", .weight = 0.10753676470588236};
    const auto text = *json::encode(sample);
    // The digits must appear unrounded in the text. A writer with a fixed, smaller precision would
    // fail here even if the difference were tiny.
    EXPECT_NE(text.find("0.10753676470588236"), std::string::npos);
    EXPECT_EQ(*json::decode<Sample>(text), sample);
}

TEST(JsonCodec, AWholeNumberWithAFractionIsAnIntegerOnlyWithinTheIntegersRange)
{
    // 2^63 and 2^64 are the first doubles past the 64-bit maxima.
    EXPECT_FALSE(json::decode<std::int64_t>("9223372036854775808.0"));
    // An exponent makes this a floating-point number, and 1e19 lies above 2^63, about 9.22e18. A
    // range check must use "less than 2^63": the largest int64 itself rounds up to 2^63 as a
    // double, so "at most the maximum" would let 2^63 through.
    EXPECT_FALSE(json::decode<std::int64_t>("1e19"));
    EXPECT_FALSE(json::decode<std::uint64_t>("18446744073709551616.0"));
    EXPECT_FALSE(json::decode<int>("2147483648.0"));
    // The lower end is different, as -2^63 is exactly a double and also the smallest int64, so it
    // has to be accepted.
    EXPECT_EQ(json::decode<std::int64_t>("-9223372036854775808.0").value(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(json::decode<std::int64_t>("9007199254740992.0").value(), std::int64_t(1) << 53);
    EXPECT_EQ(json::decode<int>("2147483647.0").value(), std::numeric_limits<int>::max());
}

TEST(JsonCodec, AStringThatStartsWithU_FEFFKeepsIt)
{
    // Built from the code unit itself, so no decoder has a part in the expected value. Inside a
    // string U+FEFF is content; the same bytes before a document are a syntax error.
    const QString expected = QString(QChar(0xFEFF)) + QStringLiteral("x");
    EXPECT_EQ(json::decode<QString>("\"\xEF\xBB\xBFx\"").value(), expected);
    EXPECT_EQ(json::decode<QString>(R"("\ufeffx")").value(), expected);
    EXPECT_EQ(Text::fromStd("\xEF\xBB\xBFx"), expected);
}

namespace {

// Holds an instant alone, instants in a list and a plain double, so that a date option can be seen
// to reach the dates and leave the number untouched.
struct Stamp {
    Instant at;
    std::vector<Instant> seen;
    double share = 0;
};

} // namespace

template <>
struct tarnwick::json::Codec<Stamp> {
    // The date form arrives as a second argument and goes to the ObjectWriter, which applies it to
    // nested instants too. The default keeps dates as seconds since 2001.
    static Value encode(const Stamp& s, DateForm dates = DateForm::ReferenceSeconds)
    {
        return ObjectWriter(dates).field("at", s.at).field("seen", s.seen).field("share", s.share).take();
    }
};

TEST(JsonCodec, WritesDatesInTheCallersFormAndWholeNumbersWithoutFraction)
{
    // 2026-03-04T09:30:00.75Z; the fraction of a second is dropped in text.
    const Instant at = Instant::fromUnixSeconds(1772616600.75);
    // The Unix time of 2001-01-01 is 978307200, so `at` is written as 1772616600.75 - 978307200 =
    // 794309400.75. The zero instant and the share of 1 are whole, which lets the number style
    // show.
    const Stamp stamp{.at = at, .seen = {Instant{0}}, .share = 1};
    struct Case {
        json::EncodeOptions options;
        std::string expected;
    } cases[] = {
        {{}, R"({"at":794309400.75,"seen":[0.0],"share":1.0})"},
        {{.numbers = json::NumberStyle::Whole}, R"({"at":794309400.75,"seen":[0],"share":1})"},
        {{.dates = json::DateForm::Iso8601}, R"({"at":"2026-03-04T09:30:00Z","seen":["2001-01-01T00:00:00Z"],"share":1.0})"},
        {{.keyOrder = json::KeyOrder::Sorted, .numbers = json::NumberStyle::Whole}, R"({"at":794309400.75,"seen":[0],"share":1})"},
    };
    // The keys are declared in alphabetical order already, so the Sorted row expects the same text
    // as the Whole row.
    for (const auto& c : cases)
        EXPECT_EQ(*json::encode(stamp, c.options), c.expected);
    // Whole changes numbers without a fraction and leaves 0.75 as it is. A default Stamp has its
    // instant at 0. The next value, -3e18, still fits a signed 64-bit integer and is written in
    // full digits, without an exponent.
    EXPECT_EQ(*json::encode(Stamp{.share = 0.75}, {.numbers = json::NumberStyle::Whole}), R"({"at":0,"seen":[],"share":0.75})");
    EXPECT_EQ(*json::encode(Stamp{.share = -3e18}, {.numbers = json::NumberStyle::Whole}),
              R"({"at":0,"seen":[],"share":-3000000000000000000})");

    // A date that has no text form is refused, not written as some day.
    const auto bad = json::encode(Stamp{.at = Instant{std::numeric_limits<double>::infinity()}}, {.dates = json::DateForm::Iso8601});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().path, "at");
}

// The compact writer copies plain strings itself: every document, whatever
// its strings hold, must still come out byte for byte as the library writes it.
TEST(JsonCodec, CompactTextIsTheLibrarysInDeclaredAndSortedOrder)
{
    struct Case {
        const char* name;
        json::Value value;
    };
    const std::vector<Case> cases = {
        {"plain strings and numbers", json::Value::parse(R"({"b":"plain text","a":[1,-2,3.5,1e300,0.1,true,false,null]})")},
        {"quotes, backslashes and slashes", json::Value{{"q", "say \"hi\" \\ there / here"}}},
        {"control characters and DEL", json::Value{{"c", "tab\there\nnew\x01\x1f end\x7f"}}},
        {"text beyond ASCII", json::Value{{"u", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x85"}, {"k\xc3\xa9y", "x"}}},
        {"empty containers and strings", json::Value::parse(R"({"o":{},"a":[],"s":"","n":[[],[{}]]})")},
        {"keys that need escaping", json::Value{{"a\"b", 1}, {"c\\d", 2}, {"e\nf", 3}}},
        {"a lone string", json::Value("top level")},
        {"a lone number", json::Value(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // dump() keeps the order of the Value. Converting to nlohmann::json below moves the
        // members into a map sorted by key, which gives the reference for Sorted.
        EXPECT_EQ(*json::serialize(c.value), c.value.dump());
        EXPECT_EQ(*json::serialize(c.value, {.keyOrder = json::KeyOrder::Sorted}), nlohmann::json(c.value).dump());
    }
}

// The streaming writer skips the value tree on hot paths; the bytes it gives
// must stay those `serialize` gives for the same document, in either slash
// style, or every key taken over them changes.
TEST(JsonCompactWriter, WritesTheBytesSerializeWrites)
{
    // One kind of character to escape in each, and all of them together.
    const QString texts[] = {QStringLiteral("plain"), QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"),
        QStringLiteral("a/b //"), QStringLiteral("escape ") + QChar(0x1b), QStringLiteral("new\nline"), QStringLiteral("del") + QChar(0x7f),
        QStringLiteral("\"\\/\t\n\r\b\f") + QChar(0x01) + QChar(0x1f), QStringLiteral("caf\u00e9 \u2014 / ") + QString::fromUcs4(U"\U0001F4C5"),
        QString(),
        // Long enough to be copied eight units at a time: plain, and with one
        // unit to escape or convert in a later block or in the tail.
        QStringLiteral("sixteen units ok"), QStringLiteral("1234567") + QChar(0x7f) + QStringLiteral("12345678"),
        QStringLiteral("twelve units/x 1234"), QStringLiteral("12345678") + QChar(0x1f) + QStringLiteral("1234567"), QStringLiteral("1234567812345") + QChar(0x80) + QStringLiteral("12"),
        QStringLiteral("12345678 \"quoted\""), QStringLiteral("123456781234567\u00e9"), QStringLiteral("1234567812345678\\")};
    // Whole doubles must keep their ".0" and -0.0 its sign, as in the library's text. The rest
    // vary size and precision, so both plain and exponent forms occur.
    const double numbers[] = {0.0, -0.0, 0.1, 1.5, 736680600.0, 736680600.25, -3e-7, 1e300, 123456789012345678.0};
    for (const json::SlashStyle slashes : {json::SlashStyle::Plain, json::SlashStyle::Escaped}) {
        json::CompactWriter writer(slashes, 8);
        // Built beside the writer, step by step. Value keeps insertion order, so a key added to
        // one side has to be added to the other at the same point or the bytes differ.
        json::Value expected = json::Value::object();
        writer.beginObject();
        for (int i = 0; i < int(std::size(texts)); ++i) {
            // The slash puts the key itself under the slash style, not just the value.
            const std::string key = "t/" + std::to_string(i);
            writer.key(key).value(texts[i]);
            expected[key] = texts[i].toStdString();
        }
        for (int i = 0; i < int(std::size(numbers)); ++i) {
            const std::string key = "n" + std::to_string(i);
            writer.key(key).value(numbers[i]);
            expected[key] = numbers[i];
        }
        writer.key("count").value(std::int64_t(-42)).key("list").value(QStringList{QStringLiteral("a/b"), QStringLiteral("\u00e9")});
        expected["count"] = -42;
        expected["list"] = json::Value::array({"a/b", "\u00e9"});
        // Empty containers followed by a sibling or a closing brace test the comma handling.
        // Closing calls must mirror the opening ones, innermost first.
        writer.key("nested").beginObject().key("empty").beginArray().endArray().key("inner").beginObject().endObject().endObject();
        expected["nested"] = json::Value{{"empty", json::Value::array()}, {"inner", json::Value::object()}};
        writer.endObject();
        // take() is called on an rvalue: the writer gives up its text here and is not used
        // afterwards, so each slash style starts with a new one.
        const auto written = std::move(writer).take();
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, *json::serialize(expected, {.slashes = slashes}));
    }

    json::CompactWriter infinite;
    // The calls can still be chained after the bad number; the failure shows when the text is
    // taken.
    infinite.beginObject().key("at").value(std::numeric_limits<double>::infinity()).endObject();
    EXPECT_FALSE(std::move(infinite).take());
}

// UUID text is written digit by digit; it must stay Qt's own text, upper-cased.
TEST(JsonUuidText, IsQtsHyphenatedTextInCapitals)
{
    // The nil UUID and the one made of f's hold the lowest and highest digits, and the last one
    // runs through the sixteen digits in order, so a wrong digit or position shows.
    std::vector<QUuid> uuids = {QUuid(), QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
        QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")),
        QUuid::fromString(QStringLiteral("01234567-89ab-cdef-0123-456789abcdef"))};
    for (int index = 0; index < 200; ++index)
        uuids.push_back(QUuid::createUuid());
    for (const QUuid& uuid : uuids) {
        // Random values differ from run to run, so the failing one has to be in the message to be
        // reproduced.
        SCOPED_TRACE(uuid.toString().toStdString());
        EXPECT_EQ(uuidText(uuid), uuid.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(json::toValue(uuid).get<std::string>(), uuid.toString(QUuid::WithoutBraces).toUpper().toStdString());
    }
}

TEST(JsonUuidText, ReadsWhatQtReadsInEitherCase)
{
    std::vector<std::string> texts = {"00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff",
        "6f9619ff-8b86-d011-b42d-00c04fc964ff", "01234567-89AB-cdef-0123-456789AbCdEf"};
    for (int index = 0; index < 200; ++index)
        texts.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    for (const auto& text : texts) {
        const auto decoded = json::fromValue<QUuid>(json::Value(text));
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, QUuid::fromString(QString::fromStdString(text))) << text;
    }
    // Stricter than QUuid::fromString, which accepts braces. The other rows are a digit short,
    // have a non-hexadecimal letter, or have a hyphen one place late. The one ending in a two-byte
    // letter has 36 characters but 37 bytes, so a length check alone cannot settle it.
    for (const std::string text : {"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", "6f9619ff-8b86-d011-b42d-00c04fc964f",
             "6f9619ff-8b86-d011-b42d-00c04fc964fg", "6f9619ff8-b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964f\xC3\xA9", ""}) {
        EXPECT_FALSE(json::fromValue<QUuid>(json::Value(text))) << text;
    }
}

TEST(JsonBytes, ReadsTheBase64QtReadsWithPadding)
{
    // Covers the empty text and two, one and no padding signs: "QQ==" is one byte, "QUI=" two and
    // "QUJD" three.
    std::vector<std::string> texts = {"", "QQ==", "QUI=", "QUJD", "/+/+", "AAAA", "////"};
    // Lengths 1 to 39 pass through the three padding cases many times. The bytes come from a
    // formula, so a failure repeats: length 2 gives 22 and 59.
    for (int length = 1; length < 40; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (int at = 0; at < length; ++at)
            bytes[at] = char((at * 37 + length * 11) & 0xFF);
        texts.push_back(bytes.toBase64().toStdString());
    }
    // Not canonical or not Base64: Qt's decoder judges them.
    texts.insert(texts.end(), {"QR==", "QUJ=", "Q===", "====", "QQ", "QQ=", "QUJD\n", "QU-D", "QU_D", "Q=QQ", "QQ==QQ==", "QUJ D"});
    for (const auto& text : texts) {
        // Without the abort flag Qt skips characters outside the alphabet and still returns bytes,
        // so it could not serve as a judge of bad input.
        const auto qt = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        const auto decoded = json::fromValue<QByteArray>(json::Value(text));
        // Length is an added condition on top of Qt's verdict: "QQ" is refused for its missing
        // padding, whatever Qt makes of it.
        EXPECT_EQ(bool(decoded), bool(qt) && text.size() % 4 == 0) << text;
        if (decoded) {
            EXPECT_EQ(*decoded, *qt) << text;
        }
    }
}
