#pragma once

#include "Platform/PrivateFiles.h"

#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "MorningBrief/MorningFailure.h"
#include "Support/Result.h"

#include <QDateTime>
#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <variant>

// The meeting-context store's files outside the database itself: the checks
// before an open, the schema marker, the one recovery copy of a version-1
// store and the modes after an open. Every operation takes the store's
// location and does nothing at all without one (the store then lives in
// memory only). Beside the store "context-swiftdata.store" in its folder
// "MeetingContext" lie its "-wal" and "-shm" files and the marker
// "context-swiftdata.store.schema", always handled in that order; the
// recovery copy "context-swiftdata.store.v1-recovery" is never read, replaced
// or deleted here. No operation deletes or rewrites a store file, and no
// failure leaves a temporary copy behind.
//
// An open of the store, in this order: `validate` (keep its lock to the end),
// `preserveRecoveryCopy`, the database opened and brought to the current
// layout (`ContextSchema::prepare`), `writeSchemaMarker`, `protect`. The
// first failure ends the open; a failure before the database is opened
// leaves every file as it was, and one before the marker leaves it saying
// version 1, so the next open copies nothing and migrates again.
namespace tarnwick::NativeContextStoreFiles {

// What the marker may hold, byte for byte: version 1 was written by earlier
// builds, version 2 after every successful open of this one.
inline constexpr QLatin1String markerVersion1("swiftdata-native-context-v1");
inline constexpr QLatin1String markerVersion2("swiftdata-native-context-v2");
inline constexpr qint64 markerLimit = 128;

inline constexpr QLatin1String storeFileName("context-swiftdata.store");
// An older generation of the store, never opened: only its presence counts.
inline constexpr QLatin1String legacyFileName("context.store");

inline constexpr QLatin1String copyOpenFailed("Cannot open the pre-migration recovery copy.");
inline constexpr QLatin1String copyStartFailed("Cannot start the pre-migration recovery copy.");

// `MeetingContextError::storage`: the files are refused as they are.
// `MorningFailure`: the recovery copy could not be made.
// `FileError`: a file-system call failed, or the folder is reached through a
// link the system did not make (`Kind::symbolicLink`, naming the link), the
// rule of every private store (`PrivateFiles::secureDirectory`).
// `BriefError`: passed on from the layers that report one.
using Error = std::variant<MeetingContextError, BriefError, MorningFailure, PrivateFiles::FileError>;

QString description(const Error& error);

// The four store files in their order: store, "-wal", "-shm", marker.
std::array<QString, 4> storeFiles(const QString& store);
QString markerPath(const QString& store);
QString recoveryPath(const QString& store);

// Secures the folder (a link to it or to an ancestor refused, made 0700),
// takes the folder's lock and, under it, refuses a store file that is a
// symbolic link, "context.store" beside a missing store, a store without a
// marker and a marker that is not exactly one of the two values. The caller
// holds the returned lock until the open has ended (none without a
// location), so another process's open never finds a half-made store.
Result<std::optional<PrivateFiles::FolderLock>, Error> validate(const std::optional<QString>& store);

// With a version-1 marker and no recovery copy yet: SQLite's online backup of
// the store in one step into a new private file, then moved into place
// without ever replacing anything there. Runs under the lock `validate`
// returned, and removes the temporary copies of copies killed halfway.
Result<void, Error> preserveRecoveryCopy(const std::optional<QString>& store);

// The 27 bytes of the version-2 marker, written atomically under the lock
// that `validate` returned (taken here when none is given).
Result<void, Error> writeSchemaMarker(const std::optional<QString>& store, const std::optional<PrivateFiles::FolderLock>& lock);

// Mode 0600 on each existing store file, set through its descriptor; a
// symbolic link in place of one fails. The folder is marked excluded from
// backups ("user.xdg.robots.backup" set to "false") where the file system
// allows it.
Result<void, Error> protect(const std::optional<QString>& store);

// The one way out of a refused store: the whole folder moves aside, every
// file in it kept, to "MeetingContext-reset-<UTC time>" beside it (a number
// added should that exist), so the next open starts a new store. Returns the
// new folder, or none when there was nothing to move.
Result<std::optional<QString>, Error> reset(const std::optional<QString>& store, const QDateTime& now);

} // namespace tarnwick::NativeContextStoreFiles
