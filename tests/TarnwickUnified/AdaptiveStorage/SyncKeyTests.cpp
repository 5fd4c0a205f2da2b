/*
 * Checks how a sync key comes from a passphrase or from raw bytes, and how it then seals and opens
 * data. Derivation is compared with fixed scrypt outputs, so a change to the passphrase encoding
 * or the cost settings shows up as a different key. Most tests walk a table of cases and name the
 * current row through SCOPED_TRACE. The sealing test skips the slow derivation and builds its keys
 * from 32 repeated bytes.
 */
#include "AdaptiveStorage/SyncKey.h"

#include "Platform/SealedBox.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

QByteArray syncKeyHex(const SyncKey& key) { return key.secret().view().toByteArray().toHex(); }

// Dereferences the result unchecked, which holds only because the length is 32, the one size that
// OnlyThirtyTwoBytesMakeAKey sees accepted.
SyncKey syncKeyOf(char fill) { return *SyncKey::of(SecretKey(QByteArray(32, fill))); }

// Expected keys from `openssl kdf -keylen 32 -kdfopt pass:… -kdfopt hexsalt:…
// -kdfopt n:… -kdfopt r:8 -kdfopt p:1 SCRYPT`, cross-checked with Python's hashlib.scrypt.
TEST(SyncKey, DerivesScryptOfThePassphrasesUtf8Bytes)
{
    struct Case {
        const char* name;
        QString passphrase;
        const char* saltHex;
        quint64 n;
        // Null means there is no reference value: the key is still derived and collected, but only
        // for the salt comparison after the loop.
        const char* expectedHex;
    };
    const std::vector<Case> cases = {
        {"ASCII at the smallest cost", QStringLiteral("correct horse battery staple"), "000102030405060708090a0b0c0d0e0f",
            quint64(1) << 15, "7a8e34241db898d59175c696538c417467a975ffe569068425f16188d3159c58"},
        {"the same passphrase with another salt", QStringLiteral("correct horse battery staple"),
            "0f0e0d0c0b0a09080706050403020100", quint64(1) << 15, nullptr},
        {"accents and a character beyond the BMP", QString::fromUtf8("Grüße aus Tarnwick \xF0\x9F\x8C\xA7"),
            "f0e1d2c3b4a5968778695a4b3c2d1e0f", quint64(1) << 16,
            "2a2392f58a160e445fb3da93d84f31285465a16d611bdcf81dac3fa509bb21c0"},
    };
    // Filled in case order. The final check reads entries 0 and 1, so the first two rows must keep
    // the same passphrase and cost and differ only in salt.
    std::vector<QByteArray> derived;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyncKdfParameters kdf{.n = c.n, .salt = QByteArray::fromHex(c.saltHex)};
        const auto key = SyncKey::derive(c.passphrase, kdf);
        // A fatal assertion leaves the test here, so a failed derivation is never dereferenced and
        // the indexing after the loop never meets a short list.
        ASSERT_TRUE(key);
        ASSERT_EQ(key->secret().size(), 32U);
        if (c.expectedHex) {
            EXPECT_EQ(syncKeyHex(*key), QByteArray(c.expectedHex));
        }
        derived.push_back(syncKeyHex(*key));
    }
    EXPECT_NE(derived[0], derived[1]) << "the salt takes part";
}

TEST(SyncKey, ParametersOutsideTheAcceptedBoundsDeriveNothing)
{
    const QByteArray salt(16, 's');
    struct Case {
        const char* name;
        SyncKdfParameters kdf;
    };
    // Each row breaks one rule and leaves the rest valid, so a refusal points to that rule. For
    // example, 3 * 2^15 is 98304, which lies between 2^15 and 2^20 and can only fail for not being
    // a power of two.
    const std::vector<Case> cases = {
        {"N below 2^15", {.n = quint64(1) << 14, .salt = salt}},
        {"N above 2^20, which would take two gibibytes", {.n = quint64(1) << 21, .salt = salt}},
        {"N not a power of two", {.n = 3 * (quint64(1) << 15), .salt = salt}},
        {"r of 1", {.n = quint64(1) << 15, .r = 1, .salt = salt}},
        {"no salt", {.n = quint64(1) << 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SyncKey::derive(u"correct horse battery staple", c.kdf));
    }
}

TEST(SyncKey, ANewSaltIsSixteenFreshBytesThatDeriveAKey)
{
    const QByteArray first = SyncKey::newSalt();
    const QByteArray second = SyncKey::newSalt();
    EXPECT_EQ(first.size(), 16);
    EXPECT_NE(first, second);
    EXPECT_TRUE(SyncKey::derive(u"correct horse battery staple", {.n = quint64(1) << 15, .salt = first}));
}

TEST(SyncKey, PassphraseLengthCountsCodePoints)
{
    const QString rain = QString::fromUtf8("\xF0\x9F\x8C\xA7"); // two UTF-16 units
    struct Case {
        QString passphrase;
        bool longEnough;
    };
    // The limit is 12 code points. Eleven rain characters take 22 UTF-16 units, and ten letters
    // plus one rain character take 12, so counting units would wrongly accept both. The row of
    // spaces shows that whitespace counts and isn't trimmed.
    const std::vector<Case> cases = {
        {QString(11, u'a'), false},
        {QString(12, u'a'), true},
        {rain.repeated(11), false},
        {rain.repeated(12), true},
        {QString(10, u'a') + rain, false},
        {QString(11, u'a') + rain, true},
        {QString(12, u' '), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passphrase.toStdString());
        EXPECT_EQ(SyncKey::passphraseLongEnough(c.passphrase), c.longEnough);
    }
}

TEST(SyncKey, OnlyThirtyTwoBytesMakeAKey)
{
    // 31 and 33 sit on either side of the accepted length, so neither padding nor truncation to 32
    // would pass.
    for (const qsizetype size : {0, 16, 31, 33, 64}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(SyncKey::of(SecretKey(QByteArray(size, 'k'))));
    }
    const auto key = SyncKey::of(SecretKey(QByteArray(32, 'k')));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->secret().view(), QByteArray(32, 'k'));
}

TEST(SyncKey, ABoxOpensOnlyUnchangedUnderItsKeyAndAdditionalData)
{
    const SyncKey key = syncKeyOf('k');
    const QByteArray plaintext = "{\"name\":\"weekly sync\"}";
    const QByteArray additionalData = "zone:record";
    const auto box = key.seal(plaintext, additionalData);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->size(), plaintext.size() + SealedBox::overhead);
    EXPECT_EQ(key.open(*box, additionalData), plaintext);
    EXPECT_NE(key.seal(plaintext, additionalData), box) << "every box has its own nonce";
    const auto empty = key.seal({}, additionalData);
    ASSERT_TRUE(empty);
    // An empty plaintext must open to a present but empty value, which differs from the empty
    // result that reports a refusal.
    EXPECT_EQ(key.open(*empty, additionalData), QByteArray());

    struct Case {
        const char* name;
        QByteArray box;
        QByteArray additionalData;
        // Defaults to the fill of the sealing key, so only a row that names another fill changes
        // the key.
        char keyFill = 'k';
    };
    // Works on a copy, leaving the original box intact for the other rows. XOR with 1 always
    // changes the byte, whatever its random value.
    const auto flipped = [&](qsizetype at) {
        QByteArray changed = *box;
        changed[at] = char(changed[at] ^ 0x01);
        return changed;
    };
    // The offsets follow the box layout of nonce, ciphertext, tag: 0 falls in the nonce,
    // nonceLength + 3 on the fourth ciphertext byte, and the last byte in the tag. The plaintext
    // must therefore stay at least four bytes long.
    const std::vector<Case> cases = {
        {"a flipped nonce byte", flipped(0), additionalData},
        {"a flipped ciphertext byte", flipped(SealedBox::nonceLength + 3), additionalData},
        {"a flipped tag byte", flipped(box->size() - 1), additionalData},
        {"a truncated box", box->chopped(1), additionalData},
        {"other additional data", *box, "zone:other"},
        {"no additional data", *box, {}},
        {"another key", *box, additionalData, 'j'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(syncKeyOf(c.keyFill).open(c.box, c.additionalData));
    }
}

} // namespace
} // namespace tarnwick
