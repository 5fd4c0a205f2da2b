#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick::RecipeFileAccess {

// The bytes of the recipe file the user chose: a regular file only (a link,
// FIFO, directory or device is refused without being followed or waited
// on), read up to one byte past `RecipeFile::maximumBytes` whatever size the
// file system reports. None when the file is longer or cannot be read.
std::optional<QByteArray> readRecipeFile(const QString& path);

// Writes an exported recipe atomically, readable by its owner only, since
// its custom text may be private; an existing file is replaced. False on any
// failure, which leaves no partial file behind.
bool writeRecipeFile(const QString& path, const QByteArray& bytes);

} // namespace tarnwick::RecipeFileAccess
