/*
 * Tests the file handling around the context store against real folders: locking, the recovery
 * copy, migration, the schema marker, file modes and the reset. Most tests arrange a StoreFolder,
 * run openLikeTheBackend on it, then compare bytes, modes and rows with what was there before. The
 * open goes through validation, recovery copy, connection, schema, marker and protection in that
 * order, and several tests depend on where in that order a failure stops it. Two tests near the
 * end replace the folder while another thread waits for its lock, to show that a lock belongs to a
 * folder and not to its name.
 */
#include "ContextStore/NativeContextStoreFiles.h"

#include "ContextStore/ContextSchema.h"
#include "Platform/Sqlite.h"
#include "SchemaFixtures.h"
#include "TestSupport/Paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tarnwick;

// Named, not anonymous: the test files of this folder share build batches.
namespace storefilestests {

using tarnwick::testing::contents;
using Sqlite::Connection;
namespace Files = NativeContextStoreFiles;

using OpenError = std::variant<Files::Error, ContextSchema::SchemaError, Sqlite::Error>;

// The files' part of the backend's open, in its order, with the folder's
// lock held throughout.
Result<Connection, OpenError> openLikeTheBackend(const std::optional<QString>& store)
{
    // The lock lives in this named local until the function returns. The connection handed back
    // outlives it, so a caller holds an open store but no longer the folder's lock.
    auto lock = Files::validate(store);
    if (!lock)
        return Failure<OpenError>{lock.error()};
    // The copy has to come before the schema step, which rewrites a version-1 store in place.
    // Taken later, it would hold version-2 data.
    if (auto copied = Files::preserveRecoveryCopy(store); !copied)
        return Failure<OpenError>{copied.error()};
    // Create mode makes a missing store, which is why validation must already have refused the
    // states in which a new empty store would hide existing data.
    auto db = store ? Connection::open(*store, Connection::Mode::create) : Connection::openInMemory();
    if (!db)
        return Failure<OpenError>{db.error()};
    // The timeout of 5000 ms is set before the first statement, so that the change of journal mode
    // also waits for a lock held by another connection instead of failing at once.
    if (auto tuned = db->setBusyTimeout(5000); !tuned)
        return Failure<OpenError>{tuned.error()};
    if (auto tuned = db->execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL"); !tuned)
        return Failure<OpenError>{tuned.error()};
    if (auto prepared = ContextSchema::prepare(*db); !prepared)
        return Failure<OpenError>{prepared.error()};
    // The marker is written after the schema step has succeeded. A failed migration therefore
    // keeps the version-1 marker, and the next open tries again.
    if (auto marked = Files::writeSchemaMarker(store, *lock); !marked)
        return Failure<OpenError>{marked.error()};
    // Protection comes last because the statements above can create the write-ahead log and shared
    // memory files, which need private modes too.
    if (auto protectedFiles = Files::protect(store); !protectedFiles)
        return Failure<OpenError>{protectedFiles.error()};
    return std::move(*db);
}

// The variant has three alternatives, so std::get in the last line cannot throw once the first two
// have been ruled out.
std::string describe(const OpenError& error)
{
    if (const auto* files = std::get_if<Files::Error>(&error))
        return Files::description(*files).toStdString();
    if (const auto* schema = std::get_if<ContextSchema::SchemaError>(&error))
        return ContextSchema::description(*schema).toStdString();
    return std::get<Sqlite::Error>(error).description().toStdString();
}

// Uses lstat so that a link reports its own mode and not its target's. The mask drops the file
// type and keeps the permission, set-id and sticky bits. If the path is missing, the expectation
// fails and the zeroed struct gives mode 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Truncates an existing file, so a test can replace a marker or store by writing again. A failed
// ASSERT leaves just this helper; the calling test goes on.
void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

// The target need not exist, which the dangling case uses. The path must be free, because symlink
// does not replace an existing name.
void link(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

// Every entry of a folder with its type, mode and bytes (or link target).
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> entries;
    // The System filter is what makes Qt list dangling links; without it a new broken link in the
    // folder would go unseen.
    const auto names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // The octal mode includes the type bits, so a file swapped for a link changes the entry
        // even if the bytes read through it are the same. Subfolders add their mode but are not
        // descended into, and times are not compared.
        QByteArray entry = QByteArray::number(info.st_mode, 8) + ':';
        if (S_ISLNK(info.st_mode))
            entry += QFile::encodeName(QFile::symLinkTarget(path));
        else if (S_ISREG(info.st_mode))
            entry += contents(path);
        entries[name] = entry;
    }
    return entries;
}

QByteArray randomBytes(int size)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(34);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A store folder under a fresh root: "<root>/data/MeetingContext/context-swiftdata.store".
struct StoreFolder {
    // The initialisers build on one another, so the members must stay in this order: root, folder,
    // store, then the names derived from the store. The temporary root is deleted with the struct;
    // the folder itself does not exist until make() is called, which the first-open test needs.
    QTemporaryDir root;
    QString folder = root.filePath("data/MeetingContext");
    QString store = folder + "/context-swiftdata.store";
    QString marker = store + ".schema";
    QString recovery = store + ".v1-recovery";

    void make() { ASSERT_TRUE(QDir().mkpath(folder)); }

    // A version-1 store of our own layout with rows in all seven entities.
    void makeVersionOne(const std::map<QString, std::vector<NativeContextRecord>>& rows)
    {
        // The local connection closes when this function returns, so the open under test starts
        // from a store that no other connection holds.
        make();
        auto db = Connection::open(store, Connection::Mode::create);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("PRAGMA journal_mode = WAL"));
        ASSERT_TRUE(ContextSchema::create(*db, 1));
        schemafixtures::insertAll(*db, rows);
        // This marker, without a line end, is what tells the next open that a version-1 store is
        // to be copied and migrated.
        write(marker, "swiftdata-native-context-v1");
    }
};

QStringList leftovers(const QString& folder)
{
    // Matches by ending alone, so it also finds a file of the person's own such as notes.backup.
    // The filters include hidden files, because a temporary name may start with a dot.
    return QDir(folder).entryList({"*.backup", "*.backup-journal", "*.tmp*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}


TEST(NativeContextStoreFiles, AFirstOpenMakesAPrivateFolderStoreAndMarker)
{
    StoreFolder files;
    // With a mask of 022 a plain create would give modes such as 0755 and 0644. The 0700 and 0600
    // expected below can therefore come only from modes the code sets itself.
    const mode_t old = ::umask(022);
    // The connection stays open to the end of the test, because SQLite removes the write-ahead log
    // and shared memory files when the last connection closes, and their modes are to be checked
    // as well.
    auto db = openLikeTheBackend(files.store);
    ::umask(old);
    ASSERT_TRUE(db) << describe(db.error());

    EXPECT_EQ(modeOf(files.root.filePath("data")), 0700u);
    EXPECT_EQ(modeOf(files.folder), 0700u);
    for (const QString& file : Files::storeFiles(files.store))
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    EXPECT_EQ(contents(files.marker), QByteArray("swiftdata-native-context-v2"));
    // The text is 27 characters long, so the size rules out a trailing line end or NUL.
    EXPECT_EQ(contents(files.marker).size(), 27);
    EXPECT_FALSE(QFile::exists(files.recovery));
    EXPECT_TRUE(leftovers(files.folder).isEmpty());

    char value[16] = {};
    // The attribute value has no terminating NUL, so the returned size is needed to build the
    // bytes to compare.
    const ssize_t size = ::getxattr(QFile::encodeName(files.folder).constData(), "user.xdg.robots.backup", value, sizeof value);
    // A file system without user attributes reports ENOTSUP, and that is accepted. Any other
    // error, such as the one for an absent attribute, means the hint was not set.
    if (size >= 0)
        EXPECT_EQ(QByteArray(value, int(size)), "false");
    else
        EXPECT_EQ(errno, ENOTSUP) << "the backup hint is missing";
}

TEST(NativeContextStoreFiles, AVersionOneStoreIsCopiedOnceThenMigratedWithEveryRowUnchanged)
{
    StoreFolder files;
    const auto rows = schemafixtures::rowsOf(1);
    files.makeVersionOne(rows);
    {
        // A mask of 0 takes nothing away from the requested mode, so a recovery copy created with
        // default permissions would be readable by others and fail the 0600 check.
        const mode_t old = ::umask(0);
        auto db = openLikeTheBackend(files.store);
        ::umask(old);
        ASSERT_TRUE(db) << describe(db.error());
        EXPECT_EQ(db->userVersion().valueOr(0), 2);
        auto migrated = schemafixtures::readEvery(*db, 2);
        EXPECT_TRUE(migrated["MorningRecord"].empty());
        // Version 2 adds this entity, empty after a migration. It is erased so that the remaining
        // map can be compared whole with the version-1 rows.
        migrated.erase("MorningRecord");
        EXPECT_EQ(migrated, rows);
    }
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");
    EXPECT_EQ(modeOf(files.recovery), 0600u);
    EXPECT_TRUE(leftovers(files.folder).isEmpty());
    {
        auto copy = Connection::open(files.recovery, Connection::Mode::readOnly);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->userVersion().valueOr(0), 1);
        EXPECT_EQ(schemafixtures::readEvery(*copy, 1), rows);
    }

    // A second open takes no copy and leaves the first one as it was.
    const QByteArray copied = contents(files.recovery);
    // The store is at version 2 by now, so a second copy would replace the version-1 data and
    // change these bytes.
    auto again = openLikeTheBackend(files.store);
    ASSERT_TRUE(again) << describe(again.error());
    EXPECT_EQ(contents(files.recovery), copied);
    EXPECT_TRUE(leftovers(files.folder).isEmpty());
}

TEST(NativeContextStoreFiles, OpensAtOnceCopyAndMigrateOnlyOnce)
{
    // The folder's lock is taken per open descriptor, so threads stand in
    // for processes here.
    StoreFolder files;
    const auto rows = schemafixtures::rowsOf(1);
    files.makeVersionOne(rows);
    // The vector has its full size before the threads start, so the references they capture stay
    // valid. Each thread writes its own slot and the slots are read after the joins, so no mutex
    // is needed. A finished opener's connection stays open in its slot while the others follow.
    std::vector<std::optional<Result<Connection, OpenError>>> opened(4);
    std::vector<std::thread> openers;
    for (auto& result : opened)
        openers.emplace_back([&files, &result] { result = openLikeTheBackend(files.store); });
    for (std::thread& opener : openers)
        opener.join();

    // All four must succeed: an opener that finds the lock taken has to wait for it, and one that
    // comes after the migration has to accept the version-2 store it finds.
    for (const auto& result : opened)
        ASSERT_TRUE(result && *result) << describe(result->error());
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");
    EXPECT_TRUE(leftovers(files.folder).isEmpty());
    auto copy = Connection::open(files.recovery, Connection::Mode::readOnly);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->userVersion().valueOr(0), 1);
    EXPECT_EQ(schemafixtures::readEvery(*copy, 1), rows);
}

TEST(NativeContextStoreFiles, AnExistingRecoveryCopyIsNeverReplaced)
{
    StoreFolder files;
    files.makeVersionOne(schemafixtures::rowsOf(1));
    // The text is no database, which shows that the existing file is neither opened nor judged.
    // Its presence is enough to skip the copy, and the migration goes ahead.
    write(files.recovery, "an older copy");
    auto db = openLikeTheBackend(files.store);
    ASSERT_TRUE(db) << describe(db.error());
    EXPECT_EQ(contents(files.recovery), "an older copy");
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");
    EXPECT_EQ(db->userVersion().valueOr(0), 2);
}

TEST(NativeContextStoreFiles, EachRefusedStateLeavesTheFolderByteForByte)
{
    struct Case {
        const char* name;
        std::function<void(StoreFolder&)> arrange;
        Files::Error expected;
    };
    const auto store = [](StoreFolder& f) { write(f.store, "a store of an unknown kind"); };
    // The helpers return closures that run later, inside the loop, so they hold the bytes by
    // value.
    const auto marker = [](const QByteArray& bytes) { return [bytes](StoreFolder& f) { write(f.marker, bytes); }; };
    const auto both = [&](const QByteArray& bytes) {
        return [store, bytes](StoreFolder& f) {
            store(f);
            write(f.marker, bytes);
        };
    };
    const auto linked = [](const char* suffix) {
        return [suffix](StoreFolder& f) {
            write(f.store, "store");
            write(f.marker, "swiftdata-native-context-v2");
            write(f.root.filePath("elsewhere"), "elsewhere");
            const QString file = f.store + QString::fromLatin1(suffix);
            // The name is freed first because symlink would fail on an existing store or marker.
            // For the log and shared memory, which were never written, the removal does nothing.
            QFile::remove(file);
            link(f.root.filePath("elsewhere"), file);
        };
    };
    const Files::Error refused = MeetingContextError::storage;
    // The line end and the padded marker (27 characters plus 102 spaces make 129 bytes) show that
    // the marker is compared exactly, not trimmed. The last case differs in its error: a version-1
    // marker promises data to copy, so the missing store is reported as a failed recovery copy,
    // and no empty store may appear.
    const Case cases[] = {
        {"a store without a marker", store, refused},
        {"a marker with a line end", both("swiftdata-native-context-v2\n"), refused},
        {"an empty marker", both(""), refused},
        {"a marker that is not UTF-8", both("swiftdata-native-context-v\xff"), refused},
        {"a marker of 129 bytes", both("swiftdata-native-context-v2" + QByteArray(102, ' ')), refused},
        {"a marker of another value", both("swiftdata-native-context-v3"), refused},
        {"a marker alone of another value", marker("v2"), refused},
        {"a link as the store", linked(""), refused},
        {"a link as the write-ahead log", linked("-wal"), refused},
        {"a link as the shared memory", linked("-shm"), refused},
        {"a link as the marker", linked(".schema"), refused},
        {"a dangling link as the write-ahead log",
         [](StoreFolder& f) {
             write(f.store, "store");
             write(f.marker, "swiftdata-native-context-v2");
             // Opening the log through this link could create its target outside the store folder.
             // The snapshot of the root would then show a new entry named nowhere.
             link(f.root.filePath("nowhere"), f.store + "-wal");
         },
         refused},
        {"the legacy store beside a missing store",
         [](StoreFolder& f) { write(f.folder + "/context.store", "legacy"); }, refused},
        {"the legacy store beside a missing store and a marker",
         [](StoreFolder& f) {
             write(f.folder + "/context.store", "legacy");
             write(f.marker, "swiftdata-native-context-v2");
         },
         refused},
        {"a version-1 marker beside a missing store", marker("swiftdata-native-context-v1"),
         MorningFailure{QStringLiteral("Cannot open the pre-migration recovery copy.")}},
    };
    for (const Case& c : cases) {
        StoreFolder files;
        files.make();
        c.arrange(files);
        const auto before = snapshot(files.folder);
        // Link targets lie in the root beside the data folder, so this second snapshot notices a
        // write that went through a link.
        const auto outside = snapshot(files.root.path());

        auto db = openLikeTheBackend(files.store);
        ASSERT_FALSE(db) << c.name;
        // The error must come from the files' part of the open. A schema or SQLite error would
        // mean that the refused store had been opened after all.
        const auto* error = std::get_if<Files::Error>(&db.error());
        ASSERT_TRUE(error) << c.name << ": " << describe(db.error());
        EXPECT_EQ(*error, c.expected) << c.name << ": " << describe(db.error());
        EXPECT_EQ(snapshot(files.folder), before) << c.name;
        EXPECT_EQ(snapshot(files.root.path()), outside) << c.name;
    }
}

TEST(NativeContextStoreFiles, TheLegacyStoreBesideAnExistingStoreIsIgnored)
{
    StoreFolder files;
    // The temporary result is destroyed at the end of this statement, so the store exists but is
    // closed when the legacy file is added. The same file beside a missing store is refused in the
    // table of cases above.
    ASSERT_TRUE(openLikeTheBackend(files.store));
    write(files.folder + "/context.store", "legacy");
    auto again = openLikeTheBackend(files.store);
    ASSERT_TRUE(again) << describe(again.error());
    EXPECT_EQ(contents(files.folder + "/context.store"), "legacy");
}

TEST(NativeContextStoreFiles, ALinkAsTheFolderOrAnAncestorIsRefusedAsTheLinkItIs)
{
    for (const char* linked : {"data/MeetingContext", "data"}) {
        StoreFolder files;
        ASSERT_TRUE(QDir().mkpath(files.root.filePath("real")));
        // Creates the link's parent: the data folder in the first round, the existing root in the
        // second.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(files.root.filePath(linked)).path()));
        link(files.root.filePath("real"), files.root.filePath(linked));

        auto db = openLikeTheBackend(files.store);
        ASSERT_FALSE(db) << linked;
        // The error has to name the link itself. With data as the link, the path reported is data
        // and not the MeetingContext folder below it.
        const PrivateFiles::FileError link{PrivateFiles::FileError::Kind::symbolicLink, files.root.filePath(linked)};
        EXPECT_EQ(db.error(), OpenError{Files::Error{link}}) << linked;
        // A folder created through the link would turn up here, so an empty target shows the check
        // came before any mkpath.
        EXPECT_TRUE(QDir(files.root.filePath("real")).isEmpty()) << linked;
    }
}

TEST(NativeContextStoreFiles, AFailedCopyLeavesNoTemporaryFileAndTheVersionOneMarker)
{
    StoreFolder files;
    files.make();
    const QByteArray noise = randomBytes(8192);
    // Random bytes under a version-1 marker get past the marker check but cannot be read as a
    // database, so the open fails in the copy.
    write(files.store, noise);
    write(files.marker, "swiftdata-native-context-v1");

    auto db = openLikeTheBackend(files.store);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), OpenError{Files::Error{MorningFailure{QStringLiteral("Cannot open the pre-migration recovery copy.")}}})
        << describe(db.error());
    // The exact listing also rules out a half-made recovery file and a write-ahead log, neither of
    // which leftovers() looks for.
    EXPECT_EQ((QStringList{"context-swiftdata.store", "context-swiftdata.store.schema"}),
              QDir(files.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(contents(files.store), noise);
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v1");
}

TEST(NativeContextStoreFiles, ACopyKilledHalfwayLeavesNothingBehindOnceTheNextOpenHasCopied)
{
    StoreFolder files;
    const auto rows = schemafixtures::rowsOf(1);
    files.makeVersionOne(rows);
    // What a process killed inside the backup leaves: its copy and the copy's journal.
    const QString killed = files.store + ".0F2D7C34-5B1A-4E61-9C0D-3A8E2B7F4D19.backup";
    write(killed, randomBytes(4096));
    write(killed + "-journal", randomBytes(512));
    // This name shares the ending of a killed copy but does not start with the store's name and a
    // UUID. The clean-up has to tell the two apart by more than the ending.
    write(files.folder + "/notes.backup", "a file of the person's own");

    auto db = openLikeTheBackend(files.store);
    ASSERT_TRUE(db) << describe(db.error());
    // leftovers() matches the person's file too, so finding just that one proves both that the
    // killed copy and its journal are gone and that the clean-up went no further.
    EXPECT_EQ((QStringList{"notes.backup"}), leftovers(files.folder));
    auto copy = Connection::open(files.recovery, Connection::Mode::readOnly);
    ASSERT_TRUE(copy);
    EXPECT_EQ(schemafixtures::readEvery(*copy, 1), rows);
}

TEST(NativeContextStoreFiles, AStoreOfRandomBytesIsRefusedAndKept)
{
    StoreFolder files;
    files.make();
    const QByteArray noise = randomBytes(8192);
    write(files.store, noise);
    write(files.marker, "swiftdata-native-context-v2");

    auto db = openLikeTheBackend(files.store);
    ASSERT_FALSE(db);
    // The kind of error is left open here. What counts is that neither the journal mode statement
    // nor the schema step rewrote a file that is not a database.
    EXPECT_EQ(contents(files.store), noise);
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");
}

TEST(NativeContextStoreFiles, AFailedMigrationKeepsTheVersionOneMarkerAndIsRetried)
{
    StoreFolder files;
    const auto rows = schemafixtures::rowsOf(1);
    files.makeVersionOne(rows);
    {
        // A view in the way of the new table makes the migration fail.
        auto db = Connection::open(files.store, Connection::Mode::readWrite);
        // Tables and views share one set of names in SQLite, so creating the table of that name
        // fails until the view is dropped. The block closes this connection before the open.
        ASSERT_TRUE(db && db->execute("CREATE VIEW \"MorningRecord\" AS SELECT 1"));
    }
    auto failed = openLikeTheBackend(files.store);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<ContextSchema::SchemaError>(failed.error())) << describe(failed.error());
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v1");
    ASSERT_TRUE(QFile::exists(files.recovery));
    const QByteArray copy = contents(files.recovery);
    {
        auto db = Connection::open(files.store, Connection::Mode::readWrite);
        ASSERT_TRUE(db);
        // The version is still 1, so the failed migration left nothing that would make the retry
        // take the store for a migrated one.
        EXPECT_EQ(db->userVersion().valueOr(0), 1);
        ASSERT_TRUE(db->execute("DROP VIEW \"MorningRecord\""));
    }

    auto retried = openLikeTheBackend(files.store);
    ASSERT_TRUE(retried) << describe(retried.error());
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");
    // The copy of the first try is kept. Both tries start from the same version-1 rows, and an
    // existing copy is not replaced.
    EXPECT_EQ(contents(files.recovery), copy);
    // Reading with the version-1 list leaves out MorningRecord, so the map can be compared without
    // erasing that entry first.
    auto migrated = schemafixtures::readEvery(*retried, 1);
    EXPECT_EQ(migrated, rows);
}

TEST(NativeContextStoreFiles, TheResetMovesTheWholeFolderAsideAndTheNextOpenStartsAnew)
{
    StoreFolder files;
    files.make();
    write(files.store, "a store without a marker");
    write(files.recovery, "a copy");
    write(files.folder + "/context.store", "legacy");
    const auto before = snapshot(files.folder);
    ASSERT_FALSE(openLikeTheBackend(files.store));

    // The reset takes the time as an argument, which makes the folder name predictable: 23:05:09
    // UTC on 14 December 2026 becomes 20261214T230509Z.
    const QDateTime now(QDate(2026, 12, 14), QTime(23, 5, 9), Qt::UTC);
    auto aside = Files::reset(files.store, now);
    ASSERT_TRUE(aside) << Files::description(aside.error()).toStdString();
    // There are two layers to check: the result says whether the reset worked, the optional inside
    // it whether there was a folder to move.
    ASSERT_TRUE(*aside);
    EXPECT_EQ(**aside, files.root.filePath("data/MeetingContext-reset-20261214T230509Z"));
    // The snapshots agree in modes as well as bytes, and the recovery copy and the legacy file
    // have moved along with the store.
    EXPECT_EQ(snapshot(**aside), before);
    EXPECT_FALSE(QFileInfo::exists(files.folder));

    auto fresh = openLikeTheBackend(files.store);
    ASSERT_TRUE(fresh) << describe(fresh.error());
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");

    // A second reset within the same second keeps the first folder.
    auto second = Files::reset(files.store, now);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, files.root.filePath("data/MeetingContext-reset-20261214T230509Z-2"));
    EXPECT_EQ(snapshot(**aside), before);

    // Nothing to move: nothing happens.
    auto nothing = Files::reset(files.store, now);
    // The second reset has taken the folder away, so this one succeeds with an empty optional and
    // makes no folder ending in -3.
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

TEST(NativeContextStoreFiles, AResetThatWaitedWhileAnotherMovedTheFolderLeavesTheNewStoreInPlace)
{
    StoreFolder files;
    files.make();
    write(files.store, "a store without a marker");
    const QDateTime now(QDate(2026, 12, 14), QTime(23, 5, 9), Qt::UTC);

    // Another process's reset holds the folder while this one waits for it.
    std::optional<PrivateFiles::FolderLock> other;
    {
        auto held = PrivateFiles::FolderLock::acquire(files.folder);
        ASSERT_TRUE(held && held->held());
        // Moved out of the block so that the lock lasts until other.reset() below and not just to
        // the closing brace.
        other = std::move(*held);
    }
    std::optional<Result<std::optional<QString>, Files::Error>> waited;
    // The pause after the start gives the reset time to reach the lock of the old folder before
    // that folder loses its name. The thread writes waited, which is read only after the join.
    std::thread resetting([&] { waited = Files::reset(files.store, now); });
    ::usleep(200 * 1000);
    // The other reset moves the folder aside, and an open makes a new store.
    const QString movedByOther = files.root.filePath("data/MeetingContext-reset-other");
    // The lock stays with the renamed folder. The open that follows makes a new folder with a lock
    // of its own, so it does not wait for the one held here.
    ASSERT_TRUE(QDir().rename(files.folder, movedByOther));
    auto fresh = openLikeTheBackend(files.store);
    ASSERT_TRUE(fresh) << describe(fresh.error());
    other.reset();
    resetting.join();

    ASSERT_TRUE(waited && *waited) << Files::description(waited->error()).toStdString();
    // Once the lock is free, the waiting reset holds a folder that no longer has the store's name.
    // It must notice this and report nothing moved; going by the name alone would move the fresh
    // store aside.
    EXPECT_FALSE(**waited);
    EXPECT_EQ(contents(files.marker), "swiftdata-native-context-v2");
    EXPECT_EQ(contents(movedByOther + "/context-swiftdata.store"), "a store without a marker");
}

TEST(NativeContextStoreFiles, AFolderMovedAsideAtEveryTryIsNeverOpenedUnderAnotherFoldersLock)
{
    StoreFolder files;
    files.make();
    const auto lockOf = [](const QString& folder) {
        auto held = PrivateFiles::FolderLock::acquire(folder);
        EXPECT_TRUE(held && held->held()) << folder.toStdString();
        // The lock is moved into the optional that is returned, so it is held without a gap from
        // acquire to the caller.
        return held ? std::optional(std::move(*held)) : std::nullopt;
    };
    // Each folder that takes the name is held before it does, so the open
    // waits for it and finds another there once it has the lock.
    std::optional<PrivateFiles::FolderLock> holding = lockOf(files.folder);
    std::optional<Result<std::optional<PrivateFiles::FolderLock>, Files::Error>> validated;
    std::thread opening([&] { validated = Files::validate(files.store); });
    for (int move = 1; move <= 3; ++move) {
        ::usleep(200 * 1000);
        const QString next = files.root.filePath(QStringLiteral("next-%1").arg(move));
        ASSERT_TRUE(QDir().mkpath(next));
        // The next folder is locked before it gets the name. Otherwise the opener could lock it in
        // the gap between the rename and the lock and succeed.
        std::optional<PrivateFiles::FolderLock> nextHeld = lockOf(next);
        ASSERT_TRUE(QDir().rename(files.folder, files.root.filePath(QStringLiteral("aside-%1").arg(move))));
        ASSERT_TRUE(QDir().rename(next, files.folder));
        // The assignment releases the previous folder's lock and wakes the opener. Both renames
        // are done by then, so it finds the name on a different folder, which is already locked.
        holding = std::move(nextHeld);
    }
    // The third replacement is still locked during this join, so the join returns only if validate
    // gives up after its third stale lock and does not wait for a fourth.
    opening.join();
    holding.reset();

    ASSERT_TRUE(validated);
    EXPECT_FALSE(*validated) << "a lock on a folder that no longer has the name";
}

TEST(NativeContextStoreFiles, NoLocationTouchesNoFile)
{
    // Relative paths would land in the working folder: an empty one, watched.
    struct WorkingFolder {
        QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    };
    QTemporaryDir root;
    // Declared after the temporary folder and so destroyed before it: the working folder is
    // restored before the directory it pointed to is deleted.
    const WorkingFolder restore;
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    auto lock = Files::validate(std::nullopt);
    ASSERT_TRUE(lock);
    // Without a location there is no folder to lock, so success comes with an empty optional, and
    // that is what the marker step below is given.
    EXPECT_FALSE(*lock);
    EXPECT_TRUE(Files::preserveRecoveryCopy(std::nullopt));
    EXPECT_TRUE(Files::writeSchemaMarker(std::nullopt, std::nullopt));
    EXPECT_TRUE(Files::protect(std::nullopt));
    auto aside = Files::reset(std::nullopt, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(aside);
    EXPECT_FALSE(*aside);
    auto db = openLikeTheBackend(std::nullopt);
    ASSERT_TRUE(db) << describe(db.error());
    // An insert that can be read back shows that the in-memory store went through the same schema
    // step and has the version-2 table.
    schemafixtures::insert(*db, "MorningRecord", schemafixtures::rowsOf(2)["MorningRecord"].front());
    EXPECT_EQ(schemafixtures::readAll(*db, "MorningRecord").size(), 1u);
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

} // namespace storefilestests
