#include "Briefs/NotesFolderBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

namespace tarnwick::NotesFolderBookmark {

Result<QByteArray, FileBookmarkError> make(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::relativePath, .path = path}};
    // The folder itself, so that opening it later needs to follow no link.
    const QString folder = QFileInfo(QDir::cleanPath(path)).canonicalFilePath();
    if (folder.isEmpty())
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::unreachable, .path = path, .code = ENOENT}};
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::unreachable, .path = path, .code = errno}};
    if (!S_ISDIR(info.st_mode))
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::notFileOrFolder, .path = path}};
    const FileBookmark bookmark{.path = folder, .device = std::uint64_t(info.st_dev), .inode = std::uint64_t(info.st_ino)};
    auto text = json::encode(bookmark);
    if (!text)
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::malformed, .path = path}};
    return QByteArray::fromStdString(*text);
}

Result<FileDescriptor, OpenFailure> open(const QByteArray& bookmark)
{
    // 1. A folder bookmark of this version: absolute, no file's size.
    const auto saved = json::decode<FileBookmark>(std::string_view(bookmark.constData(), std::size_t(bookmark.size())));
    if (!saved || saved->version != FileBookmark::currentVersion || !saved->path.startsWith(QLatin1Char('/')) || saved->size)
        return Failure{OpenFailure::malformed};
    // 2. Opened as a folder, a link in its place refused.
    FileDescriptor folder(
        ::open(QFile::encodeName(saved->path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return Failure{OpenFailure::unreachable};
    // 3. Judged on the open folder, so nothing can be swapped in after the check.
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return Failure{OpenFailure::unreachable};
    if (std::uint64_t(info.st_dev) != saved->device || std::uint64_t(info.st_ino) != saved->inode)
        return Failure{OpenFailure::stale};
    return folder;
}

} // namespace tarnwick::NotesFolderBookmark
