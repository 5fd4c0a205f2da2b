/*
 * Tests the reduction of encoded images to small PNG thumbnails and the digest taken of a text.
 * Source images are drawn and encoded in memory, handed to normalizedAttendeePhoto, and the
 * returned bytes are decoded again so that only their format and size are judged, not their
 * pixels.
 */
#include "CalendarSources/Google/GoogleAttendeePhoto.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include "TestSupport/Skips.h"

namespace tarnwick {
namespace {

QByteArray encodedImage(int width, int height, const char* format = "png")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QSize pngSize(const QByteArray& png)
{
    // A failed decode is reported but does not stop the test: the null image then yields 0x0,
    // which matches no expected size.
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "png"));
    return image.size();
}

TEST(GooglePhotoDigest, IsTheLowerCaseSha256OfTheUtf8Text)
{
    EXPECT_EQ(googlePhotoDigest(QStringLiteral("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // "é" is two bytes in UTF-8 but one in Latin-1, so this digest fails if the text is hashed in
    // another encoding.
    EXPECT_EQ(googlePhotoDigest(QString::fromUtf8("é")),
        QStringLiteral("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"));
}

TEST(NormalizedAttendeePhoto, MakesAThumbnailOfAtMostEightyPixels)
{
    const struct {
        QSize source;
        QSize thumbnail;
    } cases[] = {
        {{200, 100}, {80, 40}},
        {{100, 400}, {20, 80}},
        {{40, 30}, {40, 30}}, // small images are not enlarged
        {{4096, 1}, {80, 1}},
        {{1, 1}, {1, 1}},
    };
    // The longer side sets the scale: 100x400 shrinks by 80/400 to 20x80. For 4096x1 the short
    // side would be 0.02 pixels, and it has to stay at 1.
    for (const auto& c : cases) {
        const auto photo = normalizedAttendeePhoto(encodedImage(c.source.width(), c.source.height()));
        ASSERT_TRUE(photo) << c.source.width() << "x" << c.source.height();
        EXPECT_TRUE(photo->startsWith("\x89PNG"));
        EXPECT_EQ(pngSize(*photo), c.thumbnail);
    }
}

TEST(NormalizedAttendeePhoto, RefusesOversizedAndUndecodableInput)
{
    // One pixel more than the 4096 accepted above, tried on each side in turn.
    EXPECT_FALSE(normalizedAttendeePhoto(encodedImage(4097, 1)));
    EXPECT_FALSE(normalizedAttendeePhoto(encodedImage(1, 4097)));
    EXPECT_FALSE(normalizedAttendeePhoto(QByteArray("<html>not an image</html>")));
    EXPECT_FALSE(normalizedAttendeePhoto(QByteArray()));

    // Trailing bytes after the image do not matter; the byte count does.
    QByteArray padded = encodedImage(10, 10);
    // Fills up to exactly 2,000,000 bytes, the largest size accepted; the single byte appended
    // below tips it over.
    padded.append(QByteArray(2'000'000 - padded.size(), '\0'));
    EXPECT_TRUE(normalizedAttendeePhoto(padded));
    padded.append('\0');
    EXPECT_FALSE(normalizedAttendeePhoto(padded));
}

// A JPEG whose EXIF orientation says "rotate 90° clockwise".
QByteArray rotatedJpeg(int width, int height)
{
    const QByteArray jpeg = encodedImage(width, height, "jpeg");
    const QByteArray exif = QByteArray::fromHex(
        "ffe10022"             // APP1, length 34
        "457869660000"         // "Exif\0\0"
        "4d4d002a00000008"     // big-endian TIFF header, first IFD at 8
        "0001"                 // one entry
        "011200030000000100060000" // Orientation, SHORT, 1, value 6
        "00000000");           // no next IFD
    // The first two bytes are the JPEG start marker, which must stay in front, so the EXIF segment
    // goes right behind it.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

TEST(NormalizedAttendeePhoto, AppliesTheImageOrientation)
{
    if (!QImageReader::supportedImageFormats().contains("jpeg"))
        PELLMOOR_SKIP() << "no JPEG support in this Qt";
    const auto photo = normalizedAttendeePhoto(rotatedJpeg(200, 100));
    ASSERT_TRUE(photo);
    // Turning 200x100 gives 100x200, which shrinks to 40x80. With the orientation ignored the
    // result would be 80x40.
    EXPECT_EQ(pngSize(*photo), QSize(40, 80));
}

} // namespace
} // namespace tarnwick
