#pragma once

#include "Platform/PrivateFiles.h"
#include "Support/Json.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

namespace PreferenceKey {
inline constexpr auto settings = "settings";
inline constexpr auto confirmedMailingListEmails = "confirmedMailingListEmails";
inline constexpr auto lastSeenReleaseBuild = "PellmoorLastSeenReleaseBuild";
} // namespace PreferenceKey

// The application's preferences: one JSON object in one private file, keys
// not namespaced. Every read goes to the file and every write rewrites it
// atomically, so several stores over the same file never undo each other.
// Main thread.
class PreferenceDomain {
public:
    struct ReadError {
        enum class Kind { file, malformed };
        Kind kind = Kind::file;
        PrivateFiles::FileError file; // kind file
        QByteArray bytes;             // kind malformed: the file as it stands
        QString detail;

        QString description() const;
    };

    explicit PreferenceDomain(QString path);
    static PreferenceDomain standard();

    const QString& path() const { return m_path; }
    // Copies of unreadable content, each kept aside before it would have
    // been replaced: "<path>.unreadable-<UTC time>", a counter added when two
    // share a second. Only the newest `keptAsideLimit` are kept.
    QString keptAsidePrefix() const { return m_path + QStringLiteral(".unreadable-"); }
    static constexpr int keptAsideLimit = 5;
    // The kept copies, oldest first.
    QStringList keptAsidePaths() const;

    // The whole document; no file is an empty document.
    Result<json::Value, ReadError> read() const;
    // One value; none when absent or when the document cannot be read.
    std::optional<json::Value> value(const std::string& key) const;
    std::optional<QString> text(const std::string& key) const;

    // Sets the keys (a null value removes one) and rewrites the file, all
    // under the folder's lock, so a writer in another process cannot slip in
    // between the read and the write. A malformed document is kept aside
    // first, and its copy's path given back; a file that cannot be read at
    // all (a symbolic link, say) is left alone and the write refused.
    Result<std::optional<QString>, PrivateFiles::FileError> set(std::vector<std::pair<std::string, json::Value>> entries);

    // Keeps a new copy of `bytes` aside and gives its path.
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) const;

private:
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes, const PrivateFiles::FolderLock& lock) const;

    ThreadAffinity m_thread;
    QString m_path;
};

} // namespace tarnwick
