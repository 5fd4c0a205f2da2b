#include "AssistantRuntimes/WorkFolderTrust.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::WorkFolderTrust {

bool onlyOwnerCanChange(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Another owner can change it whatever its mode says; root can change anything anyway.
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    if (info.st_mode & S_IWOTH)
        return false;
    return !(info.st_mode & S_IWGRP) || info.st_gid == ::getgid();
}

} // namespace tarnwick::WorkFolderTrust
