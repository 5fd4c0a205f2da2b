#pragma once

#include "Support/FileDescriptor.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Files that only this user may read: folders 0700, files 0600, written
// atomically, and never reached through a symbolic link in place of the file
// or of the private folder itself.
namespace tarnwick::PrivateFiles {

struct FileError {
    enum class Kind { symbolicLink, notRegularFile, notFolder, tooLarge, system };
    Kind kind = Kind::system;
    QString path;
    int code = 0; // errno of a system failure

    QString description() const;
    bool operator==(const FileError&) const = default;
};

// Serialises the writers of one folder, in this process and in every other:
// an advisory lock on the folder itself, held until the object ends. Where the
// file system has no such locks, the writer goes on unlocked; its unique
// temporary file still keeps two writers from mixing their data.
class FolderLock {
public:
    // Waits up to five seconds for a writer in another process.
    static Result<FolderLock, FileError> acquire(const QString& folder);
    // The same lock of an open folder, named `shown` in errors, through a
    // descriptor of its own; the folder is never looked up by name.
    static Result<FolderLock, FileError> acquireAt(int folder, const QString& shown);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    const QString& folder() const { return m_folder; }
    // False when the file system refused the lock and writers are not serialised.
    bool held() const { return m_held; }
    // The open folder, for syncing a rename made in it.
    int descriptor() const { return m_fd; }

private:
    FolderLock(QString folder, int fd, bool held) : m_folder(std::move(folder)), m_fd(fd), m_held(held) {}
    static Result<FolderLock, FileError> wait(FolderLock lock);

    QString m_folder;
    int m_fd = -1;
    bool m_held = false;
};

// The folder that holds `path`, as a `FolderLock` of it expects it.
QString folderOf(const QString& path);

// Creates the missing folders of `path` with mode 0700; folders that already
// exist are left as they are.
Result<void, FileError> makeFolders(const QString& path);

// A folder of our own: created like `makeFolders`, refused when it is a
// symbolic link or not a folder, and narrowed to 0700 when we own it.
Result<void, FileError> ensurePrivateFolder(const QString& path);

// Whether only this user may enter the folder: a real folder (not a link),
// this user's, closed to group and others. Nothing is changed.
bool isPrivateFolder(const QString& path);

// A folder that no symbolic link leads to: the folder and every existing
// ancestor are examined from the root down without following links, and a
// link among them fails with `Kind::symbolicLink`, a non-folder with
// `Kind::notFolder`. One link is followed: an ancestor the system made, owned
// by root in a folder that only root may write and that only such folders
// lead to ("/home" is a link on some distributions); its target is walked
// under the same rules. Missing folders are then made with mode 0700. The
// folder itself is set to 0700 again when `resetMode` is true or it did not
// exist; existing ancestors keep their modes. Walked one open folder at a
// time, so a link swapped in during the walk is refused as well.
Result<void, FileError> secureDirectory(const QString& path, bool resetMode);

// Which links on the way to a folder the walk follows; a link at the folder
// itself is never followed.
enum class FollowedLinks {
    // Only the system's own, as `secureDirectory` says.
    system,
    // Also one that only this user or root could have made: owned by either,
    // in a folder only they may write, reached through folders that no one
    // else can change (a shared sticky folder such as /tmp is passed only
    // into an entry of the user's or root's). The user's own data folder
    // linked to another disk is followed; a link another user owns, or one in
    // a folder others may write, is refused.
    userOrSystem,
};

// The same walk, the folder it ends at left open: work done relative to the
// descriptor stays in that folder, whatever takes its name afterwards.
Result<FileDescriptor, FileError> openSecureDirectory(const QString& path, bool resetMode,
    FollowedLinks followed = FollowedLinks::system);

// The name SQLite must be given for `file`: its folder secured as
// `secureDirectory` does (a link at the folder itself refused), then named by
// its real path, so the system's own links on the way (a linked "/home") are
// left out of a name that SQLite's nofollow open would refuse.
Result<QString, FileError> securedRealPath(const QString& file, bool resetMode);

// The file's bytes, or none when there is no file. A symbolic link, anything
// but a regular file and a file larger than `limit` are refused: the file is
// opened without following a link, judged on the open descriptor and never
// read past `limit` + 1 bytes.
Result<std::optional<QByteArray>, FileError> read(const QString& path, qint64 limit);

// The same for the entry `name` of an open folder (`AT_FDCWD`: a path of
// its own); `shown` names the file in errors.
Result<std::optional<QByteArray>, FileError> readAt(int folder, const QByteArray& name, const QString& shown, qint64 limit);

// Whether the file is already what `writeAtomically` leaves with `data`: a
// regular file of this user's, mode 0600, holding exactly those bytes. A link
// in place of the file is never followed and counts as not holding them.
bool holds(const QString& path, const QByteArray& data);

// Replaces the file with `data` (mode 0600): written to a hidden temporary
// file beside it, "." + a new upper-case UUID + ".tmp", created exclusively
// with mode 0600, synced, renamed into place, and the folder synced. Missing
// parent folders are made with 0700. A symbolic link or a non-file in place
// of the file is refused, never followed. Takes the folder's lock for the
// write; temporary files left by a writer that died are removed then.
Result<void, FileError> writeAtomically(const QString& path, const QByteArray& data);

// The same under a lock of the file's folder that the caller already holds,
// for a read, change and write that no other writer may come between.
Result<void, FileError> writeAtomically(const QString& path, const QByteArray& data, const FolderLock& lock);

// The same for the entry `name` of the folder locked by `FolderLock::acquireAt`,
// every step taken relative to the lock's descriptor, so a link or another
// folder put in the folder's place meanwhile never receives the file.
Result<void, FileError> writeAtomicallyAt(const FolderLock& lock, const QByteArray& name, const QByteArray& data);

// Writes `data` to a file made at `path` by this call, mode 0600 from its
// creation; anything already there, a link included, is refused and left as
// it was. Not synced: for a file in a private folder that goes with the run
// that reads it, which a crash would end anyway.
Result<void, FileError> writeNew(const QString& path, const QByteArray& data);

// One version of a file: a replacement gives it another inode, and a write
// in place or a change of its names a later change time.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0;
    qint64 size = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The version of the file at `path` now, a link not followed; none when
// nothing is there.
std::optional<FileStamp> stamp(const QString& path);

// The same, where `source` may hold `data` already: when it is a file of
// this folder's file system that holds them as that write leaves them (see
// `holds`) under its one name, the file becomes a second name of it, and its
// bytes are not written again; otherwise `data` is written. Its data is
// synced first unless it is still the version `synced`, one the caller
// knows to be on disk.
Result<void, FileError> linkOrWriteAtomically(const QString& path, const QByteArray& data, const QString& source,
    const std::optional<FileStamp>& synced = std::nullopt);

// Adds `data` at the end of the file in one write (created 0600 when missing,
// with its folder as by `ensurePrivateFolder`), so that whole lines from
// several writers never interleave. A symbolic link or a non-file in place of
// the file is refused, never followed; the file's mode is left as it is.
Result<void, FileError> append(const QString& path, const QByteArray& data);

} // namespace tarnwick::PrivateFiles
