/*
 * Checks how a typed value becomes the payload of a `CipherRow` and comes back. `seal` turns the
 * value into JSON text and encrypts it under a key, bound to an account, a purpose and a row id;
 * `open` needs the same four to succeed. The tests fix the exact text, the byte layout, the size
 * limits and the error given for each kind of failure. The helpers share one default row and
 * account, so a test changes just the part it is about.
 */
#include "ContextStore/SealedContextRows.h"

#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextProfile.h"
#include "Support/JsonUuid.h"
#include "TestSupport/NotANumber.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarnwick;
namespace Rows = tarnwick::SealedContextRows;

namespace {

// A value whose coding keys are declared out of order, with a date and a text
// that carries a slash.
struct Note {
    QString title;
    QUuid id;
    Instant at;
    // Cases that leave the weight out rely on this default: their expected text ends in
    // "weight":1.
    double weight = 1;
    bool operator==(const Note&) const = default;
};

} // namespace

namespace tarnwick::json {
// The specialization has to stand before the first `seal` or `open` of a `Note`, which instantiate
// it.
template <>
struct Codec<Note> {
    static Value encode(const Note& value, DateForm dates = DateForm::ReferenceSeconds)
    {
        // Fields go in as title, id, at, weight, while the expected texts read at, id, title,
        // weight; the order in the text is thus not the order of these calls.
        return ObjectWriter(dates).field("title", value.title).field("id", value.id).field("at", value.at).field("weight", value.weight).take();
    }
    static Note decode(const Node& node)
    {
        return Note{.title = node.required<QString>("title"), .id = node.required<QUuid>("id"), .at = node.required<Instant>("at"),
                    .weight = node.required<double>("weight")};
    }
};
} // namespace tarnwick::json

namespace {

// Written in lower case on purpose: the authenticated data test expects this id in upper case,
// which shows that the code sets the case and not the input.
const QUuid accountA = QUuid::fromString(QStringLiteral("0e984725-c51c-4bf4-9960-e1c80e27aba0"));
const QUuid accountB = QUuid::fromString(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"));
const QUuid rowA = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
// One more than `rowA`, whose last digits are 64ff, so the two ids differ only at their end.
const QUuid rowB = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC96500"));

// The size can be set so that tests can make keys of a refused length.
SecretKey keyOf(char fill, std::size_t size = 32) { return SecretKey(QByteArray(qsizetype(size), fill)); }

Note sampleNote() { return Note{.title = QStringLiteral("Q3 review / budget"), .id = rowA, .at = Instant{60}, .weight = 0.5}; }

// The defaults match the account and row id that `sealed` uses; a payload from there opens with
// them and fails with others.
CipherRow rowOf(QByteArray payload, QUuid id = rowA, QUuid space = accountA)
{
    return CipherRow{.id = id, .namespaceID = space, .data = std::move(payload)};
}

// On failure the test is marked failed and empty bytes are returned, so the caller goes on without
// dereferencing an error.
QByteArray sealed(const Note& note, const SecretKey& key, const QString& purpose = QStringLiteral("fact"))
{
    auto payload = Rows::seal(note, key, accountA, purpose, rowA);
    EXPECT_TRUE(payload);
    return payload ? *payload : QByteArray();
}

// The expected error is a variant, so callers can pass a `MeetingContextError` or one of the
// cipher's error types directly.
template <class T>
bool failsWith(const Result<T, SealedRowError>& result, const SealedRowError& expected)
{
    return !result && result.error() == expected;
}

} // namespace

TEST(SealedContextRows, ThePlaintextIsCompactJsonWithSortedKeysEscapedSlashesAndSecondsSince2001)
{
    struct Case {
        Note note;
        std::string json;
    };
    // The cases cover a slash, whole numbers written without a fraction, a time before the
    // reference date, and a null title, which is written as "" and not left out.
    const Case cases[] = {
        {Note{.title = QStringLiteral("a/b"), .id = rowA, .at = Instant{0}},
         R"({"at":0,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"a\/b","weight":1})"},
        {Note{.title = QStringLiteral("x"), .id = rowA, .at = Instant{60}, .weight = 0.25},
         R"({"at":60,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"x","weight":0.25})"},
        {Note{.title = QString(), .id = rowA, .at = Instant{-0.5}},
         R"({"at":-0.5,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"","weight":1})"},
    };
    const auto key = keyOf('k');
    for (const auto& c : cases) {
        const auto text = Rows::plaintext(c.note);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.json);
        // What is sealed is exactly that text.
        const auto opened = Rows::openText(rowOf(sealed(c.note, key)), key, QStringLiteral("fact"));
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, c.json);
    }
}

TEST(SealedContextRows, APayloadIsNonceCiphertextAndTagAndOpensToTheSameValue)
{
    const auto key = keyOf('k');
    const Note note = sampleNote();
    const QByteArray first = sealed(note, key);
    const QByteArray second = sealed(note, key);
    const auto json = Rows::plaintext(note);
    ASSERT_TRUE(json);
    // A 12-byte nonce stands in front and a 16-byte tag behind. The sample note is 96 bytes of
    // JSON, its slash taking two, so its payload is 124 bytes.
    EXPECT_EQ(std::size_t(first.size()), 12 + json->size() + 16);
    EXPECT_NE(first, second) << "every seal takes a fresh nonce";
    EXPECT_NE(first.left(12), second.left(12));
    // The word searched for has no slash, so JSON escaping would not hide it if the text were
    // stored unencrypted.
    EXPECT_EQ(first.indexOf(QByteArray("budget")), -1) << "the text is not in the clear";

    for (const auto& payload : {first, second}) {
        const auto opened = Rows::open<Note>(rowOf(payload), key, QStringLiteral("fact"));
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, note);
    }
}

TEST(SealedContextRows, JsonOfExactly131072BytesSealsAndOpensAndOneByteMoreIsOverBudget)
{
    const auto key = keyOf('k');
    const auto base = Rows::plaintext(Note{.id = rowA});
    ASSERT_TRUE(base);
    // The text with an empty title is measured first; each x then adds exactly one byte, which
    // brings the whole JSON to 131072 bytes.
    Note largest{.title = QString(qsizetype(131072 - base->size()), QLatin1Char('x')), .id = rowA};
    ASSERT_EQ(Rows::plaintext(largest)->size(), 131072u);

    const QByteArray payload = sealed(largest, key);
    // 131072 bytes of text plus 28 for nonce and tag.
    ASSERT_EQ(payload.size(), 131100);
    const auto opened = Rows::open<Note>(rowOf(payload), key, QStringLiteral("fact"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, largest);

    Note tooLarge = largest;
    tooLarge.title.append(QLatin1Char('x'));
    EXPECT_TRUE(failsWith(Rows::seal(tooLarge, key, accountA, QStringLiteral("fact"), rowA), MeetingContextError::budget));
    // A multi-byte character counts by its UTF-8 bytes.
    Note wide = largest;
    // Taking off one x leaves 131071 bytes and the accented letter adds two, giving 131073. The
    // number of characters is unchanged, so a limit counted in characters would let this through.
    wide.title.chop(1);
    wide.title.append(QChar(0x00E9));
    EXPECT_TRUE(failsWith(Rows::seal(wide, key, accountA, QStringLiteral("fact"), rowA), MeetingContextError::budget));

    // Sealed data over 131100 bytes is refused before the cipher sees it.
    EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(payload + QByteArray(1, '\0')), key, QStringLiteral("fact")),
                          MeetingContextError::budget));
}

TEST(SealedContextRows, AKeyOfAnyLengthButThirtyTwoBytesIsOverBudgetOnSealAndOpen)
{
    // Sealed with a proper key, so that the key length alone can be the reason for the failures
    // below.
    const QByteArray payload = sealed(sampleNote(), keyOf('k'));
    for (const std::size_t size : {0u, 1u, 16u, 31u, 33u, 64u}) {
        const auto key = keyOf('k', size);
        EXPECT_TRUE(failsWith(Rows::seal(sampleNote(), key, accountA, QStringLiteral("fact"), rowA), MeetingContextError::budget))
            << size;
        EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(payload), key, QStringLiteral("fact")), MeetingContextError::budget)) << size;
        // Whatever the size of the value: an empty one, and sealed data too short to hold a tag.
        EXPECT_TRUE(failsWith(Rows::seal(Note{}, key, accountA, QStringLiteral("fact"), rowA), MeetingContextError::budget)) << size;
        // With a 32-byte key these five bytes would give the wrong-size error; the budget error
        // here shows that the key length is checked first.
        EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(QByteArray(5, 'a')), key, QStringLiteral("fact")), MeetingContextError::budget))
            << size;
    }
}

TEST(SealedContextRows, SealedDataShorterThanNonceAndTagIsTheCiphersWrongSizeError)
{
    const auto key = keyOf('k');
    // 12 is a nonce alone, and 27 is one byte short of the 28 that nonce and tag take together.
    for (const qsizetype size : {0, 1, 12, 27}) {
        EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(QByteArray(size, 'z')), key, QStringLiteral("fact")), SealedDataWrongSize{}))
            << size;
    }
    // Twenty-eight bytes hold an empty ciphertext: a forged one fails its tag.
    EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(QByteArray(28, 'z')), key, QStringLiteral("fact")), SealAuthenticationFailure{}));
}

TEST(SealedContextRows, APayloadOpensOnlyForItsOwnRowAccountKindAndKey)
{
    const auto key = keyOf('k');
    const QByteArray payload = sealed(sampleNote(), key);
    struct Case {
        const char* moved;
        CipherRow row;
        SecretKey key;
        QString purpose;
    };
    const Case cases[] = {
        {"another row id", rowOf(payload, rowB), key.clone(), QStringLiteral("fact")},
        {"another namespace", rowOf(payload, rowA, accountB), key.clone(), QStringLiteral("fact")},
        {"id and namespace swapped", rowOf(payload, accountA, rowA), key.clone(), QStringLiteral("fact")},
        {"another purpose", rowOf(payload), key.clone(), QStringLiteral("profile")},
        {"the purpose in capitals", rowOf(payload), key.clone(), QStringLiteral("FACT")},
        {"another account's key", rowOf(payload), keyOf('j'), QStringLiteral("fact")},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(failsWith(Rows::open<Note>(c.row, c.key, c.purpose), SealAuthenticationFailure{})) << c.moved;
    // The unmoved payload still opens, which shows that the failures above come from the changed
    // part and not from a bad payload.
    EXPECT_TRUE(Rows::open<Note>(rowOf(payload), key, QStringLiteral("fact")));
}

TEST(SealedContextRows, TheAuthenticatedDataIsUpperCaseNamespacePurposeAndId)
{
    // Qt writes a `QUuid` in lower case with braces by default, so both have to be changed. This
    // text is part of what the tag covers: with any other spelling, rows already sealed would no
    // longer open.
    EXPECT_EQ(Rows::authenticatedData(accountA, QStringLiteral("morning-ledger-v1"), rowA),
              QByteArray("0E984725-C51C-4BF4-9960-E1C80E27ABA0:morning-ledger-v1:6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(SealedContextRows, EveryAlteredByteFailsAuthentication)
{
    const auto key = keyOf('k');
    const QByteArray payload = sealed(sampleNote(), key);
    // The loop runs through nonce, ciphertext and tag alike; for a 124-byte payload these are
    // bytes 0 to 11, 12 to 107 and 108 to 123.
    for (qsizetype at = 0; at < payload.size(); ++at) {
        QByteArray altered = payload;
        altered[at] = char(altered[at] ^ 0x01);
        ASSERT_TRUE(failsWith(Rows::open<Note>(rowOf(altered), key, QStringLiteral("fact")), SealAuthenticationFailure{})) << at;
    }
    // Still longer than 28 bytes, so a missing or added byte is not a size error; it shifts where
    // the tag is read, and authentication fails.
    EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(payload.chopped(1)), key, QStringLiteral("fact")), SealAuthenticationFailure{}));
    EXPECT_TRUE(failsWith(Rows::open<Note>(rowOf(payload + 'x'), key, QStringLiteral("fact")), SealAuthenticationFailure{}));
}

TEST(SealedContextRows, CoderFailuresPassThroughUnchanged)
{
    const auto key = keyOf('k');
    Note notFinite = sampleNote();
    // JSON has no form for this number, so encoding stops before anything is encrypted.
    notFinite.weight = tarnwick::testing::kNaN;
    const auto refused = Rows::seal(notFinite, key, accountA, QStringLiteral("fact"), rowA);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(std::holds_alternative<json::EncodeError>(refused.error()));
    // The path names the field that could not be written.
    EXPECT_EQ(std::get<json::EncodeError>(refused.error()).path, "weight");

    // A payload of another shape opens but does not decode.
    const QByteArray payload = sealed(sampleNote(), key);
    // Key, row and purpose are the right ones, so the tag matches and the failure comes from
    // decoding alone.
    const auto wrongShape = Rows::open<MeetingContextFact>(rowOf(payload), key, QStringLiteral("fact"));
    ASSERT_FALSE(wrongShape);
    EXPECT_TRUE(std::holds_alternative<json::DecodeError>(wrongShape.error()));
}

TEST(SealedContextRows, AKnowledgeValueSealedAsAFactOpensAsAFactAndNotAsAProfile)
{
    const auto key = keyOf('k');
    const auto fact = MeetingContextFact::explicitEntry(MeetingContextSubject::project, QStringLiteral("Atlas/2"),
                                                        QStringLiteral("status"), QStringLiteral("on track"), Instant{86400},
                                                        Instant{86400 * 30});
    // The fact's own id is the row id here and must be the id of the `CipherRow` below, since it
    // is authenticated.
    const auto payload = Rows::seal(fact, key, accountA, NativeContextEntities::fact.purpose, fact.id);
    ASSERT_TRUE(payload);
    const CipherRow row{.id = fact.id, .namespaceID = accountA, .data = *payload};
    const auto opened = Rows::open<MeetingContextFact>(row, key, NativeContextEntities::fact.purpose);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, fact);
    // The other purpose makes the tag fail before any JSON is read, so the error is not a decode
    // error.
    EXPECT_TRUE(failsWith(Rows::open<MeetingContextProfile>(row, key, NativeContextEntities::profile.purpose), SealAuthenticationFailure{}));
}
