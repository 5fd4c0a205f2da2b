/*
 * Tests AES-256-GCM boxes through the one-shot functions and through a Keyed cipher that is
 * reused. A published vector pins the byte layout and the opening side; sealing is tested by round
 * trips between the two ways, because a fresh nonce makes the sealed bytes unpredictable.
 * Refusals, from a wrong key size, changed bytes or other additional data, come back as an empty
 * optional.
 */
#include "Platform/SealedBox.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnwick;

// Named, not anonymous: the test files of this folder share build batches.
namespace sealedboxtests {

// The AES-256-GCM case with a 96-bit nonce and additional data from the
// cipher's published test vectors, laid out as nonce ‖ ciphertext ‖ tag: what
// every file and row sealed so far holds.
const QByteArray knownKey = QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const QByteArray knownAdditionalData = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
const QByteArray knownPlaintext = QByteArray::fromHex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
// 12 bytes of nonce, 60 of ciphertext and 16 of tag, 88 in all. The additional data is
// authenticated but not stored, so the opener has to supply it again.
const QByteArray knownBox = QByteArray::fromHex(
    "cafebabefacedbaddecaf888"
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
    "76fc6ece0f4e1768cddf8853bb2d551b");

TEST(SealedBox, APublishedBoxOpensThroughEveryWayOfOpening)
{
    EXPECT_EQ(SealedBox::open(QByteArrayView(knownBox), knownKey, knownAdditionalData), knownPlaintext);
    EXPECT_EQ(SealedBox::open(QByteArray(knownBox), knownKey, knownAdditionalData), knownPlaintext);
    auto keyed = SealedBox::Keyed::make(knownKey);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->open(QByteArrayView(knownBox), knownAdditionalData), knownPlaintext);
    EXPECT_EQ(keyed->open(QByteArray(knownBox), knownAdditionalData), knownPlaintext);

    QByteArray changed = knownBox;
    // Flips one bit in the sixth ciphertext byte, so the tag no longer matches. Writing through
    // the index detaches the copy and leaves knownBox as it was.
    changed[SealedBox::nonceLength + 5] = char(changed[SealedBox::nonceLength + 5] ^ 0x20);
    EXPECT_FALSE(SealedBox::open(QByteArray(changed), knownKey, knownAdditionalData));
    EXPECT_FALSE(keyed->open(QByteArrayView(changed), knownAdditionalData));
}

TEST(SealedBox, OpeningInPlaceLeavesACopySharingTheBytesSealed)
{
    const QByteArray kept = knownBox;
    // QByteArray shares its buffer on copy, so given, kept and knownBox all point at the same
    // bytes. Moving given in does not make it the sole owner; decrypting in place must detach
    // first.
    QByteArray given = kept;
    EXPECT_EQ(SealedBox::open(std::move(given), knownKey, knownAdditionalData), knownPlaintext);
    EXPECT_EQ(kept, knownBox);
    // If the shared buffer were overwritten, kept and knownBox would change together and still
    // compare equal. Opening the box again shows that the bytes are really still sealed.
    EXPECT_EQ(SealedBox::open(QByteArrayView(kept), knownKey, knownAdditionalData), knownPlaintext);
}

TEST(SealedBox, OnlyAThirtyTwoByteKeyMakesACipher)
{
    // 16 is a valid AES key length, but not for AES-256, so it is refused as well; 31 and 33 sit
    // on either side of the accepted size.
    for (const qsizetype size : {0, 16, 31, 33}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(SealedBox::Keyed::make(QByteArray(size, 'k')));
        EXPECT_FALSE(SealedBox::seal("x", QByteArray(size, 'k'), "aad"));
        EXPECT_FALSE(SealedBox::open(QByteArrayView(knownBox), QByteArray(size, 'k'), knownAdditionalData));
    }
}

// One context used for many boxes in turn, sealing and opening mixed, with a
// refused box between: each box still stands alone, and opens with a
// context of its own as well.
TEST(SealedBox, OneCipherSealsAndOpensManyBoxesInTurn)
{
    const QByteArray key(32, '\x42');
    auto keyed = SealedBox::Keyed::make(key);
    ASSERT_TRUE(keyed);
    struct Case {
        qsizetype size;
        QByteArray additionalData;
    };
    // Covers an empty plaintext, a length that is no multiple of the 16-byte block, a large one
    // and empty additional data. The last case repeats the size and additional data of the third.
    const std::vector<Case> cases = {{0, "empty"}, {1, "one"}, {4096, "row"}, {130000, "brief"}, {17, {}}, {4096, "row"}};
    std::vector<QByteArray> boxes;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        const Case& c = cases[index];
        QByteArray plaintext(c.size, Qt::Uninitialized);
        // The index shifts the pattern, so the two "row" plaintexts differ: their first bytes are
        // 2 and 5.
        for (qsizetype at = 0; at < c.size; ++at)
            plaintext[at] = char((at * 31 + qsizetype(index)) & 0xff);
        const auto box = keyed->seal(plaintext, c.additionalData);
        ASSERT_TRUE(box);
        // GCM ciphertext is as long as its plaintext, so a box grows only by nonce and tag, and
        // the empty plaintext still gives a box of that overhead.
        ASSERT_EQ(box->size(), c.size + SealedBox::overhead);
        EXPECT_EQ(SealedBox::open(QByteArrayView(*box), key, c.additionalData), plaintext);
        EXPECT_EQ(keyed->open(QByteArrayView(*box), c.additionalData), plaintext);
        EXPECT_FALSE(keyed->open(QByteArrayView(*box), "another row")) << "a refused box leaves the cipher usable";
        EXPECT_EQ(keyed->open(QByteArray(*box), c.additionalData), plaintext);
        const auto single = SealedBox::seal(plaintext, key, c.additionalData);
        ASSERT_TRUE(single);
        EXPECT_EQ(keyed->open(QByteArrayView(*single), c.additionalData), plaintext);
        // Repeating a GCM nonce under one key exposes how the plaintexts relate and breaks
        // authentication, so each new nonce is compared with those of all the earlier boxes.
        for (const QByteArray& earlier : boxes)
            EXPECT_NE(box->first(SealedBox::nonceLength), earlier.first(SealedBox::nonceLength)) << "every seal has its own nonce";
        boxes.push_back(*box);
    }
    // The additional data is the right one here, so only the key can cause the refusal.
    EXPECT_EQ(keyed->open(QByteArrayView(knownBox), knownAdditionalData), std::nullopt) << "another key's box";
}

} // namespace sealedboxtests
