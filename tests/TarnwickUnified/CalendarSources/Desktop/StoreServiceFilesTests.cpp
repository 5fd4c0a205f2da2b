/*
 * Checks how the names given by D-Bus service files lead to a decision about the calendar store's
 * client library. One function lists the session's data folders from environment variables, one
 * gathers the store's names from the service files below such folders, and one decides from a list
 * of names whether the library is needed. The tests feed each function its own input, so none
 * rests on the output of another. The folders and variables are made up by the tests, so the
 * results don't depend on what is installed on the machine.
 */
#include "CalendarSources/Desktop/StoreServiceFiles.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Its own namespace: its helpers share names, not bodies, with those of other
// files of this folder, which may be compiled in one batch with it.
namespace tarnwick::store_service_files {
namespace {

TEST(StoreServiceFiles, OnlyAStoreServingOtherVersionsIsReadThroughItsLibrary)
{
    const QString sources5 = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
    const QString calendar8 = QStringLiteral("org.gnome.evolution.dataserver.Calendar8");
    const QString sources6 = QStringLiteral("org.gnome.evolution.dataserver.Sources6");
    const QString calendar9 = QStringLiteral("org.gnome.evolution.dataserver.Calendar9");
    const QString addressBook11 = QStringLiteral("org.gnome.evolution.dataserver.AddressBook11");
    struct Case {
        const char* name;
        QStringList served;
        bool library;
    };
    // The library is needed when a Sources or Calendar name is served in another version and the
    // spoken version of that service is absent. Sources5 with Calendar9 gives true because
    // Calendar8 is missing; adding Calendar8 and Sources6 gives false again. A missing service
    // alone is not enough, as the empty list and the address book show. Names are compared whole:
    // Sources5x counts neither as Sources5 nor as another version of it.
    const Case cases[] = {
        {"the versions spoken", {sources5, calendar8, addressBook11}, false},
        {"both releases side by side", {calendar9, sources6, sources5, calendar8}, false},
        {"another release", {sources6, calendar9}, true},
        {"another calendar service only", {sources5, calendar9}, true},
        {"another registry only", {sources6, calendar8}, true},
        {"no store installed", {}, false},
        {"only the address book", {addressBook11}, false},
        {"a name that only begins like one", {QStringLiteral("org.gnome.evolution.dataserver.Sources5x"), calendar8}, false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(StoreServiceFiles::needsClientLibrary(row.served), row.library) << row.name;
}

void writeFile(const QString& path, const QByteArray& text)
{
    // QFile::open does not create folders, so the `dbus-1/services` path has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion leaves only this helper; the calling test runs on and then fails on its
    // own expectations.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(StoreServiceFiles, NamesAreThoseTheServiceFilesGiveInTheBussOrder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    const QString services = QStringLiteral("/dbus-1/services/");
    // The bus goes by the name inside, not by the file's.
    writeFile(first.path() + services + QStringLiteral("eds-calendar.service"),
        "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Calendar9\nExec=/usr/libexec/evolution-calendar-factory\n");
    // Has a valid body, but its name ends in `.bak`, so Sources5 must not show up in the result.
    writeFile(first.path() + services + QStringLiteral("org.gnome.evolution.dataserver.Sources5.service.bak"),
        "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Sources5\n");
    // Lacks the `[D-BUS Service]` header, so its Name line belongs to no section and is ignored.
    writeFile(first.path() + services + QStringLiteral("broken.service"), "Name=org.gnome.evolution.dataserver.Sources5\n");
    writeFile(first.path() + services + QStringLiteral("org.freedesktop.secrets.service"),
        "[D-BUS Service]\nName=org.freedesktop.secrets\n");
    writeFile(second.path() + services + QStringLiteral("org.gnome.evolution.dataserver.Sources6.service"),
        "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Sources6\n");
    writeFile(second.path() + services + QStringLiteral("org.gnome.evolution.dataserver.Calendar9.service"),
        "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Calendar9\n");

    // The missing folder adds nothing and causes no failure. Calendar9 is given in both folders
    // but listed once, ahead of Sources6 from the second folder, and the secrets service is left
    // out because it isn't one of the store's names.
    EXPECT_EQ(StoreServiceFiles::storeNames({first.path() + QStringLiteral("/missing"), first.path(), second.path()}),
        (QStringList{QStringLiteral("org.gnome.evolution.dataserver.Calendar9"),
            QStringLiteral("org.gnome.evolution.dataserver.Sources6")}));
}

TEST(StoreServiceFiles, TheSessionsFoldersFollowItsVariablesAsTheBusReadsThem)
{
    testing::ScopedEnvironment environment;
    environment.set("HOME", "/home/ada");
    environment.set("XDG_RUNTIME_DIR", "/run/user/1000");
    environment.set("XDG_DATA_HOME", "/home/ada/data");
    // Holds a relative entry and, between the two colons, an empty one. Both are dropped, which
    // leaves `/opt/share` and `/usr/share` in their given order after the runtime and data home
    // folders.
    environment.set("XDG_DATA_DIRS", "/opt/share:relative/share::/usr/share");
    EXPECT_EQ(StoreServiceFiles::sessionFolders(), (QStringList{QStringLiteral("/run/user/1000"),
        QStringLiteral("/home/ada/data"), QStringLiteral("/opt/share"), QStringLiteral("/usr/share")}));

    environment.unset("XDG_RUNTIME_DIR");
    environment.unset("XDG_DATA_HOME");
    // An empty list counts like an unset one and gives the two default folders. The data home
    // falls back to `.local/share` under HOME, while an unset runtime folder has no fallback and
    // is left out.
    environment.set("XDG_DATA_DIRS", "");
    EXPECT_EQ(StoreServiceFiles::sessionFolders(), (QStringList{QStringLiteral("/home/ada/.local/share"),
        QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}));
}

} // namespace
} // namespace tarnwick::store_service_files
