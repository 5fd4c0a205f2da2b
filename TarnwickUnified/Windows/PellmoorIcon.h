#pragma once

#include "Support/Result.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The program's icon artwork, drawn from the monogram: a white letter on a
// rounded gradient tile, rendered sharply at whatever size is asked for.
namespace tarnwick::PellmoorIcon {

enum class ExportError {
    bitmap,   // an image buffer or its painter could not be made
    encoding, // PNG encoding failed
};

// A folder or file the file system refused, with its own words.
struct FileError {
    QString path;
    QString message;

    bool operator==(const FileError&) const = default;
};

using ExportFailure = std::variant<ExportError, FileError>;

// The app icon at `pixelSize` × `pixelSize` pixels; a null image when no
// buffer of that size can be made.
QImage artworkImage(int pixelSize);

// The app icon at the sizes title bars, task managers and switchers ask for,
// each drawn when asked: what every window of the program carries.
QIcon windowIcon();

// The names `exportArtwork` writes, in the order it writes them.
QStringList exportFileNames();
// The pixel size of one of those files.
int exportPixelSize(const QString& fileName);

// Creates `folder` (with its parents) and writes the ten PNG files into it,
// one after the other; the first failure ends the export and leaves the files
// already written in place.
Result<void, ExportFailure> exportArtwork(const QString& folder);

// How many images the icon file at `path` holds when every one of them
// decodes; none when the file cannot be read, holds no image or any of its
// images fails to decode.
std::optional<int> decodedRepresentations(const QString& path);

} // namespace tarnwick::PellmoorIcon
