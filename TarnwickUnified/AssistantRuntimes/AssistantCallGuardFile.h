#pragma once

#include "Platform/PrivateFiles.h"
#include "PreparationContract/AssistantCallGuard.h"

#include <QString>

namespace tarnwick {

// The call guard's document as a private file: "assistant-call-guard.json"
// in the application's data folder (folder 0700, file 0600), replaced
// atomically, never through a symbolic link.
class AssistantCallGuardFile final : public AssistantCallGuardStorage {
public:
    explicit AssistantCallGuardFile(QString path = defaultPath());
    static QString defaultPath();

    Result<std::optional<QByteArray>, GuardStorageError> read() override;
    Result<void, GuardStorageError> write(const QByteArray& bytes) override;

    const QString& path() const { return m_path; }

    // Writes go through `lock`, the folder's lock the caller holds for a read,
    // change and write that no other process may come between; none: each
    // write takes the lock itself.
    void writeUnder(const PrivateFiles::FolderLock* lock) { m_held = lock; }

private:
    QString m_path;
    const PrivateFiles::FolderLock* m_held = nullptr;
};

} // namespace tarnwick
