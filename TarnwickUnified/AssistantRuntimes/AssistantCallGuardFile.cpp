/*
 * Keeps the call guard's document in one file at m_path. Reading and writing both ensure its
 * private folder first, so a folder failure returns before the file is touched, and each failure
 * comes back as a GuardStorageError carrying the underlying description.
 */
#include "AssistantRuntimes/AssistantCallGuardFile.h"

#include "Platform/PrivateFiles.h"
#include "Support/AppStorageNamespace.h"

namespace tarnwick {

AssistantCallGuardFile::AssistantCallGuardFile(QString path) : m_path(std::move(path)) {}

QString AssistantCallGuardFile::defaultPath()
{
    return AppStorageNamespace::applicationSupportPath(AssistantCallGuardStorage::fileName);
}

Result<std::optional<QByteArray>, GuardStorageError> AssistantCallGuardFile::read()
{
    if (auto folder = PrivateFiles::ensurePrivateFolder(PrivateFiles::folderOf(m_path)); !folder)
        return Failure{GuardStorageError{folder.error().description()}};
    // The guard's own document limit bounds the read.
    auto bytes = PrivateFiles::read(m_path, AssistantCallGuard::maximumDocumentBytes);
    if (!bytes)
        return Failure{GuardStorageError{bytes.error().description()}};
    return *bytes;
}

Result<void, GuardStorageError> AssistantCallGuardFile::write(const QByteArray& bytes)
{
    if (auto folder = PrivateFiles::ensurePrivateFolder(PrivateFiles::folderOf(m_path)); !folder)
        return Failure{GuardStorageError{folder.error().description()}};
    // Both branches write atomically; m_held is dereferenced and passed along only when it is set.
    auto written = m_held ? PrivateFiles::writeAtomically(m_path, bytes, *m_held) : PrivateFiles::writeAtomically(m_path, bytes);
    if (!written)
        return Failure{GuardStorageError{written.error().description()}};
    return Success{};
}

} // namespace tarnwick
