/*
 * Checks what the history store does with its file: the schema, the permissions, links in the
 * path, reopening, running without a file, and backups. Tests act through the store and then look
 * at the result from outside, by file mode, directory listing or a second SQLite connection. The
 * store opens its file at the first operation rather than when constructed, so a test can prepare
 * the path after making the store. After a close or a failed open, the next operation tries to
 * open again, and several tests are built on that.
 */
#include "AdaptiveStorage/HistoryDatabase.h"
#include "AdaptiveStorage/HistoryStoreWorkspaces.h"

#include "HistoryStoreFixture.h"
#include "TestSupport/Skips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {
namespace {

using testing::HistoryStoreFixture;
using testing::failureOf;
using testing::runTask;

mode_t modeOf(const QString& path)
{
    // lstat describes a link itself instead of its target, so a link in place of the file cannot
    // pass for it. The mask drops the file type and keeps the permission bits: 0100600 becomes
    // 0600.
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// The schema as SQLite keeps it, by name; its own automatic indexes left out.
std::vector<std::pair<QString, QString>> schemaOf(Sqlite::Connection& connection)
{
    std::vector<std::pair<QString, QString>> entries;
    // SQLite keeps the text a table was created with, so the comparison covers spacing as well as
    // columns. Sorting by name makes the result independent of the order of creation.
    auto statement = connection.prepare("SELECT name,sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
    EXPECT_TRUE(statement.hasValue());
    while (statement && statement->step().valueOr(false))
        entries.emplace_back(statement->text(0), statement->text(1));
    return entries;
}

struct UmaskScope {
    // umask sets the new mask and returns the old one, so one call does both. The mask belongs to
    // the whole process, and the destructor must put it back for the tests that follow.
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

TEST(PrepHistoryStoreFile, AFreshFileHoldsTheSchemaOnceAndReopeningChangesNothing)
{
    // Under this mask, files and folders made with the usual modes come out as 0644 and 0755.
    // Finding 0600 and 0700 below shows that the store restricts them itself.
    const UmaskScope umask(022);
    HistoryStoreFixture fixture;
    fixture.workspace();

    auto connection = fixture.raw();
    const auto schema = schemaOf(connection);
    const std::vector<std::pair<QString, QString>> expected = {
        {"edges", "CREATE TABLE edges(workspace_id TEXT NOT NULL, from_id TEXT NOT NULL, to_id TEXT NOT NULL, "
                  "PRIMARY KEY(workspace_id,from_id,to_id))"},
        {"outbox", "CREATE TABLE outbox(id TEXT PRIMARY KEY,workspace_id TEXT NOT NULL,namespace TEXT NOT NULL,"
                   "operation TEXT NOT NULL,payload BLOB NOT NULL)"},
        {"records", "CREATE TABLE records(id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL REFERENCES workspaces(id), "
                    "revision_id TEXT NOT NULL, kind TEXT NOT NULL, payload BLOB NOT NULL, created_at REAL NOT NULL, expires_at REAL)"},
        {"records_scope", "CREATE INDEX records_scope ON records(workspace_id,kind)"},
        {"schema_migrations", "CREATE TABLE schema_migrations(version INTEGER PRIMARY KEY, applied_at REAL NOT NULL)"},
        {"sync_state", "CREATE TABLE sync_state(namespace TEXT PRIMARY KEY,payload BLOB NOT NULL)"},
        {"tombstones", "CREATE TABLE tombstones(workspace_id TEXT NOT NULL, record_id TEXT NOT NULL, deleted_at REAL NOT NULL, "
                       "epoch TEXT NOT NULL, PRIMARY KEY(workspace_id,record_id))"},
        {"workspaces", "CREATE TABLE workspaces(id TEXT PRIMARY KEY, revision_id TEXT NOT NULL, payload BLOB NOT NULL)"},
    };
    EXPECT_EQ(schema, expected);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM schema_migrations WHERE version=2"), 1);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM schema_migrations"), 1);
    // The helper reads the first column of the first row, whatever the query. The REAL time is cut
    // to whole seconds here, which the 60 seconds allowed below easily cover.
    const qint64 appliedAt = fixture.count("SELECT applied_at FROM schema_migrations");
    EXPECT_NEAR(double(appliedAt), double(QDateTime::currentSecsSinceEpoch()), 60);

    EXPECT_EQ(modeOf(fixture.folder), 0700U);
    EXPECT_EQ(modeOf(fixture.path), 0600U);

    // A later open of the same file runs the script again and changes nothing.
    fixture.execute("UPDATE schema_migrations SET applied_at=1000");
    runTask(fixture.store->close());
    // The new store is constructed before the assignment destroys the old one, hence the close
    // beforehand. It gets the same keys object, since the keys exist in memory alone.
    fixture.store = std::make_unique<PrepHistoryStore>(fixture.path, fixture.keys);
    fixture.workspace();
    EXPECT_EQ(schemaOf(connection), expected);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM schema_migrations"), 1);
    EXPECT_EQ(fixture.count("SELECT applied_at FROM schema_migrations"), 1000);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 1) << "the binding found its workspace again";
}

TEST(PrepHistoryStoreFile, TheConnectionKeepsForeignKeysTheDeleteJournalFullSyncAndSecureDelete)
{
    HistoryStoreFixture fixture;
    // Foreign keys, synchronous and secure delete are settings of a connection, not of the file.
    // They have to be read from the database's own connection, as a second one would show its own
    // values.
    HistoryDatabase database(fixture.path);
    ASSERT_TRUE(database.open());
    const auto settings = database.settings();
    ASSERT_TRUE(settings.hasValue());
    EXPECT_EQ(*settings, (HistoryDatabase::Settings{.foreignKeys = 1, .journalMode = "delete", .synchronous = 2, .secureDelete = 1}));
}

TEST(PrepHistoryStoreFile, AClosedStoreOpensAgainWithItsModesAndSchema)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    runTask(fixture.store->close());

    // Both modes are loosened and a table is dropped while the store is closed. The next operation
    // has to restore all three, and a store that just reconnected would fail the checks below.
    ASSERT_EQ(::chmod(QFile::encodeName(fixture.folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(fixture.path).constData(), 0644), 0);
    fixture.execute("DROP TABLE sync_state");

    // Reading by id finds an existing workspace or fails, while reading by binding would create
    // one. The id therefore shows that the old contents are still there.
    auto read = runTask(fixture.store->workspace(workspace.id));
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(*read, workspace);
    EXPECT_EQ(modeOf(fixture.folder), 0700U);
    EXPECT_EQ(modeOf(fixture.path), 0600U);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM sqlite_master WHERE name='sync_state'"), 1);
}

TEST(PrepHistoryStoreFile, ALinkAtThePathIsRefusedAndItsTargetIsLeftAlone)
{
    HistoryStoreFixture fixture;
    const QString target = fixture.root.path() + QStringLiteral("/elsewhere.sqlite");
    {
        auto other = Sqlite::Connection::open(target, Sqlite::Connection::Mode::create);
        ASSERT_TRUE(other.hasValue());
        ASSERT_TRUE(other->execute("CREATE TABLE mine(x); INSERT INTO mine VALUES(7);"));
    }
    // The connection above is closed by its scope, so these are the settled bytes of the file, and
    // any later write would make them differ.
    const QByteArray before = [&] {
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    ASSERT_TRUE(QDir().mkpath(fixture.folder));
    // The link can be made because constructing the fixture's store has not created the file yet.
    ASSERT_TRUE(QFile::link(target, fixture.path));

    // The second attempt shows that the first refusal neither left the store half open nor
    // replaced the link.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(failureOf(runTask(fixture.store->workspace(QStringLiteral("work:acct-1")))), AdaptiveError::storage);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_TRUE(QFileInfo(fixture.path).isSymLink());
}

// A home behind the system's own link ("/home" -> "/var/home"): as root,
// "/proc/self/root" is such a link, in a folder only root may write.
TEST(PrepHistoryStoreFile, UnderAHomeBehindTheSystemsLinkTheStoreOpens)
{
    if (::geteuid() != 0)
        PELLMOOR_SKIP() << "only root owns the links the system makes";
    QTemporaryDir home;
    // "/proc/self/root" leads to the root folder, so this path and the plain one below it name the
    // same file. The store is given the path with the link, and the modes are read through the
    // plain one.
    const QString path = QStringLiteral("/proc/self/root") + home.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite");
    const auto keys = std::make_shared<EphemeralAdaptiveKeys>();
    PrepHistoryStore store(path, keys);
    const auto made = runTask(store.workspace(QStringLiteral("work:acct-1")));
    ASSERT_TRUE(made) << int(failureOf(made).value_or(AdaptiveError::storage));
    EXPECT_EQ(modeOf(home.path() + QStringLiteral("/AdaptivePrep")), 0700U);
    EXPECT_EQ(modeOf(home.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite")), 0600U);
    runTask(store.close());
    PrepHistoryStore again(path, keys);
    const auto read = runTask(again.workspace(QStringLiteral("work:acct-1")));
    ASSERT_TRUE(read);
    // The same id means that the second store found the first one's file. Otherwise the binding
    // would have been given a new workspace.
    EXPECT_EQ(read->id, made->id);
}

// A link of the user's, at the folder or above it, is refused before anything changes.
TEST(PrepHistoryStoreFile, ALinkedFolderIsRefusedWithItsTargetUnchanged)
{
    QTemporaryDir root;
    const QString shared = root.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    // The widest mode, so that any tightening of the target by the store would be seen.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const struct Case {
        const char* name;
        QString link;
        QString path;
    } cases[] = {
        {"the store's folder", root.filePath(QStringLiteral("AdaptivePrep")),
            root.filePath(QStringLiteral("AdaptivePrep/adaptive-prep.sqlite"))},
        {"a folder above it", root.filePath(QStringLiteral("home")),
            root.filePath(QStringLiteral("home/AdaptivePrep/adaptive-prep.sqlite"))},
    };
    // Both links lead to the same target. The second case can use it again because the first must
    // leave it empty and with its mode unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::link(shared, c.link));
        PrepHistoryStore store(c.path, std::make_shared<EphemeralAdaptiveKeys>());
        const auto refused = runTask(store.workspace(QStringLiteral("work:acct-1")));
        ASSERT_FALSE(refused);
        // It names the store, the link and why.
        EXPECT_EQ(HistoryStoreWorkspaces::describe(refused.error()),
            "The adaptive history is unavailable: " + c.link + " is a symbolic link; it was left untouched.");
        EXPECT_EQ(modeOf(shared), 0777U);
        // Hidden entries are listed as well, so a leftover file with a leading dot would also fail
        // the check.
        EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }
}

TEST(PrepHistoryStoreFile, AStoreWithoutAFileTouchesNothingOnDiskAndForgetsAtClose)
{
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    // A file written to a relative path would land in the current folder, so an empty folder is
    // made current and listed at the end.
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    {
        PrepHistoryStore store(std::nullopt, std::make_shared<EphemeralAdaptiveKeys>());
        auto made = runTask(store.workspace(QStringLiteral("work:acct-1")));
        ASSERT_TRUE(made.hasValue());
        ASSERT_TRUE(runTask(store.workspace(made->id)).hasValue());
        runTask(store.close());
        // The same read succeeded before the close. The close therefore dropped the contents, and
        // this read opened an empty database in which the id is unknown.
        EXPECT_EQ(failureOf(runTask(store.workspace(made->id))), AdaptiveError::scope) << "a new memory database";
    }
    QDir::setCurrent(previous);
    EXPECT_EQ(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(PrepHistoryStoreFile, AFolderThatCannotBeMadeReachesTheCallerAndTheNextOperationTriesAgain)
{
    QTemporaryDir root;
    const QString blocker = root.path() + QStringLiteral("/Support");
    {
        // An ordinary file now stands where the path needs a folder, so the folders below it
        // cannot be made.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite");
    PrepHistoryStore store(path, std::make_shared<EphemeralAdaptiveKeys>());

    auto refused = runTask(store.workspace(QStringLiteral("work:acct-1")));
    ASSERT_FALSE(refused.hasValue());
    // The caller gets the file error itself, with its path, and not a general storage case.
    const auto* fileError = std::get_if<PrivateFiles::FileError>(&refused.error());
    ASSERT_NE(fileError, nullptr);
    EXPECT_TRUE(fileError->path.startsWith(blocker)) << fileError->description().toStdString();

    ASSERT_TRUE(QFile::remove(blocker));
    // The same store object is used after the refusal, so the failed open must not have been
    // remembered.
    EXPECT_TRUE(runTask(store.workspace(QStringLiteral("work:acct-1"))).hasValue());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(PrepHistoryStoreFile, ABackupIsPrivateAndComplete)
{
    const UmaskScope umask(022);
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {testing::record(workspace, 100)})));

    // The copy lies outside the store's own folder, so its mode has to come from the backup and
    // not from anything done for that folder.
    const QString copy = fixture.root.path() + QStringLiteral("/backup.sqlite");
    ASSERT_TRUE(runTask(fixture.store->backup(copy)));
    EXPECT_EQ(modeOf(copy), 0600U);

    // The copy is opened as a store of its own, with the same keys, and must give back the
    // workspace and its one record.
    PrepHistoryStore restored(copy, fixture.keys);
    auto read = runTask(restored.workspace(workspace.id));
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(*read, workspace);
    auto records = runTask(restored.records(workspace.id, Instant::fromUnixSeconds(0)));
    ASSERT_TRUE(records.hasValue());
    EXPECT_EQ(records->size(), 1U);
    EXPECT_FALSE(PrepHistoryStore::sqliteVersion().isEmpty());
}

} // namespace
} // namespace tarnwick
