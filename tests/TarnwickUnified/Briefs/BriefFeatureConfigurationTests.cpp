/*
 * Checks how a brief feature restores its configuration from two saved copies, one in the
 * preferences and one in the briefs folder, and how later changes are written to both. Each test
 * first points the home variables at a temporary folder, since the starting briefs folder is
 * looked up from the environment, and then prepares files and host before the rig makes the
 * feature. A change is followed by a wait for `waitForConfiguration` before either copy is read,
 * and the copies are compared as encoded bytes. Later tests cover which settings an apply may
 * take, how a recovery ends, and how the two assistant state files are loaded.
 */
#include "BriefFeatureHostFake.h"

#include "Briefs/ProviderStateFile.h"
#include "Platform/PrivateFiles.h"
#include "Support/AppStorageNamespace.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/UnprivilegedFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A temporary home holding every folder the feature may name, searchable by
// an ordinary user so that a file's own mode decides whether it can be read.
class SavedConfigurationHome {
public:
    // QTemporaryDir makes its folder for the owner alone. Without the wider mode, a read under
    // another user would fail at the folder, and the locked-file case could not tell that from a
    // locked file.
    SavedConfigurationHome()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_environment.set("HOME", m_dir.path().toUtf8());
        m_environment.set("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        m_environment.set("XDG_STATE_HOME", (m_dir.path() + "/state").toUtf8());
        m_environment.set("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
    }

    // The briefs folder a feature starts with.
    QString briefs() const { return *AppStorageNamespace::meetingBriefsPath(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Makes `folder` and its missing parents inside the home, each 0755.
    void makeFolder(const QString& folder) const
    {
        // Walks down from the home one level at a time, because a single mkpath would leave the
        // folders between with whatever mode the umask gives. `folder` must lie inside the home: a
        // path elsewhere would yield ".." parts and lead the walk out of it.
        QString walked = m_dir.path();
        // For a home /t and the folder /t/data/briefs the parts are "data" and "briefs", so
        // /t/data is made and opened before /t/data/briefs.
        for (const QString& part : QDir(m_dir.path()).relativeFilePath(folder).split(QLatin1Char('/'))) {
            walked += QLatin1Char('/') + part;
            // mkdir simply fails on a folder that already exists, and its result is ignored so
            // that repeated calls work. The chmod after it then applies to old and new folders
            // alike.
            QDir().mkdir(walked);
            ::chmod(QFile::encodeName(walked).constData(), 0755);
        }
    }

    // Replaces the whole file and gives it mode 0644 again, so a caller that wants it locked has
    // to change the mode after this call. A failed open ends only this helper: the assertion
    // returns from here, and the calling test goes on with the failure recorded.
    void put(const QString& file, const QByteArray& bytes) const
    {
        makeFolder(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(bytes);
        out.close();
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }

private:
    // Members end in reverse order, so the environment object ends before the folder is removed.
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

// Expects the encoding to succeed and dereferences it unchecked. The tests compare these bytes
// with what the feature wrote, so both sides have to encode equal configurations to identical
// bytes.
QByteArray savedConfigurationBytes(const BriefConfiguration& configuration)
{
    return QByteArray::fromStdString(*json::encode(configuration));
}

// The file's bytes, or none when there is no file.
std::optional<QByteArray> savedConfigurationFile(const QString& path)
{
    // None also stands for a path that exists but cannot be opened, such as a folder of that name
    // or a file locked against this user. A comparison of two reads before and after a step still
    // holds in those cases.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString savedConfigurationPath(const QString& folder)
{
    return QDir(folder).filePath(BriefConfiguration::fileName);
}

StoredRecord savedPreference(BriefFeatureHostFake& host)
{
    return host.preferences().read(BriefConfiguration::preferenceKey);
}

// Discovery never walks the real home of the machine.
BriefFeature::Injections savedConfigurationInjections()
{
    BriefFeature::Injections injections;
    // The scan gives an empty list at once. The other injections keep their defaults, so the saved
    // copies are read as usual unless a test sets its own reader.
    injections.installationScan = [](std::stop_token) { return std::vector<AssistantInstallation>{}; };
    return injections;
}

// Edits its own by-value copy, so a test can pass `feature.configuration()` straight in and the
// feature changes only through `setConfiguration`.
BriefConfiguration changedDomain(BriefConfiguration configuration, const QString& domain)
{
    configuration.companyDomain = domain;
    return configuration;
}

} // namespace

// ---- Creation from the saved copies -------------------------------------------------------

TEST(BriefSavedConfiguration, CreationResolvesThePreferenceAndTheFolderCopy)
{
    // Must come before the first use of `briefs()`: the path is looked up when asked for, and
    // would otherwise lie in the real home.
    SavedConfigurationHome home;
    const QString briefs = home.briefs();
    const QString other = home.path(QStringLiteral("Elsewhere"));

    // Gives a complete record whose program path and domain differ from those of the folder
    // copies, so each expected value names the copy it came from.
    const auto preference = [&](const QString& root) {
        BriefConfiguration saved = BriefConfiguration::initialDefaults();
        saved.root = root;
        saved.claudePath = QStringLiteral("/opt/claude/bin/claude");
        saved.companyDomain = QStringLiteral("pref.example");
        return StoredRecord::stored(savedConfigurationBytes(saved));
    };
    // The folder copy tries to choose the program and the folder too.
    const QByteArray fileCopy = R"({"companyDomain":"file.example","claudePath":"/tmp/evil","root":"/tmp"})";
    // Sets the domain alone. Finding "other.example" therefore shows that the folder copy was read
    // from the folder the preference names, not from the starting one.
    const QByteArray otherCopy = R"({"companyDomain":"other.example"})";

    struct Case {
        const char* name;
        bool demo = false;
        bool check = false;
        std::optional<StoredRecord> preference;
        bool withFile = false;   // `fileCopy` in the starting briefs folder
        bool fileLocked = false; // and readable by nobody
        // Expected:
        bool saved = false;
        // One flag stands for three signs that have to agree: the paused restore, the paused disk
        // and the recovery message.
        bool recovery = false;
        bool loaded = true;
        // Left empty in a row, this demands that neither copy reached the configuration; the same
        // goes for `claudePath`.
        QString domain;
        QString claudePath;
        QString root;
        bool sharingAndAutomatic = true;
        QString team; // from the "people.json" of the folder in use, or none read
        std::optional<bool> laterChangeSaved; // none: not looked at
    };
    // The rows trace who wins. With both copies readable, the domain is "file.example" from the
    // folder, while the program stays "/opt/claude/bin/claude" and the root stays the
    // preference's, so "/tmp/evil" and "/tmp" are ignored. With an unreadable preference the
    // folder's domain is still used, but its program path is not taken even then. One unreadable
    // copy is enough to start a recovery with sharing and automatic preparation off.
    const Case cases[] = {
        {.name = "nothing saved", .root = briefs, .team = "default", .laterChangeSaved = true},
        {.name = "demo", .demo = true, .preference = preference(briefs), .withFile = true, .loaded = false, .root = briefs,
            .sharingAndAutomatic = false, .laterChangeSaved = false},
        {.name = "check run", .check = true, .preference = preference(briefs), .withFile = true, .loaded = false, .root = briefs,
            .sharingAndAutomatic = false, .laterChangeSaved = false},
        {.name = "a preference of the wrong kind", .preference = StoredRecord::unreadable(), .withFile = true, .saved = true,
            .recovery = true, .domain = "file.example", .root = briefs, .sharingAndAutomatic = false, .laterChangeSaved = false},
        {.name = "a folder copy locked against reading", .preference = preference(briefs), .withFile = true, .fileLocked = true,
            .saved = true, .recovery = true, .domain = "pref.example", .claudePath = "/opt/claude/bin/claude", .root = briefs,
            .sharingAndAutomatic = false, .laterChangeSaved = false},
        {.name = "no folder copy", .preference = preference(briefs), .saved = true, .domain = "pref.example",
            .claudePath = "/opt/claude/bin/claude", .root = briefs, .team = "default", .laterChangeSaved = true},
        {.name = "both readable and different", .preference = preference(briefs), .withFile = true, .saved = true,
            .domain = "file.example", .claudePath = "/opt/claude/bin/claude", .root = briefs, .team = "default",
            .laterChangeSaved = true},
        {.name = "a preference naming another folder", .preference = preference(other), .withFile = true, .saved = true,
            .domain = "other.example", .claudePath = "/opt/claude/bin/claude", .root = other, .team = "other",
            .laterChangeSaved = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. The locked copy of one case would otherwise still be
        // there for "no folder copy", and removing it needs rights on its folder, not on the file.
        QDir(briefs).removeRecursively();
        QDir(other).removeRecursively();
        // Both folders list the same person under different teams, so the team found after
        // creation tells which folder was used.
        home.put(QDir(briefs).filePath(QStringLiteral("people.json")), R"({"ana@example.com":"default"})");
        home.put(QDir(other).filePath(QStringLiteral("people.json")), R"({"ana@example.com":"other"})");
        home.put(savedConfigurationPath(other), otherCopy);
        if (c.withFile)
            home.put(savedConfigurationPath(briefs), fileCopy);
        // Comes after `put`, which would set the mode back to 0644.
        if (c.fileLocked) {
            ASSERT_EQ(::chmod(QFile::encodeName(savedConfigurationPath(briefs)).constData(), 0), 0);
        }

        // A fresh rig per case keeps preferences and barrier apart. The mode flags and the stored
        // preference have to be in place before `make`, because the saved copies are resolved
        // while the feature is being created.
        BriefFeatureRig rig;
        rig.host->demoMode = c.demo;
        rig.host->check = c.check;
        if (c.preference)
            rig.host->preferenceStore.values[BriefConfiguration::preferenceKey] = *c.preference;
        {
            // A root user reads files whatever their mode, so the locked copy only counts as
            // locked while access is unprivileged. The inner block limits that to the creation;
            // the checks below run with normal access again.
            std::optional<UnprivilegedFileAccess> unprivileged;
            if (c.fileLocked)
                unprivileged.emplace();
            rig.make(savedConfigurationInjections());
        }
        auto& feature = *rig.feature;

        const auto& configuration = feature.configuration();
        EXPECT_EQ(configuration.companyDomain, c.domain);
        EXPECT_EQ(configuration.claudePath, c.claudePath);
        EXPECT_EQ(configuration.root, c.root);
        EXPECT_EQ(configuration.allowCLI, c.sharingAndAutomatic);
        EXPECT_EQ(configuration.automatic, c.sharingAndAutomatic);
        EXPECT_EQ(feature.hasSavedAssistantConfiguration(), c.saved);
        EXPECT_EQ(feature.configurationRestorePaused(), c.recovery);
        EXPECT_EQ(feature.diskPaused(), c.recovery);
        EXPECT_EQ(feature.message(), c.recovery ? BriefFeature::recoveryMessage : QString());
        EXPECT_EQ(feature.savedStateLoaded(), c.loaded);
        // No teams at all reads as an empty text, which is what a row without `team` expects. A
        // table that lacks this person would make `at` throw instead of passing as empty.
        EXPECT_EQ(feature.teams().empty() ? QString() : feature.teams().at(QStringLiteral("ana@example.com")), c.team);

        // A later change: saved in both copies, or nothing touched at all.
        const auto preferenceBefore = savedPreference(*rig.host);
        // Taken before the change, because the refusing cases have to prove that both copies
        // stayed exactly as they were, including a copy that was absent or unreadable.
        const auto fileBefore = savedConfigurationFile(savedConfigurationPath(briefs));
        feature.setConfiguration(changedDomain(configuration, QStringLiteral("later.example")));
        // The save finishes later than `setConfiguration` returns, so neither copy may be read
        // before this wait ends.
        runTask(feature.waitForConfiguration());
        if (!c.laterChangeSaved)
            continue;
        if (*c.laterChangeSaved) {
            const auto expected = savedConfigurationBytes(feature.configuration());
            EXPECT_EQ(savedPreference(*rig.host), StoredRecord::stored(expected));
            // Looks in the folder the configuration names, which in the last case is the other
            // one. The starting folder would show only the old `fileCopy` there.
            EXPECT_EQ(savedConfigurationFile(savedConfigurationPath(c.root)), expected);
            EXPECT_TRUE(feature.hasSavedAssistantConfiguration());
        } else {
            EXPECT_EQ(savedPreference(*rig.host), preferenceBefore);
            EXPECT_EQ(savedConfigurationFile(savedConfigurationPath(briefs)), fileBefore);
            // Unchanged copies alone could mean that a save is still waiting, so the barrier must
            // hold no pending work either.
            EXPECT_EQ(rig.host->barrier.pendingCount(), 0);
        }
    }
}

TEST(BriefSavedConfiguration, AReaderStandsInForTheSavedCopiesWhenAPreviewStarts)
{
    SavedConfigurationHome home;
    BriefFeatureRig rig;
    // Demo mode keeps creation from loading any saved state, which leaves the loading to `start()`
    // and the reader.
    rig.host->demoMode = true;
    auto injections = savedConfigurationInjections();
    injections.configurationReader = [] {
        BriefConfiguration read;
        read.companyDomain = QStringLiteral("reader.example");
        return std::optional(read);
    };
    auto& feature = rig.make(std::move(injections));
    // Taken before `start()`, so that the restore itself would show up as a difference.
    const std::int64_t revision = feature.configurationRevision();
    ASSERT_FALSE(feature.savedStateLoaded());

    feature.start();

    EXPECT_EQ(feature.configuration().companyDomain, "reader.example");
    EXPECT_FALSE(feature.configuration().allowCLI);
    EXPECT_FALSE(feature.configuration().automatic);
    EXPECT_TRUE(feature.savedStateLoaded());
    EXPECT_TRUE(feature.hasSavedAssistantConfiguration());
    // The storage has no folder, so the restored values count as loaded without tying the preview
    // to a place on disk.
    EXPECT_FALSE(feature.storage()->root());
    // Restoring is not a change: nothing saved, no revision.
    EXPECT_EQ(feature.configurationRevision(), revision);
    EXPECT_EQ(savedPreference(*rig.host), StoredRecord::missing());
}

// ---- Saving ---------------------------------------------------------------------------------

TEST(BriefConfigurationSave, ARefusedSaveLeavesBothCopiesAsTheyWere)
{
    SavedConfigurationHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make(savedConfigurationInjections());
    const QString file = savedConfigurationPath(home.briefs());
    // After a drain the barrier admits no further saves until `resume()`, which puts the feature
    // in the state it meets while the program prepares to quit.
    ASSERT_TRUE(runTask(rig.host->barrier.drain()));

    feature.setConfiguration(changedDomain(feature.configuration(), QStringLiteral("refused.example")));
    runTask(feature.waitForConfiguration());

    EXPECT_EQ(feature.message(), "Settings could not be submitted while preparing to quit. Retry before quitting.");
    EXPECT_EQ(savedPreference(*rig.host), StoredRecord::missing());
    EXPECT_EQ(savedConfigurationFile(file), std::nullopt);
    // A refused first save must not count as a saved configuration. The flag turns true only with
    // the admitted save below.
    EXPECT_FALSE(feature.hasSavedAssistantConfiguration());

    // Once the barrier admits saves again, the next change writes both.
    rig.host->barrier.resume();
    feature.setConfiguration(changedDomain(feature.configuration(), QStringLiteral("admitted.example")));
    runTask(feature.waitForConfiguration());
    const auto expected = savedConfigurationBytes(feature.configuration());
    EXPECT_EQ(savedPreference(*rig.host), StoredRecord::stored(expected));
    EXPECT_EQ(savedConfigurationFile(file), expected);
    EXPECT_TRUE(feature.hasSavedAssistantConfiguration());
}

// Two saves fail in the same way here, and only the position of the change decides what the user
// sees: an overtaken failure stays silent, the latest one pauses the disk.
TEST(BriefConfigurationSave, AFailedWriteIsReportedOnlyWhileNoNewerChangeExists)
{
    SavedConfigurationHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make(savedConfigurationInjections());
    const BriefConfiguration start = feature.configuration();
    // A folder where "config.json" belongs: the write is refused.
    home.makeFolder(savedConfigurationPath(home.briefs()));
    // The newer change names another folder, so its save can succeed while the older one fails on
    // the blocked path.
    BriefConfiguration moved = start;
    moved.root = home.path(QStringLiteral("Moved"));

    // The older save fails after the newer change has been made.
    feature.setConfiguration(changedDomain(start, QStringLiteral("older.example")));
    // Made without waiting in between. A wait after the first change would let its failure arrive
    // while it is still the latest, and it would be shown.
    feature.setConfiguration(moved);
    runTask(feature.waitForConfiguration());
    EXPECT_EQ(feature.message(), QString());
    EXPECT_FALSE(feature.diskPaused());
    EXPECT_EQ(savedConfigurationFile(savedConfigurationPath(moved.root)), savedConfigurationBytes(moved));
    // The failure of the overtaken save must not stay behind in the barrier either, since the
    // newer configuration reached both copies.
    EXPECT_FALSE(rig.host->barrier.hasFailures());

    // The latest save fails: shown, and recorded by the barrier.
    feature.setConfiguration(start);
    runTask(feature.waitForConfiguration());
    EXPECT_EQ(feature.message(), "Brief storage is unavailable. Automatic preparation is paused.");
    EXPECT_TRUE(feature.diskPaused());
    EXPECT_TRUE(rig.host->barrier.hasFailures());
    // The preference copy was still written.
    EXPECT_EQ(savedPreference(*rig.host), StoredRecord::stored(savedConfigurationBytes(start)));
}

TEST(BriefConfigurationSave, BothCopiesAreReadBackByANewFeature)
{
    SavedConfigurationHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make(savedConfigurationInjections());
    BriefConfiguration edited = feature.configuration();
    // A spread of field kinds, such as lists, a number, a flag, a path and raw bytes, so that a
    // field lost in encoding or in merging the two copies makes the comparison below fail.
    edited.order = {BriefWriter::apple, BriefWriter::claude};
    edited.disabled = {BriefWriter::codex};
    edited.claudePath = QStringLiteral("/opt/claude/bin/claude");
    edited.timeout = 240;
    edited.automatic = false;
    edited.morningMinutes = 480;
    edited.notesBookmark = QByteArray("bookmark");
    feature.setConfiguration(edited);
    runTask(feature.waitForConfiguration());
    ASSERT_EQ(savedConfigurationFile(savedConfigurationPath(home.briefs())), savedConfigurationBytes(edited));

    // Made on the same host while the first feature still lives, so it has the stored preference
    // and the file to restore from, not the memory of the first.
    const BriefFeature second(rig.host, nullptr, savedConfigurationInjections());
    EXPECT_EQ(second.configuration(), edited);
    EXPECT_TRUE(second.hasSavedAssistantConfiguration());
    EXPECT_FALSE(second.configurationRestorePaused());
}

TEST(BriefConfigurationSave, WorkQueuedOnTheStorageEndsWithTheFeature)
{
    // The folder may be removed the moment the model ends, as a test's or a
    // moved home's is; nothing may still be writing into it then.
    SavedConfigurationHome home;
    // Declared after the home, so the rig and its feature end before the folder is removed.
    BriefFeatureRig rig;
    auto& feature = rig.make(savedConfigurationInjections());
    // The extra owner keeps the storage object alive past the feature. What is tested is thus the
    // feature's own wait at its end, not the storage's destruction.
    const std::shared_ptr<BriefStorage> storage = feature.storage();
    ASSERT_TRUE(storage && storage->root());
    const QString instructions = *storage->root() + QStringLiteral("/workspace/CLAUDE.md");
    // Removed so that its return proves the queued work ran; a copy left over from creation would
    // prove nothing.
    QFile::remove(instructions);
    {
        // The task is held across the reset and dropped only at the closing brace. The reset has
        // to let the queued work finish, because the check after the block looks for the file at
        // once, without any wait of its own.
        auto queued = storage->prepareWorkspace(false);
        rig.feature.reset();
    }
    EXPECT_TRUE(QFileInfo::exists(instructions));
}

// A child process writes one configuration after another until it is killed at a random moment.
// Whatever the file then holds must equal one of the twelve encodings byte for byte.
TEST(BriefConfigurationSave, AKilledSaveLeavesTheOldOrANewFileNeverAPartOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = savedConfigurationPath(folder.path());
    // Sizes from one to twelve kilobytes, so a kill often lands mid-write.
    std::vector<QByteArray> written;
    for (int index = 0; index < 12; ++index) {
        BriefConfiguration configuration;
        configuration.companyDomain = QStringLiteral("v%1.example").arg(index);
        // Index 0 gives 1000 letters and index 11 gives 12000, so all encodings differ in length
        // as well as in domain, and a cut one matches none of them.
        configuration.managerEmail = QString(1000 * (index + 1), QLatin1Char('m'));
        written.push_back(savedConfigurationBytes(configuration));
    }
    // Written before the first round, so the file has to exist after every kill, even when the
    // child completed nothing.
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, written.front()));

    std::mt19937 random(41);
    // The fixed seed gives the same waits on each run with the same library. Where in a write a
    // kill lands still depends on the machine.
    std::uniform_int_distribution<int> killAfterMicroseconds(500, 12000);
    bool sawANewFile = false;
    // Twelve rounds of random kills; on a loaded machine a child may not
    // finish one write that soon, so a few longer rounds follow until one has.
    for (int round = 0; round < 12 || (!sawANewFile && round < 24); ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never returns into the test framework and only
            // the kill ends it. Starting at `round` varies the first encoding: round 3 begins with
            // the fourth, and the remainder wraps after twelve.
            for (std::size_t index = std::size_t(round);; ++index)
                (void)PrivateFiles::writeAtomically(path, written[index % written.size()]);
        }
        const int wait = killAfterMicroseconds(random);
        // The first twelve rounds use the drawn wait alone. Round 12 adds 25000 microseconds and
        // round 23, the last possible one, adds 300000.
        std::this_thread::sleep_for(std::chrono::microseconds(round < 12 ? wait : wait + 25000 * (round - 11)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping the child first makes sure that no write is still under way when the file is
        // read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const auto bytes = savedConfigurationFile(path);
        ASSERT_TRUE(bytes) << "round " << round;
        EXPECT_NE(std::find(written.begin(), written.end(), *bytes), written.end()) << "round " << round << ": "
                                                                                  << bytes->size() << " bytes";
        // The file held the first encoding before round 0, so only another one proves that a child
        // finished a replacement.
        sawANewFile = sawANewFile || *bytes != written.front();
    }
    // Without this the test would also pass when every child was killed before it completed a
    // single write.
    EXPECT_TRUE(sawANewFile);
}

// ---- Applying the assistant settings -------------------------------------------------------

TEST(BriefConfigurationApply, OnlyTheAssistantChoicesAreTakenAndApplyingAlwaysSaves)
{
    using Change = std::function<void(BriefConfiguration&)>;
    const Change nothing = [](BriefConfiguration&) {};
    const Change shareAgain = [](BriefConfiguration& c) { c.allowCLI = true; };
    const Change automaticOff = [](BriefConfiguration& c) { c.automatic = false; };
    const Change assistantChoices = [](BriefConfiguration& c) {
        c.order = {BriefWriter::apple, BriefWriter::codex};
        c.automaticAssistantPriority = false;
        c.disabled = {BriefWriter::claude};
        c.automatic = false;
    };
    // Mixes the assistant choices with fields that an apply has to ignore. The row using it
    // expects `assistantChoices` alone, so a path, time or backup flag that slipped through would
    // fail the comparison.
    const Change everything = [&](BriefConfiguration& c) {
        assistantChoices(c);
        c.root = QStringLiteral("/elsewhere");
        c.claudePath = QStringLiteral("/tmp/claude");
        c.codexPath = QStringLiteral("/tmp/codex");
        c.timeout = 5;
        c.morningMinutes = 1;
        c.notifications = true;
        c.includeInBackup = true;
    };
    // The state prepared before the edit. `sharingOff` exists because the confirmation is expected
    // only when an edit turns sharing from off to on.
    enum class Arrange { none, sharingOff, preparationOff, modelEnded };
    struct Case {
        const char* name;
        Arrange arrange;
        Change edit;
        bool answer; // the confirmation's answer
        bool switchOffWhileAsking;
        int asked;
        bool applied;
        Change expected; // applied to the configuration before
    };
    // `applied` and `expected` are separate on purpose: an identical edit changes nothing and yet
    // counts as applied, so the revision rises by one and the preference is written. A declined or
    // blocked edit leaves revision and preference alone.
    const Case cases[] = {
        {"an identical edit", Arrange::none, nothing, true, false, 0, true, nothing},
        {"only the executable differs", Arrange::none, [](BriefConfiguration& c) { c.claudePath = QStringLiteral("/tmp/claude"); },
            true, false, 0, true, nothing},
        {"every field differs", Arrange::none, everything, true, false, 0, true, assistantChoices},
        {"sharing turned on and confirmed", Arrange::sharingOff, shareAgain, true, false, 1, true, shareAgain},
        {"sharing turned on and declined", Arrange::sharingOff, shareAgain, false, false, 1, false, nothing},
        {"preparation switched off while asking", Arrange::sharingOff, shareAgain, true, true, 1, false, nothing},
        {"assistant preparation off", Arrange::preparationOff, automaticOff, true, false, 0, false, nothing},
        {"the model has ended", Arrange::modelEnded, automaticOff, true, false, 0, false, nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedConfigurationHome home;
        BriefFeatureRig rig;
        auto& feature = rig.make(savedConfigurationInjections());
        // Saved and waited for first, so the declined cases have a stored preference to compare
        // with and no save from the setup is still running.
        if (c.arrange == Arrange::sharingOff) {
            auto configuration = feature.configuration();
            configuration.allowCLI = false;
            feature.setConfiguration(configuration);
            runTask(feature.waitForConfiguration());
        }
        if (c.arrange == Arrange::preparationOff)
            rig.host->currentSettings.assistantEnabled = false;
        if (c.arrange == Arrange::modelEnded)
            rig.end();
        // Full copies taken after the arrangement, so the revision and preference counted from
        // here belong to the apply alone.
        const BriefConfiguration before = feature.configuration();
        const std::int64_t revision = feature.configurationRevision();
        const auto preferenceBefore = rig.host ? savedPreference(*rig.host) : StoredRecord::missing();

        BriefConfiguration edit = before;
        c.edit(edit);
        int asked = 0;
        // The callback can switch preparation off while the question is open. Its answer is still
        // yes, yet the row expects no change, so the setting has to be looked at again after the
        // answer.
        const bool applied = feature.applyConfiguration(edit, [&] {
            ++asked;
            if (c.switchOffWhileAsking)
                rig.host->currentSettings.assistantEnabled = false;
            return c.answer;
        });
        runTask(feature.waitForConfiguration());

        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(asked, c.asked);
        BriefConfiguration expected = before;
        c.expected(expected);
        EXPECT_EQ(feature.configuration(), expected);
        EXPECT_EQ(feature.configurationRevision(), revision + (c.applied ? 1 : 0));
        // The host is gone once the model has ended. The feature's own configuration and revision
        // are still checked in that case.
        if (rig.host) {
            EXPECT_EQ(savedPreference(*rig.host), c.applied ? StoredRecord::stored(savedConfigurationBytes(expected)) : preferenceBefore);
        }
    }
}

namespace {

// A feature made over a damaged "config.json" of the home's briefs folder.
BriefFeature& savedConfigurationInRecovery(SavedConfigurationHome& home, BriefFeatureRig& rig)
{
    // "[1]" is valid JSON but no object, so it cannot decode to a configuration. It has to be in
    // place before the feature is made.
    home.put(savedConfigurationPath(home.briefs()), "[1]");
    auto& feature = rig.make(savedConfigurationInjections());
    EXPECT_TRUE(feature.configurationRestorePaused());
    return feature;
}

} // namespace

TEST(BriefConfigurationApply, ApplyingEndsARecoveryAndStartsTheFeature)
{
    SavedConfigurationHome home;
    const QString file = savedConfigurationPath(home.briefs());
    BriefFeatureRig rig;
    auto& feature = savedConfigurationInRecovery(home, rig);
    // In a recovery `start()` has no visible effect. The feature is expected to run later without
    // a second call, through the apply alone.
    feature.start();
    ASSERT_FALSE(feature.started());

    BriefConfiguration edit = feature.configuration();
    edit.allowCLI = true;
    edit.automatic = true;
    // A recovery leaves sharing off, so this edit turns it on and the callback has to agree.
    EXPECT_TRUE(feature.applyConfiguration(edit, [] { return true; }));
    runTask(feature.waitForConfiguration());

    EXPECT_FALSE(feature.configurationRestorePaused());
    EXPECT_FALSE(feature.diskPaused());
    EXPECT_EQ(feature.message(), "Assistant settings saved. Preparation will use your applied choices.");
    EXPECT_TRUE(feature.started());
    EXPECT_TRUE(feature.configuration().allowCLI);
    EXPECT_TRUE(feature.configuration().automatic);
    EXPECT_EQ(savedConfigurationFile(file), savedConfigurationBytes(feature.configuration()));
}

TEST(BriefConfigurationApply, ARefusedSaveOutOfRecoveryIsNotReportedAsSaved)
{
    SavedConfigurationHome home;
    const QString file = savedConfigurationPath(home.briefs());
    BriefFeatureRig rig;
    auto& feature = savedConfigurationInRecovery(home, rig);
    ASSERT_TRUE(runTask(rig.host->barrier.drain()));

    BriefConfiguration edit = feature.configuration();
    edit.automatic = true;
    // True says that the choices were taken, not that they were saved. The refused save shows in
    // the message, which must not be the success text of the test above.
    EXPECT_TRUE(feature.applyConfiguration(edit, [] { return true; }));
    runTask(feature.waitForConfiguration());

    EXPECT_EQ(feature.message(), "Settings could not be submitted while preparing to quit. Retry before quitting.");
    // The damaged file stays as it was, so the user's old content is not lost to a save that never
    // happened.
    EXPECT_EQ(savedConfigurationFile(file), QByteArray("[1]"));
    EXPECT_EQ(savedPreference(*rig.host), StoredRecord::missing());
}

// ---- The saved assistant state --------------------------------------------------------------

TEST(BriefSavedAssistantState, EachFileIsReadBelowItsLimitAndEmptiedWhenInvalid)
{
    // The two tables name different writers, so a result shows at once whether the file replaced
    // the earlier table, left it alone or was merged into it.
    const ProviderStateFile::Table ready{
        {BriefWriter::claude, BriefReadiness{.ready = true, .reason = QStringLiteral("Ready"), .checked = Instant{789012345}}}};
    const ProviderStateFile::Table earlier{
        {BriefWriter::codex, BriefReadiness{.ready = false, .reason = QStringLiteral("Earlier"), .checked = Instant{1}}}};
    const QByteArray readyBytes = *ProviderStateFile::encode(ready);
    const QByteArray people = R"({"ana@example.com":"Platform"})";
    // Spaces after a JSON value do not change its meaning, so the padded file decodes as before
    // and only its size is tested. `size` must not be smaller than the bytes given.
    const auto padded = [](QByteArray bytes, qsizetype size) { return bytes + QByteArray(size - bytes.size(), ' '); };

    // `decoded` replaces the table in memory, `kept` leaves it as it was, and `emptied` clears it.
    // A file too large or absent is kept, while one that was read but makes no sense empties the
    // table.
    enum class Outcome { decoded, kept, emptied };
    struct Case {
        const char* name;
        bool providers; // else "people.json"
        std::optional<QByteArray> bytes;
        Outcome outcome;
    };
    // The limits are exclusive: 16383 bytes of providers decode and 16384 do not, and for people
    // the same step lies between 65535 and 65536.
    const Case cases[] = {
        {"providers one byte under the limit", true, padded(readyBytes, 16383), Outcome::decoded},
        {"providers at the limit", true, padded(readyBytes, 16384), Outcome::kept},
        {"providers that do not decode", true, QByteArray(R"(["claude"])"), Outcome::emptied},
        {"no providers file", true, std::nullopt, Outcome::kept},
        {"people one byte under the limit", false, padded(people, 65535), Outcome::decoded},
        {"people at the limit", false, padded(people, 65536), Outcome::kept},
        {"people that are not texts", false, QByteArray(R"({"ana@example.com":1})"), Outcome::emptied},
        {"people that are not an object", false, QByteArray("[1]"), Outcome::emptied},
        {"no people file", false, std::nullopt, Outcome::kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedConfigurationHome home;
        const QString file = QDir(home.briefs()).filePath(c.providers ? QStringLiteral("state/providers.json") : QStringLiteral("people.json"));
        // Written before the feature is made, so that creation loads a team and a cleared table
        // can be told from one that never held anything.
        home.put(QDir(home.briefs()).filePath(QStringLiteral("people.json")), R"({"ben@example.com":"Earlier"})");
        BriefFeatureRig rig;
        auto& feature = rig.make(savedConfigurationInjections());
        feature.setReadiness(earlier);
        const auto teamsBefore = feature.teams();
        ASSERT_FALSE(teamsBefore.empty());

        // Clears the way for the case: without bytes the file must really be absent, not left from
        // the setup above.
        QFile::remove(file);
        if (c.bytes)
            home.put(file, *c.bytes);
        feature.loadSavedAssistantState();

        if (c.providers) {
            const ProviderStateFile::Table expected = c.outcome == Outcome::decoded ? ready
                : c.outcome == Outcome::kept                                      ? earlier
                                                                                  : ProviderStateFile::Table{};
            EXPECT_EQ(feature.readiness(), expected);
            // The two files are independent. A bad providers file must not touch the teams, and
            // the other branch checks the reverse for the readiness.
            EXPECT_EQ(feature.teams(), teamsBefore);
        } else {
            const std::map<QString, QString> expected = c.outcome == Outcome::decoded
                ? std::map<QString, QString>{{QStringLiteral("ana@example.com"), QStringLiteral("Platform")}}
                : c.outcome == Outcome::kept ? teamsBefore
                                             : std::map<QString, QString>{};
            EXPECT_EQ(feature.teams(), expected);
            EXPECT_EQ(feature.readiness(), earlier);
        }
    }
}
