// The desktop entry that registers the program and its link scheme.

#include "TestSupport/ProcessRun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using tarnwick::testing::runProcess;

namespace {

// Checks the desktop entry at the path compiled in as PELLMOOR_DESKTOP_ENTRY, first by its literal
// lines, then with desktop-file-validate, and last through the cache that update-desktop-database
// builds from a copy. Without the validator the test is skipped at that point, so the cache step
// runs only after it.
QString entryPath() { return QStringLiteral(PELLMOOR_DESKTOP_ENTRY); }

} // namespace

TEST(DesktopEntry, OpensTheProgramWithTheLinkAndClaimsItsScheme)
{
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entryPath().toStdString();
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_TRUE(lines.contains("Exec=pellmoor-calendar %u"));
    EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/pellmoor-calendar;"));

    const auto validated = runProcess("desktop-file-validate", {entryPath()});
    if (!validated.finished)
        PELLMOOR_SKIP() << "desktop-file-utils is not installed";
    EXPECT_EQ(validated.exitCode, 0) << validated.standardOutput.toStdString();

    // What the desktop's own cache makes of it once installed.
    QTemporaryDir applications;
    // The copy needs this very name, since the cache names a handler by its file: the line
    // expected below ends in pellmoor-calendar.desktop.
    ASSERT_TRUE(QFile::copy(entryPath(), applications.filePath("pellmoor-calendar.desktop")));
    ASSERT_EQ(runProcess("update-desktop-database", {applications.path()}).exitCode, 0);
    QFile cache(applications.filePath("mimeinfo.cache"));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cache.readAll().split('\n').contains("x-scheme-handler/pellmoor-calendar=pellmoor-calendar.desktop;"));
}
