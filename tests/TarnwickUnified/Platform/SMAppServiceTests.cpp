/*
 * Checks launch at login as a desktop autostart entry: the switching tests give the service an
 * entry path in a fresh temporary directory and compare the returned status or message with the
 * file on disk. Status is derived from what the entry's place holds, so the steps within a test
 * build on one another and their order matters. The default location is tested by pointing
 * XDG_CONFIG_HOME at such a directory, so no test needs the real startup folder.
 */
#include "Platform/SMAppService.h"

#include "TestSupport/Paths.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;
using tarnwick::testing::contents;
using Status = SMAppService::Status;

TEST(SMAppService, WritesAnAutostartEntryThatStartsTheProgram)
{
    QTemporaryDir root;
    // Neither config nor autostart exists under the new root, so enabling also has to create the
    // missing folders.
    SMAppService service(root.filePath("config/autostart/app.desktop"), "/usr/bin/pellmoor-calendar");
    EXPECT_EQ(service.status(), Status::notRegistered);

    ASSERT_TRUE(service.enable().hasValue());
    // The whole text is compared, so a changed key order or a missing final newline fails here
    // too.
    EXPECT_EQ(contents(service.entryPath()),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Pellmoor Calendar\n"
        "Exec=/usr/bin/pellmoor-calendar\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    // The mask drops the file type bits and keeps the permissions. Only the owner may read or
    // write: a file created as 0666 under the common umask 022 would come out as 0644 and fail.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(service.entryPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(service.status(), Status::enabled);

    ASSERT_TRUE(service.disable().hasValue());
    EXPECT_FALSE(QFile::exists(service.entryPath()));
    EXPECT_EQ(service.status(), Status::notRegistered);
    EXPECT_TRUE(service.disable().hasValue()) << "disabling twice is not a failure";
}

TEST(SMAppService, QuotesTheProgramPathAsDesktopEntriesAsk)
{
    struct Case {
        QString program;
        std::optional<QString> exec; // as written after "Exec="
    };
    // A space, quote, dollar, backtick, backslash or semicolon puts the whole path in double
    // quotes. Percent is doubled with or without quotes, since a single %f is a field code that a
    // launcher replaces. One backslash becomes two by quoting and four by string escaping. A
    // newline, a tab or an empty path gives no argument at all.
    const Case cases[]{
        {"/opt/pellmoor/bin/pellmoor-calendar", "/opt/pellmoor/bin/pellmoor-calendar"},
        {"/home/a b/bin/pellmoor-calendar", R"("/home/a b/bin/pellmoor-calendar")"},
        // Quote, backtick and dollar take one backslash inside the quotes,
        // which the string escaping then doubles.
        {R"(/home/x"y/pellmoor-calendar)", R"("/home/x\\"y/pellmoor-calendar")"},
        {"/home/$HOME`id`/pellmoor-calendar", R"("/home/\\$HOME\\`id\\`/pellmoor-calendar")"},
        {R"(/home/back\slash/pellmoor-calendar)", R"("/home/back\\\\slash/pellmoor-calendar")"},
        {"/home/100%/pellmoor-calendar", "/home/100%%/pellmoor-calendar"},
        {"/home/50% off/%f", R"("/home/50%% off/%%f")"},
        {"/home/it's;rm -rf ~/pellmoor-calendar", R"("/home/it's;rm -rf ~/pellmoor-calendar")"},
        {"/home/line\nbreak/pellmoor-calendar", std::nullopt},
        {"/home/tab\tx/pellmoor-calendar", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SMAppService::execArgument(c.program), c.exec) << c.program.toStdString();
}

TEST(SMAppService, APathThatCannotBeWrittenFailsWithAMessageAndWritesNothing)
{
    QTemporaryDir root;
    SMAppService service(root.filePath("autostart/app.desktop"), "/home/a\nb/pellmoor-calendar");
    // The switch reports failure as text, not as an error value, and the path appears in it raw,
    // line break included.
    EXPECT_EQ(service.setLaunchAtLogin(true),
        "Login registration failed: The program's path /home/a\nb/pellmoor-calendar cannot be written in a desktop entry.");
    EXPECT_FALSE(QFile::exists(service.entryPath()));
}

TEST(SMAppService, TheMessageFollowsWhatTheDesktopHoldsAfterTheSwitch)
{
    QTemporaryDir root;
    SMAppService service(root.filePath("autostart/app.desktop"), "/usr/bin/pellmoor-calendar");
    EXPECT_EQ(service.setLaunchAtLogin(true), "Launch at login enabled");
    EXPECT_EQ(service.setLaunchAtLogin(false), "Launch at login disabled");

    // The user turned the entry off in the desktop's startup settings.
    QFile file(service.entryPath());
    // Disabling removed the file but left its folder, so a plain open can create the entry again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=pellmoor-calendar\nX-GNOME-Autostart-enabled=false\n");
    // Closing flushes QFile's buffer; without it status() could read an empty entry.
    file.close();
    // The file exists but its enabled key is false, which is told apart from a missing file,
    // notRegistered.
    EXPECT_EQ(service.status(), Status::requiresApproval);
    EXPECT_EQ(SMAppService::message(service.status()), "Approval required in your desktop's Startup Applications settings");
    EXPECT_EQ(service.setLaunchAtLogin(true), "Launch at login enabled") << "enabling again turns it back on";
}

TEST(SMAppService, NeverWritesThroughALinkInTheEntrysPlace)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("autostart"));
    const QString target = root.filePath("elsewhere");
    // The target is never created, so the link dangles. A write that followed it would make
    // "elsewhere" appear, which the later check would catch.
    QFile::link(target, root.filePath("autostart/app.desktop"));
    SMAppService service(root.filePath("autostart/app.desktop"), "/usr/bin/pellmoor-calendar");

    EXPECT_EQ(service.status(), Status::notFound);
    EXPECT_TRUE(service.setLaunchAtLogin(true).startsWith("Login registration failed: ")) << "the link is refused";
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(service.setLaunchAtLogin(false), "Launch at login disabled") << "the link itself is removed";
    // QFile::exists follows links and would be false for a dangling one even if it were still
    // there, so the link itself is asked about.
    EXPECT_FALSE(QFileInfo(root.filePath("autostart/app.desktop")).isSymLink());
}

TEST(SMAppService, TheMainAppEntryIsNamedAfterTheStorageNamespace)
{
    QTemporaryDir root;
    tarnwick::testing::ScopedEnvironment environment;
    // Set before mainApp() is called, because the entry path is derived from it. Nothing is
    // enabled here; only the two file names are compared.
    environment.set("XDG_CONFIG_HOME", QFile::encodeName(root.path()));
    const BuildIdentity plain{};
    const BuildIdentity packaged{.edition = "unified", .identifier = "com.example.pellmoor"};
    EXPECT_EQ(SMAppService::mainApp("/usr/bin/pellmoor-calendar", plain).entryPath(),
        root.path() + "/autostart/pellmoor-calendar.desktop");
    EXPECT_EQ(SMAppService::mainApp("/usr/bin/pellmoor-calendar", packaged).entryPath(),
        root.path() + "/autostart/com.example.pellmoor.desktop");
}
