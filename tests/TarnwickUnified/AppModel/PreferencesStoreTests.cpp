/*
 * Tests how settings are loaded, migrated, saved and recovered through a JSON preferences file,
 * including writes from two processes, a writer killed in mid-save and a symbolic link in the
 * file's place. The fixture fixes one path below a temporary folder; the tests put raw bytes
 * there, go through stores over that path, then inspect the document, the copies kept aside and
 * the folder listing. Loading unreadable settings only reports the recovery, and the save that
 * follows is what keeps the old content.
 */
#include "AppModel/PreferencesStore.h"

#include "TarnwickUnified/Platform/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

class PreferencesStoreTest : public ::testing::Test {
protected:
    QString path() const { return m_root.filePath("config/local.tarnwick.unified.preview.json"); }
    PreferencesStore store() const { return PreferencesStore(PreferenceDomain(path())); }

    void writeFile(const QByteArray& data) const
    {
        // A failed assertion returns from this helper only, and the calling test goes on.
        ASSERT_TRUE(PrivateFiles::writeAtomically(path(), data));
    }
    json::Value document() const
    {
        QFile file(path());
        // The ASSERT macros return without a value, so a function with a result has to use EXPECT.
        // After a failed open the parse still runs, on no bytes.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return json::Value::parse(file.readAll().toStdString());
    }
    // Loads settings stored as the given JSON text.
    Settings loadStored(const std::string& settingsJson) const
    {
        writeFile(QByteArray::fromStdString(R"({"settings":)" + settingsJson + "}"));
        auto s = store();
        const auto result = s.load();
        // A recovered load would hand back fallback settings, and a case could then pass without
        // its stored values having been read.
        EXPECT_FALSE(result.recovered()) << settingsJson;
        return result.settings;
    }

    // The kept copies of unreadable settings, oldest first, with their bytes.
    std::vector<QByteArray> keptCopies() const
    {
        std::vector<QByteArray> copies;
        for (const QString& kept : PreferenceDomain(path()).keptAsidePaths()) {
            QFile file(kept);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << kept.toStdString();
            copies.push_back(file.readAll());
        }
        return copies;
    }
    // Every file of the preferences folder, temporaries included.
    QStringList folderEntries() const
    {
        // Hidden and System are needed because a listing otherwise leaves out dot files and
        // special entries such as broken links, and a leftover could go unseen.
        return QDir(m_root.filePath("config")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(PreferencesStoreTest, MigratesOlderDocumentsAndBoundsValues)
{
    // Each case loads one stored object and tests the result. Work hours of 8 to 19 come back as 9
    // to 18 unless workHoursRevision is 1, which keeps them. The bounds are tried from both sides:
    // a panel width of 1000 becomes 720 and 100 becomes 420, while a cutoff of 900 becomes 600 and
    // -5 becomes 0. A horizon of 10 is raised to 120.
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
        {R"({"eventShowTime":false,"eventShowContext":false})",
            [](const Settings& s) { return !s.eventShowTime && !s.eventShowContext; }, "title only survives a load"},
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
    // With no file yet, a load must equal decoding two absent values: the settings and the
    // separate mailing list.
    EXPECT_EQ(s.load().settings, SettingsStorage::read(std::nullopt, std::nullopt).settings);

    Settings edited = s.load().settings;
    edited.width = 512;
    // This list is stored under a top-level key of its own as well, which the document check below
    // looks for.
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
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // and nothing for others. The folder also needs the owner's execute bit, without which it
    // could not be entered, hence 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(m_root.filePath("config")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PreferencesStoreTest, SeparateMailingListCopyWinsAndOtherKeysSurviveSaves)
{
    // The mailing list alone does not count as saved settings, yet a load still takes it up.
    writeFile(R"({"confirmedMailingListEmails":["a@example.com"],"PellmoorLastSeenReleaseBuild":"41"})");
    auto s = store();
    EXPECT_FALSE(s.hasSavedSettings());
    EXPECT_EQ(s.load().settings.confirmedMailingListEmails, QStringList{"a@example.com"});

    // Both places now hold a list, and the outer one has to win over the one inside the settings
    // object.
    writeFile(R"({"settings":{"confirmedMailingListEmails":["inner@example.com"]},"confirmedMailingListEmails":["outer@example.com"],"PellmoorLastSeenReleaseBuild":"41"})");
    EXPECT_EQ(s.load().settings.confirmedMailingListEmails, QStringList{"outer@example.com"});
    // The save replaces the settings, but the release build key belongs to something else and must
    // keep its text.
    ASSERT_TRUE(s.save(Settings()));
    EXPECT_EQ(s.domain().text(PreferenceKey::lastSeenReleaseBuild), "41");
}

TEST_F(PreferencesStoreTest, UnreadableSettingsAreRecoveredAndKeptAsideBeforeTheFirstSave)
{
    // The document parses, but horizon holds text where a number is expected. Only the settings
    // value is therefore unreadable, and the other key can still be used.
    writeFile(R"({"settings":{"horizon":"long"},"PellmoorLastSeenReleaseBuild":"7"})");
    auto s = store();
    // Settings that are present but unreadable still count as saved, which keeps this state apart
    // from a first launch.
    EXPECT_TRUE(s.hasSavedSettings());
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.recovered());
    // The fallback settings leave the assistant off.
    EXPECT_FALSE(loaded.settings.assistantEnabled);
    EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path()).fileName()}); // loading writes nothing

    const auto saved = s.save(loaded.settings);
    ASSERT_TRUE(saved);
    ASSERT_EQ(keptCopies().size(), 1u);
    // Only the settings value is kept aside, not the document around it.
    EXPECT_EQ(json::Value::parse(keptCopies().front().toStdString()), json::Value::parse(R"({"horizon":"long"})"));
    EXPECT_EQ(saved->keptAside, PreferenceDomain(path()).keptAsidePaths().front());
    EXPECT_EQ(document()["settings"]["horizon"], 240);
    EXPECT_EQ(document()["PellmoorLastSeenReleaseBuild"], "7");
    // The first save left readable settings behind, so the second has nothing to keep.
    EXPECT_EQ(s.save(loaded.settings)->keptAside, std::nullopt); // once only
}

TEST_F(PreferencesStoreTest, AMalformedFileIsKeptAsideWhole)
{
    writeFile("{\"settings\": {\"width\": 4");
    auto s = store();
    EXPECT_TRUE(s.hasSavedSettings());
    const auto loaded = s.load();
    EXPECT_TRUE(loaded.recovered());
    const auto saved = s.save(loaded.settings);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->keptAside);

    // No settings value can be taken out of text that does not parse, so the copy has to match the
    // whole file byte for byte.
    EXPECT_EQ(keptCopies(), std::vector<QByteArray>{"{\"settings\": {\"width\": 4"});
    EXPECT_FALSE(store().load().recovered());
}

TEST_F(PreferencesStoreTest, EveryUnreadableEpisodeKeepsItsOwnCopyUpToALimit)
{
    // A broken settings value and a broken file, in turn: each episode is
    // kept, none overwrites an earlier one, and only the newest few stay.
    std::vector<QByteArray> episodes;
    // Two rounds more than the limit, so the two oldest copies must be gone at the end.
    for (int i = 0; i < PreferenceDomain::keptAsideLimit + 2; ++i) {
        // Even rounds break the settings value inside a good document, and odd rounds break the
        // document itself. Each save repairs the file, so every round has to write its broken
        // content anew.
        const QByteArray stored = i % 2 ? QByteArray("not json ") + QByteArray::number(i)
                                        : QByteArray(R"({"settings":{"horizon":"episode )") + QByteArray::number(i) + "\"}}";
        writeFile(stored);
        // For an even round the expected copy is the inner settings object, for an odd round the
        // whole file.
        episodes.push_back(i % 2 ? stored : QByteArray(R"({"horizon":"episode )") + QByteArray::number(i) + "\"}");
        auto s = store();
        ASSERT_TRUE(s.load().recovered());
        ASSERT_TRUE(s.save(Settings()));
    }

    const auto copies = keptCopies();
    ASSERT_EQ(copies.size(), std::size_t(PreferenceDomain::keptAsideLimit));
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Lines the copies up with the newest episodes. There are two more episodes than copies,
        // so copy 0 is compared with episode 2, copy 1 with episode 3, and so on to the last.
        const QByteArray& expected = episodes[episodes.size() - copies.size() + i];
        // Malformed files must be kept byte for byte, while a settings value may be written out
        // again with other spacing.
        if (expected.startsWith("not json"))
            EXPECT_EQ(copies[i], expected);
        else
            EXPECT_EQ(json::Value::parse(copies[i].toStdString()), json::Value::parse(expected.toStdString()));
    }
    // The copies hold the same private settings as the file, so they need the same owner-only
    // permissions.
    for (const QString& kept : PreferenceDomain(path()).keptAsidePaths()) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST_F(PreferencesStoreTest, TwoProcessesWritingKeysNeverUndoEachOther)
{
    // This test body runs in three processes. The parent finds no shared path in its environment
    // and starts two children of the same test; each child finds the path and takes this branch,
    // which returns before the parent's part.
    if (const QString shared = qEnvironmentVariable("PELLMOOR_TEST_DOMAIN_PATH"); !shared.isEmpty()) {
        // A child: raises its own key, while the other child raises its key.
        PreferenceDomain domain(shared);
        const std::string key = qEnvironmentVariable("PELLMOOR_TEST_DOMAIN_KEY").toStdString();
        // Both children begin their loops together; run one after the other, they would not
        // compete for the file.
        tarnwick::testing::waitForCommonStart();
        for (int i = 1; i <= 40; ++i) {
            ASSERT_TRUE(domain.set({{key, i}})) << i;
            // If a write put back a document read before the other process had changed it, this
            // key would fall back to an older number. Reading after each write catches a loss that
            // a later write would hide.
            ASSERT_EQ(domain.value(key), json::Value(i)) << "a write of the other process undid ours";
        }
        return;
    }
    const auto start = tarnwick::testing::commonStart();
    auto one = tarnwick::testing::startChildOfThisTest({{"PELLMOOR_TEST_DOMAIN_PATH", path()}, {"PELLMOOR_TEST_DOMAIN_KEY", "one"}, start});
    auto two = tarnwick::testing::startChildOfThisTest({{"PELLMOOR_TEST_DOMAIN_PATH", path()}, {"PELLMOOR_TEST_DOMAIN_KEY", "two"}, start});
    EXPECT_TRUE(tarnwick::testing::childPassed(*one));
    EXPECT_TRUE(tarnwick::testing::childPassed(*two));
    const auto written = document();
    // Exactly the two keys must be there, each at its last value of 40.
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(written["one"], 40);
    EXPECT_EQ(written["two"], 40);
    // Neither process may leave a temporary or any other file next to the preferences.
    EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path()).fileName()});
}

TEST_F(PreferencesStoreTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewSettings)
{
    // Two settings values that differ throughout and take a while to write.
    const auto version = [](int which) {
        Settings s;
        s.width = which ? 500 : 400;
        for (int rule = 0; rule < 50; ++rule)
            s.meetingTypeColorRules[QStringLiteral("rule %1").arg(rule)] = QString(100, QLatin1Char(which ? 'b' : 'a'));
        return s;
    };
    // Loading simplifies settings, so what was passed to save need not equal what comes back. The
    // expected values take the same way through encoding and reading.
    const auto readBack = [](const Settings& saved) {
        return SettingsStorage::read(*SettingsStorage::encode(saved), saved.confirmedMailingListEmails).settings;
    };
    const Settings expected[] = {readBack(version(0)), readBack(version(1))};
    QElapsedTimer timer;
    timer.start();
    // Puts a complete version in place before the first kill, and gives a first estimate of how
    // long a save takes.
    ASSERT_TRUE(store().save(version(0)));
    qint64 saveMicros = timer.nsecsElapsed() / 1000;

    for (int kill = 0; kill < 24; ++kill) {
        // A forked child rather than a new program keeps a few dozen rounds
        // quick. It reports each finished save; its first writes the other
        // version.
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(reports[0]);
            auto s = store();
            // Both versions are built before the loop, so that the time in which the kill falls is
            // spent on saving.
            const Settings versions[] = {version(0), version(1)};
            for (int i = 1;; ++i) {
                // The byte goes out before the save it belongs to. The first one marks the start
                // of the first save, and each later one shows that the save before it has
                // finished.
                if (::write(reports[1], "s", 1) != 1)
                    ::_exit(2);
                // A failed save ends the child with status 1 and a failed report with status 2.
                // _exit leaves at once, without running exit handlers or flushing output buffers
                // copied from the parent.
                if (!s.save(versions[i % 2]))
                    ::_exit(1);
            }
        }
        ::close(reports[1]);
        // Let none or one save finish, then kill at a random moment of
        // the next, timed by the saves seen so far.
        const int finished = QRandomGenerator::global()->bounded(2);
        char report = 0;
        // The parent has closed its own writing end, so if the child exits early this read meets
        // the end of the pipe and reported turns false; with that end open it would block for
        // good.
        bool reported = ::read(reports[0], &report, 1) == 1;
        timer.restart();
        for (int save = 0; reported && save < finished; ++save) {
            reported = ::read(reports[0], &report, 1) == 1;
            // The time between two reports covers one whole save, which makes it the estimate for
            // the delay below and for later rounds.
            saveMicros = timer.nsecsElapsed() / 1000;
            timer.restart();
        }
        // The delay stays below the estimated save time, but the range is at least 1000
        // microseconds. A save measured at 400 microseconds gives a delay from 0 to 999, so the
        // kill can also land just after the save.
        if (reported)
            QThread::usleep(QRandomGenerator::global()->bounded(std::max<qint64>(saveMicros, 1000)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so that no writer is still at work when the settings are
        // loaded.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(reports[0]);
        // A child that ended by itself was not interrupted, and its round would prove nothing.
        ASSERT_TRUE(reported && WIFSIGNALED(status)) << "the child stopped saving by itself: " << WEXITSTATUS(status);

        const auto loaded = store().load();
        ASSERT_FALSE(loaded.recovered()) << "kill " << kill << ": " << loaded.failure->toStdString();
        // Either version is acceptable, since the kill may fall before or after the replacement. A
        // recovery or a mixture of the two is not.
        EXPECT_TRUE(loaded.settings == expected[0] || loaded.settings == expected[1]) << "kill " << kill;
    }
    // The next save clears what the killed writers left behind.
    ASSERT_TRUE(store().save(version(0)));
    EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path()).fileName()});
}

TEST_F(PreferencesStoreTest, ASymbolicLinkInPlaceOfTheFileIsRefused)
{
    const QString victim = m_root.filePath("victim.json");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"settings":{"width":700}})");
    }
    // Nothing has been saved yet, so the folder that will hold the link has to be made first.
    ASSERT_TRUE(PrivateFiles::makeFolders(m_root.filePath("config")));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path()).constData()), 0);

    auto s = store();
    // The link counts as saved settings, so the refusal is not taken for a first launch.
    EXPECT_TRUE(s.hasSavedSettings());
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.recovered());
    // A width of 700 would show that the load had followed the link to its target.
    EXPECT_NE(loaded.settings.width, 700);
    EXPECT_TRUE(loaded.failure->contains("symbolic link"));

    const auto saved = s.save(loaded.settings);
    // Unlike a malformed file, a link is not kept aside and replaced: the save itself fails.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SettingsSaveError::Kind::storage);
    EXPECT_TRUE(saved.error().message().startsWith("Settings could not be saved"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The refused save must not have written through the link either.
    EXPECT_EQ(file.readAll(), R"({"settings":{"width":700}})");
}
