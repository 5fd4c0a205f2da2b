#include "Briefs/PromptOverrides.h"

#include "MeetingBriefs/BriefError.h"
#include "Platform/PrivateFiles.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace tarnwick::PromptOverrides {

namespace {

using FileError = PrivateFiles::FileError;

QString userFolder(const QString& root) { return root + QStringLiteral("/prompts/user"); }

FileError systemError(const QString& path, int code)
{
    return FileError{.kind = FileError::Kind::system, .path = path, .code = code};
}

// Whether anything, a symbolic link or a dangling one included, is at the
// path; a failure other than "nothing there" is an error of its own.
Result<bool, BriefStorageError> occupied(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return Failure<BriefStorageError>{systemError(path, errno)};
}

} // namespace

const QByteArray& readme()
{
    static const QByteArray text = QByteArrayLiteral(
        "Override a bundled type/family.md using the same path and YAML header. Example: one_on_one/cli.md. Facts need "
        "source tags; output starts with ## Why this meeting and stays under 400 words.\n");
    return text;
}

QCoro::Task<Result<QString, BriefStorageError>> open(std::shared_ptr<BriefStorage> storage, bool includeInBackup)
{
    if (!storage || !storage->root())
        co_return Failure<BriefStorageError>{BriefError::storage};
    const QString root = *storage->root();

    // 1. The folder tree, on the storage's worker.
    auto preparing = storage->prepareWorkspace(includeInBackup);
    const Result<void, BriefStorageError> prepared = co_await std::move(preparing);
    if (!prepared)
        co_return Failure<BriefStorageError>{prepared.error()};

    // 2. The README only where nothing stands: an edited one stays as it is.
    const QString folder = userFolder(root);
    const QString readmePath = folder + QStringLiteral("/README.txt");
    const auto present = occupied(readmePath);
    if (!present)
        co_return Failure<BriefStorageError>{present.error()};
    if (!*present) {
        if (auto written = PrivateFiles::writeAtomically(readmePath, readme()); !written)
            co_return Failure<BriefStorageError>{written.error()};
    }
    co_return folder;
}

Result<void, BriefStorageError> reset(const BriefStorage& storage)
{
    if (!storage.root())
        return Failure<BriefStorageError>{BriefError::storage};
    const QString folder = userFolder(*storage.root());

    // 1. Whatever is there moves aside in one rename, a link as the link itself.
    const auto present = occupied(folder);
    if (!present)
        return Failure<BriefStorageError>{present.error()};
    if (*present) {
        const QString backup = *storage.root() + QStringLiteral("/prompts/user-backup-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (std::rename(QFile::encodeName(folder).constData(), QFile::encodeName(backup).constData()) != 0)
            return Failure<BriefStorageError>{systemError(folder, errno)};
    }

    // 2. An empty folder again, reached through no symbolic link.
    if (auto made = PrivateFiles::secureDirectory(folder, true); !made)
        return Failure<BriefStorageError>{made.error()};
    return Success{};
}

} // namespace tarnwick::PromptOverrides
