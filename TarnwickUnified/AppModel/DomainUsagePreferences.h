#pragma once

#include "AppModel/PreferenceDomain.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "Support/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

// Usage accounting's values in the application's preference domain, under
// "assistantUsage.v2" (and the former "assistantUsage.v1"), each the JSON
// object itself. Main thread, as the domain is.
class DomainUsagePreferences final : public AssistantUsagePreferences {
public:
    explicit DomainUsagePreferences(PreferenceDomain domain) : m_domain(std::move(domain)) {}

    std::optional<json::Value> value() const override { return m_domain.value(key); }
    std::optional<json::Value> formerValue() const override { return m_domain.value(formerKey); }
    Result<void, PrivateFiles::FileError> set(json::Value value) override
    {
        auto written = m_domain.set({{key, std::move(value)}});
        if (!written)
            return Failure{written.error()};
        return Success{};
    }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override { return m_domain.keepAside(bytes); }

    // Every write replaces the file, so a new inode or change time shows it.
    std::optional<QByteArray> stamp() const override
    {
        struct stat status {};
        if (::stat(QFile::encodeName(m_domain.path()).constData(), &status) != 0)
            return std::nullopt;
        return QByteArray::number(qulonglong(status.st_dev)) + ':' + QByteArray::number(qulonglong(status.st_ino)) + ':'
             + QByteArray::number(qlonglong(status.st_size)) + ':' + QByteArray::number(qlonglong(status.st_ctim.tv_sec))
             + '.' + QByteArray::number(qlonglong(status.st_ctim.tv_nsec));
    }

    // A lock file of its own beside the preferences: the domain's writes take
    // the folder's lock, which the hold must leave free. A holder stuck for
    // seconds is waited out no longer; the counts then go on unheld.
    std::unique_ptr<Hold> hold() override
    {
        const QByteArray path = QFile::encodeName(m_domain.path() + QStringLiteral(".usage-lock"));
        FileDescriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd)
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                return nullptr;
            ::usleep(1000);
        }
        return std::make_unique<FileHold>(std::move(fd));
    }

private:
    class FileHold final : public Hold {
    public:
        explicit FileHold(FileDescriptor fd) : m_fd(std::move(fd)) {}

    private:
        FileDescriptor m_fd; // the lock goes with the descriptor
    };

    PreferenceDomain m_domain;
};

} // namespace tarnwick
