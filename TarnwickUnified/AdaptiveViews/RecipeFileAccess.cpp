#include "AdaptiveViews/RecipeFileAccess.h"

#include "AdaptivePrep/RecipeFile.h"
#include "Support/BoundedFile.h"

#include <QSaveFile>

namespace tarnwick::RecipeFileAccess {

std::optional<QByteArray> readRecipeFile(const QString& path)
{
    auto bytes = BoundedFile::read(path, RecipeFile::maximumBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

bool writeRecipeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before any byte is written: the temporary file takes the
    // permissions of a file it replaces, or the umask's for a new one.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace tarnwick::RecipeFileAccess
