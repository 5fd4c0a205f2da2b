#include "Windows/PellmoorIcon.h"

#include "Windows/PellmoorMonogram.h"

#include <QBuffer>
#include <QDir>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>

#include <algorithm>

namespace tarnwick::PellmoorIcon {

namespace {

constexpr int referenceSize = 1024;
// Shared by the names, the size lookup and the export: these nine plus the composer artwork make
// the ten files.
constexpr int iconSizes[] = {16, 20, 32, 40, 64, 128, 256, 512, 1024};

// The menu-bar sizes carry the bare letter; every other size the app icon.
bool isMenuSize(int size)
{
    return size == 20 || size == 40;
}

QString fileName(int size)
{
    return QStringLiteral("%1-%2.png").arg(isMenuSize(size) ? QStringLiteral("menu") : QStringLiteral("ruler")).arg(size);
}

// A new QImage holds uninitialised pixels, so the fill must come before painting that covers only
// part of it. A size of zero or less gives a null image and so no bitmap.
std::optional<QImage> blankBitmap(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    return image;
}

Result<void, ExportFailure> writePng(const QImage& image, const QString& path)
{
    // Encoding goes to memory first, so an encoding failure is told apart from a file error and
    // leaves the disk untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return Failure{ExportFailure{ExportError::encoding}};
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an earlier
    // file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return Failure{ExportFailure{FileError{path, file.errorString()}}};
    return Success{};
}

} // namespace

QImage artworkImage(int pixelSize)
{
    auto image = blankBitmap(pixelSize);
    if (!image)
        return {};
    QPainter painter(&*image);
    drawMonogramMark(&painter, true, true, QRectF(0, 0, pixelSize, pixelSize));
    return *image;
}

namespace {

constexpr int windowIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Draws each size when it is asked for and keeps none: the window system
// copies the pixels it is handed, so held pixmaps (a third of a megabyte for
// these sizes) would only sit in memory for as long as the program runs.
class MonogramIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        drawMonogramMark(painter, true, true, QRectF(rect));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const QImage image = artworkImage(std::min(size.width(), size.height()));
        return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    }

    QIconEngine* clone() const override { return new MonogramIconEngine; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : windowIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    QString key() const override { return QStringLiteral("PellmoorMonogram"); }
};

} // namespace

QIcon windowIcon()
{
    // QIcon takes ownership of the engine it is given.
    return QIcon(new MonogramIconEngine);
}

QStringList exportFileNames()
{
    QStringList names{QStringLiteral("composer-artwork.png")};
    for (const int size : iconSizes)
        names.append(fileName(size));
    return names;
}

int exportPixelSize(const QString& name)
{
    // Names are rebuilt and compared, not parsed: "menu-20.png" matches at 20, while a name that
    // matches no size gets 1024.
    for (const int size : iconSizes) {
        if (fileName(size) == name)
            return size;
    }
    return referenceSize; // the artwork
}

Result<void, ExportFailure> exportArtwork(const QString& folder)
{
    // 1. The folder, with its parents; an existing one is fine.
    if (!QDir().mkpath(folder))
        return Failure{ExportFailure{FileError{folder, QStringLiteral("The folder could not be created.")}}};
    const QDir dir(folder);

    // 2. The reference icon, drawn once at full size and scaled from.
    const QImage reference = artworkImage(referenceSize);
    if (reference.isNull())
        return Failure{ExportFailure{ExportError::bitmap}};

    // 3. A square tile without border for the composer.
    {
        auto tile = blankBitmap(referenceSize);
        if (!tile)
            return Failure{ExportFailure{ExportError::bitmap}};
        QPainter painter(&*tile);
        drawMonogramMark(&painter, true, false, QRectF(0, 0, referenceSize, referenceSize));
        // Ends painting before writePng reads the bitmap; the painter itself lives on until the
        // block closes.
        painter.end();
        if (auto written = writePng(*tile, dir.filePath(QStringLiteral("composer-artwork.png"))); !written)
            return written;
    }

    // 4. Each size in order: the bare letter for the menu sizes, else the
    // icon with a transparent margin of a tenth.
    for (const int size : iconSizes) {
        auto bitmap = blankBitmap(size);
        if (!bitmap)
            return Failure{ExportFailure{ExportError::bitmap}};
        QPainter painter(&*bitmap);
        const QRectF bounds(0, 0, size, size);
        if (isMenuSize(size)) {
            // The letter fills only part of its rectangle, so the rectangle is drawn larger than
            // the bitmap. At size 20 it runs from -3 to 23, and the letter's outline from about
            // 2.7 to 17.3 in height.
            const double grow = 0.15 * size;
            drawMonogramMark(&painter, false, false, bounds.adjusted(-grow, -grow, grow, grow));
        } else {
            // At size 128 the margin is 12.8 pixels a side, leaving 102.4 for the icon.
            const double inset = 0.1 * size;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(bounds.adjusted(inset, inset, -inset, -inset), reference);
        }
        painter.end();
        if (auto written = writePng(*bitmap, dir.filePath(fileName(size))); !written)
            return written;
    }
    return Success{};
}

std::optional<int> decodedRepresentations(const QString& path)
{
    QImageReader reader(path);
    if (!reader.canRead())
        return std::nullopt;
    // Formats of a single image report none or one.
    const int count = std::max(1, reader.imageCount());
    for (int index = 0; index < count; ++index) {
        // The reader already stands at the first image, so only later ones need a jump, which
        // single-image formats may not support.
        if (index > 0 && !reader.jumpToImage(index))
            return std::nullopt;
        if (reader.read().isNull())
            return std::nullopt;
    }
    return count;
}

} // namespace tarnwick::PellmoorIcon
