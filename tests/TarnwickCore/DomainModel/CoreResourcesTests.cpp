#include "DomainModel/CoreResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

void writeFile(const QString& path, const QByteArray& content = "{}")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(CoreResources, FindsFilesByNameExtensionAndKnownFolderOnly)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString root = outside.filePath("Tarnwick_TarnwickCore.bundle");
    writeFile(root + "/scenario.json");
    writeFile(root + "/README");
    writeFile(root + "/MeetingPrep/brief.schema.json");
    writeFile(root + "/Other/hidden.json");
    writeFile(outside.filePath("secret.json"));
    QDir().mkpath(root + "/folder.json");

    const ResourceBundle bundle(root);
    struct Case {
        const char* name;
        QString resource, extension, subdirectory;
        bool found;
    } cases[] = {
        {"at the root", "scenario", "json", "", true},
        {"no extension", "README", "", "", true},
        {"in a known folder", "brief.schema", "json", "MeetingPrep", true},
        {"subdirectory file without its folder", "brief.schema", "json", "", false},
        {"root file asked in a folder", "scenario", "json", "MeetingPrep", false},
        {"missing", "nothing", "json", "", false},
        {"a folder is not a file", "folder", "json", "", false},
        {"empty name", "", "json", "", false},
        {"parent in the name", "../secret", "json", "", false},
        {"bare parent name", "..", "json", "", false},
        {"slash in the name", "MeetingPrep/brief.schema", "json", "", false},
        {"absolute name", "/etc/passwd", "", "", false},
        {"slash in the extension", "scenario", "json/../../secret.json", "", false},
        {"parent folder", "secret", "json", "..", false},
        {"folder path escaping", "secret", "json", "MeetingPrep/../..", false},
        {"unknown folder", "hidden", "json", "Other", false},
    };
    for (const auto& c : cases) {
        const auto url = bundle.url(c.resource, c.extension, c.subdirectory);
        EXPECT_EQ(url.has_value(), c.found) << c.name;
        if (url) {
            EXPECT_TRUE(url->isLocalFile()) << c.name;
            EXPECT_TRUE(url->toLocalFile().startsWith(QDir(root).absolutePath() + "/")) << c.name;
        }
    }
}

TEST(CoreResources, SearchPathPrefersTheOverrideThenTheProgramFolder)
{
    QTemporaryDir dir;
    const QString overrideBundle = dir.filePath("custom.bundle");
    qputenv("PELLMOOR_CORE_BUNDLE", overrideBundle.toUtf8());
    const auto path = CoreResources::searchPath();
    qunsetenv("PELLMOOR_CORE_BUNDLE");

    ASSERT_GE(path.size(), 3);
    EXPECT_EQ(path[0], overrideBundle);
    EXPECT_EQ(path[1], QDir(QCoreApplication::applicationDirPath()).filePath("Tarnwick_TarnwickCore.bundle"));
    EXPECT_TRUE(path.last().endsWith("/share/pellmoor-calendar/Tarnwick_TarnwickCore.bundle"));
    EXPECT_NE(CoreResources::searchPath().first(), overrideBundle) << "an unset override is skipped";
}

TEST(CoreResources, AMissingBundleMakesEveryLookupMissing)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("second.bundle/scenario.json"));
    const auto none = ResourceBundle::firstExisting({dir.filePath("absent.bundle"), ""});
    EXPECT_FALSE(none.root());
    EXPECT_FALSE(none.url("scenario", "json"));

    const auto second = ResourceBundle::firstExisting({dir.filePath("absent.bundle"), dir.filePath("second.bundle")});
    ASSERT_TRUE(second.root());
    EXPECT_TRUE(second.url("scenario", "json"));
}

TEST(CoreResources, TheBuiltBundleSitsBesideTheProgram)
{
    // The build copies the bundle next to every executable.
    ASSERT_TRUE(CoreResources::bundle().root());
    EXPECT_TRUE(CoreResources::url("scenario", "json"));
    EXPECT_TRUE(CoreResources::url("additional-scenarios", "json"));
    EXPECT_TRUE(CoreResources::url("meeting-topics", "json"));
    EXPECT_FALSE(CoreResources::url("../scenario", "json"));
}
