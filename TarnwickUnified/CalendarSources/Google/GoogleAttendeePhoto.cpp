/*
 * Hashes texts into names and shrinks downloaded images to small PNGs. normalizedAttendeePhoto()
 * goes from cheap checks to costly ones: the byte count, the size in the header, and only then the
 * decoding, which scales as it reads.
 */
#include "CalendarSources/Google/GoogleAttendeePhoto.h"

#include "Support/Digest.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace tarnwick {

namespace {

constexpr qsizetype largestInput = 2'000'000;
constexpr int largestSide = 4096;
constexpr int thumbnailSide = 80;

} // namespace

QString googlePhotoDigest(const QString& text)
{
    return hexDigest(sha256(text.toUtf8()));
}

std::optional<QByteArray> normalizedAttendeePhoto(const QByteArray& data)
{
    if (data.size() > largestInput)
        return std::nullopt;
    QBuffer source;
    source.setData(data);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&source);
    reader.setAutoTransform(true);

    // The header's size, before anything is decoded.
    const QSize size = reader.size();
    // An image whose format gives no size ahead of decoding is refused here too, since its size is
    // invalid.
    if (!size.isValid() || size.width() < 1 || size.height() < 1 || size.width() > largestSide
        || size.height() > largestSide)
        return std::nullopt;
    if (std::max(size.width(), size.height()) > thumbnailSide) {
        QSize scaled = size.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio);
        // A very flat image would lose its short side: 4096 x 20 scales to 80 x 0, which this
        // raises to 80 x 1.
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    const QImage thumbnail = reader.read();
    if (thumbnail.isNull())
        return std::nullopt;

    QByteArray png;
    QBuffer target(&png);
    if (!target.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&target, "png");
    if (!writer.write(thumbnail))
        return std::nullopt;
    return png;
}

} // namespace tarnwick
