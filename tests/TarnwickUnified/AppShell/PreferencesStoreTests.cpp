#include "AppShell/PreferencesStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

class PreferencesStoreTest : public ::testing::Test {
protected:
    QString path() const { return m_root.filePath("config/local.tarnwick.unified.preview.json"); }
    PreferencesStore store() const { return PreferencesStore(PreferenceDomain(path())); }

    void writeFile(const QByteArray& data) const
    {
        ASSERT_TRUE(PrivateFiles::writeAtomically(path(), data));
    }
    json::Value document() const
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return json::Value::parse(file.readAll().toStdString());
    }
    // Loads settings stored as the given JSON text.
    Settings loadStored(const std::string& settingsJson) const
    {
        writeFile(QByteArray::fromStdString(R"({"settings":)" + settingsJson + "}"));
        auto s = store();
        const auto result = s.load();
        EXPECT_FALSE(result.recovered()) << settingsJson;
        return result.settings;
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(PreferencesStoreTest, MigratesOlderDocumentsAndBoundsValues)
{
    struct Case {
        std::string stored;
        std::function<bool(const Settings&)> holds;
        const char* what;
    } cases[] = {
        {R"({"width":420})", [](const Settings& s) { return s.width == 420 && s.morningBriefEnabled && s.resizeSetupCompleted && s.workStart == 9; },
            "only width: defaults elsewhere, morning brief on, resize set up"},
        {R"({"workStart":8,"workEnd":19})", [](const Settings& s) { return s.workStart == 9 && s.workEnd == 18; }, "old work hours"},
        {R"({"workStart":8,"workEnd":19,"workHoursRevision":1})", [](const Settings& s) { return s.workStart == 8 && s.workEnd == 19; },
            "chosen work hours"},
        {R"({"meetingPrepEnabled":false})", [](const Settings& s) { return !s.morningBriefEnabled; }, "morning brief follows meeting prep"},
        {R"({"currentTimeStyle":"triangle","markerDesignRevision":1})",
            [](const Settings& s) { return s.currentTimeStyle == CurrentTimeStyle::leadingShadow; }, "locked marker"},
        {R"({"eventShowTime":true})", [](const Settings& s) { return s.eventShowTime && !s.eventShowContext; }, "times without context"},
        {R"({"detailPanelWidth":1000,"morningBriefCutoffMinutes":900})",
            [](const Settings& s) { return s.detailPanelWidth == 720 && s.morningBriefCutoffMinutes == 600; }, "upper clamps"},
        {R"({"detailPanelWidth":100,"morningBriefCutoffMinutes":-5,"horizon":10})",
            [](const Settings& s) { return s.detailPanelWidth == 420 && s.morningBriefCutoffMinutes == 0 && s.horizon == 120; }, "lower clamps"},
        {R"({"widgetVisible":false,"compact":false,"textScale":1.3})",
            [](const Settings& s) { return s.widgetVisible && s.compact && s.textScale == 1.0; }, "simplified on every load"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(loadStored(c.stored))) << c.what;
}

TEST_F(PreferencesStoreTest, SavesBothKeysPrivatelyAndReadsThemBack)
{
    auto s = store();
    EXPECT_FALSE(s.hasSavedSettings());
    EXPECT_EQ(s.load().settings, SettingsStorage::read(std::nullopt, std::nullopt).settings);

    Settings edited = s.load().settings;
    edited.width = 512;
    edited.confirmedMailingListEmails = {"team@example.com"};
    edited.roles = {{"cal-1", CalendarRole::meeting}};
    ASSERT_TRUE(s.save(edited));

    EXPECT_TRUE(s.hasSavedSettings());
    const auto doc = document();
    EXPECT_EQ(doc["settings"]["width"], 512.0);
    EXPECT_EQ(doc["confirmedMailingListEmails"], json::Value::parse(R"(["team@example.com"])"));
    Settings readBack = edited; // every read-back simplifies; a first launch does not
    readBack.applySimplifiedPreferences();
    EXPECT_EQ(store().load().settings, readBack);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(m_root.filePath("config")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PreferencesStoreTest, SeparateMailingListCopyWinsAndOtherKeysSurviveSaves)
{
    writeFile(R"({"confirmedMailingListEmails":["a@example.com"],"PellmoorLastSeenReleaseBuild":"41"})");
    auto s = store();
    EXPECT_FALSE(s.hasSavedSettings());
    EXPECT_EQ(s.load().settings.confirmedMailingListEmails, QStringList{"a@example.com"});

    writeFile(R"({"settings":{"confirmedMailingListEmails":["inner@example.com"]},"confirmedMailingListEmails":["outer@example.com"],"PellmoorLastSeenReleaseBuild":"41"})");
    EXPECT_EQ(s.load().settings.confirmedMailingListEmails, QStringList{"outer@example.com"});
    ASSERT_TRUE(s.save(Settings()));
    EXPECT_EQ(s.domain().text(PreferenceKey::lastSeenReleaseBuild), "41");
}

TEST_F(PreferencesStoreTest, UnreadableSettingsAreRecoveredAndKeptAsideBeforeTheFirstSave)
{
    writeFile(R"({"settings":{"horizon":"long"},"PellmoorLastSeenReleaseBuild":"7"})");
    auto s = store();
    EXPECT_TRUE(s.hasSavedSettings());
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.recovered());
    EXPECT_FALSE(loaded.settings.assistantEnabled);
    EXPECT_FALSE(QFile::exists(s.domain().keptAsidePath())); // loading writes nothing

    ASSERT_TRUE(s.save(loaded.settings));
    QFile kept(s.domain().keptAsidePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::Value::parse(kept.readAll().toStdString()), json::Value::parse(R"({"horizon":"long"})"));
    EXPECT_EQ(document()["settings"]["horizon"], 240);
    EXPECT_EQ(document()["PellmoorLastSeenReleaseBuild"], "7");
}

TEST_F(PreferencesStoreTest, AMalformedFileIsKeptAsideWhole)
{
    writeFile("{\"settings\": {\"width\": 4");
    auto s = store();
    EXPECT_TRUE(s.hasSavedSettings());
    const auto loaded = s.load();
    EXPECT_TRUE(loaded.recovered());
    ASSERT_TRUE(s.save(loaded.settings));

    QFile kept(s.domain().keptAsidePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"settings\": {\"width\": 4");
    EXPECT_FALSE(store().load().recovered());
}

TEST_F(PreferencesStoreTest, ASymbolicLinkInPlaceOfTheFileIsRefused)
{
    const QString victim = m_root.filePath("victim.json");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"settings":{"width":700}})");
    }
    ASSERT_TRUE(PrivateFiles::makeFolders(m_root.filePath("config")));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path()).constData()), 0);

    auto s = store();
    EXPECT_TRUE(s.hasSavedSettings());
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.recovered());
    EXPECT_NE(loaded.settings.width, 700);
    EXPECT_TRUE(loaded.failure->contains("symbolic link"));

    const auto saved = s.save(loaded.settings);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SettingsSaveError::Kind::storage);
    EXPECT_TRUE(saved.error().message().startsWith("Settings could not be saved"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"settings":{"width":700}})");
}
