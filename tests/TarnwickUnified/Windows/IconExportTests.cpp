#include "Windows/IconCommands.h"
#include "Windows/PellmoorIcon.h"
#include "Windows/PellmoorMonogram.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Compared as a whole list with exportFileNames(), so the order counts too. The composer's image
// comes first, which the failure test relies on when it blocks that one name.
const QStringList exportedFiles{"composer-artwork.png", "ruler-16.png", "menu-20.png", "ruler-32.png", "menu-40.png",
    "ruler-64.png", "ruler-128.png", "ruler-256.png", "ruler-512.png", "ruler-1024.png"};

} // namespace

TEST(IconExport, WritesTheTenFilesAtTheirSizesIntoNewFolders)
{
    QTemporaryDir root;
    const QString folder = root.filePath("a/b/icons");
    ASSERT_TRUE(PellmoorIcon::exportArtwork(folder));

    // Counting the folder's entries also catches a file that is written but not listed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name).size(), 10);
    EXPECT_EQ(PellmoorIcon::exportFileNames(), exportedFiles);
    for (const QString& name : exportedFiles) {
        SCOPED_TRACE(name.toStdString());
        const QImage image(QDir(folder).filePath(name));
        ASSERT_FALSE(image.isNull());
        const int size = PellmoorIcon::exportPixelSize(name);
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
    }

    // The composer's tile is square to its corners; the icons keep a tenth of
    // transparent margin; the menu images are the white letter alone.
    const QImage composer(QDir(folder).filePath("composer-artwork.png"));
    EXPECT_EQ(qAlpha(composer.pixel(0, 0)), 255);
    const QColor corner = composer.pixelColor(1, 1); // light cyan at the top left
    EXPECT_NEAR(corner.red(), 0x65, 2);
    EXPECT_NEAR(corner.green(), 0xB8, 2);
    EXPECT_NEAR(corner.blue(), 0xD2, 2);
    const QImage icon(QDir(folder).filePath("ruler-1024.png"));
    // A tenth of 1024 is about 102, so column 60 lies in the margin and row 130, two lines down,
    // lies in the tile. Both points sit at the middle of an edge, away from the corners.
    EXPECT_EQ(qAlpha(icon.pixel(60, 512)), 0);
    EXPECT_GT(qAlpha(icon.pixel(512, 130)), 200); // the tile inside the margin
    const QImage menu(QDir(folder).filePath("menu-40.png"));
    int inked = 0;
    for (int y = 0; y < menu.height(); ++y) {
        for (int x = 0; x < menu.width(); ++x) {
            const QColor pixel = menu.pixelColor(x, y);
            // A fully transparent pixel has no visible colour, so its channels say nothing about
            // the letter.
            if (pixel.alpha() == 0)
                continue;
            ++inked;
            EXPECT_EQ(pixel.toRgb().red(), 255);
            EXPECT_EQ(pixel.toRgb().blue(), 255);
        }
    }
    // An empty image would pass the loop without a single colour check; this count rules that out.
    EXPECT_GT(inked, 40);
}

TEST(IconExport, TheFirstFailureEndsTheExport)
{
    QTemporaryDir root;
    // A file where a parent folder should be.
    QFile blocker(root.filePath("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto noFolder = PellmoorIcon::exportArtwork(root.filePath("taken/icons"));
    ASSERT_FALSE(noFolder);
    EXPECT_TRUE(std::holds_alternative<PellmoorIcon::FileError>(noFolder.error()));

    // The first file cannot be written, so none after it is.
    const QString folder = root.filePath("icons");
    // A folder with the file's own name makes the write fail even for a user whom permissions
    // would not stop.
    ASSERT_TRUE(QDir().mkpath(folder + "/composer-artwork.png"));
    const auto blocked = PellmoorIcon::exportArtwork(folder);
    ASSERT_FALSE(blocked);
    const auto* error = std::get_if<PellmoorIcon::FileError>(&blocked.error());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->path.endsWith("composer-artwork.png"));
    // QDir::Files leaves out the blocking folder itself, so zero means that no image was written.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 0);
}

TEST(IconExport, TheMarkIsTheProductsLetterP)
{
    // The letter its accessible name gives: a stem the full height and a bowl
    // in the upper half only; a D would close the lower right as well.
    const QPainterPath mark = PellmoorMonogram::path(QRectF(0, 0, 100, 100));
    EXPECT_TRUE(PellmoorMonogram::accessibleName().contains(QStringLiteral(" P ")));
    EXPECT_TRUE(mark.contains(QPointF(33, 70))) << "the stem reaches the baseline";
    EXPECT_TRUE(mark.contains(QPointF(68, 41))) << "the bowl";
    EXPECT_FALSE(mark.contains(QPointF(52, 41))) << "the bowl's counter";
    EXPECT_FALSE(mark.contains(QPointF(65, 72))) << "the lower right stays open";
}

TEST(IconExport, TheMarkNeedsAnActivePainter)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QImage before = image;
    // Neither call has anything to draw on: the first gets no painter, the second one that was
    // never begun on a device.
    drawMonogramMark(nullptr, true, true, QRectF(0, 0, 32, 32));
    QPainter idle;
    drawMonogramMark(&idle, true, true, QRectF(0, 0, 32, 32));
    EXPECT_EQ(image, before);
}

// The window system asks each size of the window icon in turn: each is drawn
// when asked, sharp at that size, as the exported artwork is.
TEST(IconExport, TheWindowIconDrawsEachSizeItOffersWhenAsked)
{
    const QIcon icon = PellmoorIcon::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes.size(), 8);
    EXPECT_EQ(sizes.front(), QSize(16, 16));
    EXPECT_EQ(sizes.back(), QSize(256, 256));
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        const QImage drawn = icon.pixmap(size).toImage();
        ASSERT_EQ(drawn.size(), size);
        EXPECT_EQ(drawn, PellmoorIcon::artworkImage(size.width()).convertToFormat(drawn.format()));
    }
}

TEST(IconVerification, CountsTheImagesOfAFileThatDecodes)
{
    QTemporaryDir root;
    const QString png = root.filePath("icon.png");
    ASSERT_TRUE(PellmoorIcon::artworkImage(64).save(png));
    EXPECT_EQ(PellmoorIcon::decodedRepresentations(png), 1);

    QFile garbage(root.filePath("broken.png"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The bytes start with the PNG signature, so the file looks like a PNG by its name and its
    // first bytes, and the decoding itself has to fail.
    garbage.write("\x89PNG\r\n\x1a\nnot really");
    garbage.close();
    EXPECT_EQ(PellmoorIcon::decodedRepresentations(garbage.fileName()), std::nullopt);
    EXPECT_EQ(PellmoorIcon::decodedRepresentations(root.filePath("missing.png")), std::nullopt);
}

#ifdef PELLMOOR_APP_PROGRAM
TEST(IconCommands, TheProgramExportsAndVerifiesIcons)
{
    QTemporaryDir root;
    // Returns the exit code and the standard output together, so that one comparison covers both.
    // Standard error is not looked at.
    const auto run = [](QStringList arguments) {
        QProcess process;
        process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    };
    const QString folder = root.filePath("out/icons");
    EXPECT_EQ(run({"--export-icons", folder}), std::pair(0, QString()));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 10);

    // A PNG holds a single image, hence the count of 1.
    EXPECT_EQ(run({"--verify-icon", folder + "/ruler-256.png"}), std::pair(0, QString("PASS native ICNS decode: 1 representations\n")));
    EXPECT_EQ(run({"--verify-icon", root.filePath("missing.icns")}), std::pair(1, QString("FAIL native ICNS decode\n")));

    QFile blocker(root.filePath("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(run({"--export-icons", root.filePath("taken/icons")}), std::pair(1, QString("Could not export monogram icons\n")));
}
#endif
