/*
 * Checks how brief settings are decoded from JSON, restored from two stored copies and put to use.
 * Decoding lays the stored keys over the defaults; restoration lays the copy in the folder over
 * the one in the preferences, except for keys the folder may not decide. When a copy exists but
 * can't be read or decoded, the result asks for recovery and has allowCLI and automatic switched
 * off. The file tests use real files, links and permissions in temporary folders, because the
 * difference between a missing and an unreadable file depends on how the system answers.
 */
#include "MeetingBriefs/BriefConfiguration.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/UnprivilegedFileAccess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

using Record = BriefConfigurationRecord;

Record stored(const char* json) { return Record::stored(QByteArray(json)); }

// Text that can't be decoded is recorded as a failure, but defaults are returned so that the
// remaining checks still run. Tests that expect a failure call json::decode directly.
BriefConfiguration decode(const char* json)
{
    auto result = json::decode<BriefConfiguration>(json);
    EXPECT_TRUE(result) << json;
    return result ? *result : BriefConfiguration{};
}

} // namespace

TEST(BriefConfiguration, ReadingOverlaysTheDefaults)
{
    EXPECT_EQ(decode("{}"), BriefConfiguration{});
    const auto ordered = decode(R"({"order":["apple","claude"]})");
    EXPECT_EQ(ordered.order, (std::vector{BriefWriter::apple, BriefWriter::claude}));
    EXPECT_FALSE(ordered.automaticAssistantPriority);
    EXPECT_EQ(ordered.disabled, std::set{BriefWriter::codex});
    // Without a true or false in the record, the flag is derived from the order: claude, codex,
    // apple gives true, while a different sequence or a list without apple gives false. A null
    // counts as absent, and a stored true wins over the derived value.
    EXPECT_TRUE(decode(R"({"order":["claude","codex","apple"],"automaticAssistantPriority":null})").automaticAssistantPriority);
    EXPECT_TRUE(decode(R"({"order":["claude","codex","apple"]})").automaticAssistantPriority);
    EXPECT_FALSE(decode(R"({"order":["codex","claude"]})").automaticAssistantPriority);
    EXPECT_FALSE(decode(R"({"order":["claude","codex"]})").automaticAssistantPriority);
    EXPECT_TRUE(decode(R"({"order":["codex","claude"],"automaticAssistantPriority":true})").automaticAssistantPriority);

    // Stored values are taken as they are, and keys the record does not know
    // are ignored.
    EXPECT_EQ(decode(R"({"timeout":0,"morningMinutes":5000,"previewMinutes":-1})"),
              (BriefConfiguration{.timeout = 0, .morningMinutes = 5000, .previewMinutes = -1}));
    EXPECT_EQ(decode(R"({"companyDomain":"pellmoor.example","futureSetting":{"x":[1]}})"),
              BriefConfiguration{.companyDomain = "pellmoor.example"});

    // Unlike the values above, the lead time is brought into the range 0 to 60 on reading: 90
    // becomes 60, -5 becomes 0, and 15 stays.
    struct Case {
        const char* json;
        std::int64_t lead;
    } leads[] = {{R"({"notificationLeadMinutes":90})", 60}, {R"({"notificationLeadMinutes":-5})", 0}, {R"({"notificationLeadMinutes":15})", 15}};
    for (const auto& c : leads)
        EXPECT_EQ(decode(c.json).notificationLeadMinutes, c.lead) << c.json;

    // One bad value fails the whole record instead of falling back to the default for that key.
    // Writer names are matched with their case, so "Claude" is refused, and a number in quotes is
    // not converted.
    for (const char* bad : {R"({"order":["gemini"]})", R"({"timeout":"180"})", R"({"disabled":["Claude"]})"})
        EXPECT_FALSE(json::decode<BriefConfiguration>(bad)) << bad;

    auto full = BriefConfiguration::initialDefaults();
    full.notesBookmark = QByteArray("bm");
    EXPECT_EQ(decode(json::encode(full)->c_str()), full);
    // An unset bookmark is left out rather than written as null, so it isn't among the 20 keys
    // counted next. A new setting that is always written changes that count.
    EXPECT_FALSE(json::toValue(BriefConfiguration{}).contains("notesBookmark"));
    EXPECT_EQ(json::toValue(BriefConfiguration{}).size(), 20u);
}

TEST(BriefConfiguration, WritersAndModels)
{
    BriefConfiguration c;
    // Codex is missing because the default settings disable it. With allowCLI off, claude goes as
    // well and only apple is left.
    EXPECT_EQ(c.writers(), (std::vector{BriefWriter::claude, BriefWriter::apple}));
    c.allowCLI = false;
    EXPECT_EQ(c.writers(), std::vector{BriefWriter::apple});
    c.allowCLI = true;
    // The list is filtered but otherwise left alone: "none" is removed, the order stays, and a
    // writer listed twice is returned twice.
    c.order = {BriefWriter::none, BriefWriter::claude, BriefWriter::claude};
    EXPECT_EQ(c.writers(), (std::vector{BriefWriter::claude, BriefWriter::claude}));
    auto initial = BriefConfiguration::initialDefaults();
    EXPECT_TRUE(initial.disabled.empty());
    // Evens out the one field in which the two sets of defaults differ: the initial ones disable
    // no writer. The comparison after it fails if they drift apart anywhere else.
    initial.disabled = BriefConfiguration{}.disabled;
    EXPECT_EQ(initial, BriefConfiguration{});
    EXPECT_EQ(BriefConfiguration::welcomeDefaults(), BriefConfiguration::initialDefaults());

    // The model name is trimmed before use, and one made only of spaces counts as not set. Apple
    // and none have no morning model, whatever the other fields hold.
    c.morningClaudeModel = QStringLiteral("  claude-sonnet-4\n");
    EXPECT_EQ(c.morningModel(BriefWriter::claude), "claude-sonnet-4");
    c.morningClaudeModel = QStringLiteral("   ");
    EXPECT_EQ(c.morningModel(BriefWriter::claude), std::nullopt);
    c.morningCodexModel = QStringLiteral("gpt-5.1");
    EXPECT_EQ(c.morningModel(BriefWriter::codex), "gpt-5.1");
    EXPECT_EQ(c.morningModel(BriefWriter::apple), std::nullopt);
    EXPECT_EQ(c.morningModel(BriefWriter::none), std::nullopt);

    // Up to 128 characters are accepted and 129 are not. A hyphen is allowed inside but not at the
    // start. The row with the final newline matters because a pattern ending in a dollar sign also
    // matches just before such a newline.
    struct Case {
        QString text;
        bool valid;
    } models[] = {
        {QStringLiteral("gpt-5.1"), true},          {QStringLiteral("claude-sonnet-4:latest"), true},
        {QStringLiteral("org/model_v2"), true},     {QString(128, QLatin1Char('a')), true},
        {QString(), false},                         {QStringLiteral("-model"), false},
        {QStringLiteral("my model"), false},        {QString(129, QLatin1Char('a')), false},
        {QStringLiteral("model;rm -rf"), false},    {QStringLiteral("model\n"), false},
    };
    for (const auto& m : models)
        EXPECT_EQ(BriefConfiguration::validModelIdentifier(m.text), m.valid) << m.text.toStdString();
}

TEST(BriefConfiguration, ChangeEffects)
{
    struct Case {
        const char* name;
        void (*change)(BriefConfiguration&);
        BriefConfigurationEffects effects;
    } cases[] = {
        {"lead minutes", [](BriefConfiguration& c) { c.notificationLeadMinutes = 5; }, {false, false}},
        {"notifications", [](BriefConfiguration& c) { c.notifications = true; }, {false, false}},
        {"automatic", [](BriefConfiguration& c) { c.automatic = false; }, {false, true}},
        {"root", [](BriefConfiguration& c) { c.root = QStringLiteral("/tmp/x"); }, {true, false}},
        {"preview and order", [](BriefConfiguration& c) {
             c.tomorrowPreview = true;
             c.order = {BriefWriter::apple};
         }, {true, true}},
    };
    // Each change is applied to fresh defaults, so an effect can come only from the fields that
    // row sets. The two flags are independent: root raises the first, automatic the second, the
    // pair of changes in the last row both, and the notification settings neither.
    for (const auto& c : cases) {
        BriefConfiguration to;
        c.change(to);
        EXPECT_EQ(BriefConfigurationEffects::between(BriefConfiguration{}, to), c.effects) << c.name;
    }
}

TEST(BriefConfigurationRestoration, TwoCopies)
{
    BriefConfiguration initialOff;
    initialOff.automatic = false;
    // The text around the filler is 18 characters in front and 2 behind, hence the 20 taken off.
    // The result is valid JSON of 16385 bytes, one more than 16 KiB, so only its length can be the
    // reason for refusing it.
    const auto big = QByteArray("{\"companyDomain\":\"") + QByteArray(16385 - 20, 'a') + QByteArray("\"}");
    ASSERT_EQ(big.size(), 16385);

    struct Case {
        const char* name;
        Record preferences;
        Record file;
        BriefConfiguration initial;
        bool allowCLI;
        bool automatic;
        bool saved;
        bool recovery;
    } cases[] = {
        {"both missing", Record::missing(), Record::missing(), initialOff, true, false, false, false},
        {"explicit false wins", stored(R"({"allowCLI":false})"), stored(R"({"allowCLI":true,"companyDomain":"file.example"})"), {}, false, true, true, false},
        {"missing key keeps the earlier value", Record::missing(), stored(R"({"companyDomain":"x"})"), initialOff, true, false, true, false},
        {"unreadable preference", Record::unreadable(), stored(R"({"companyDomain":"file.example"})"), {}, false, false, true, true},
        {"JSON array", stored("[1]"), Record::missing(), {}, false, false, true, true},
        {"16385 bytes", Record::stored(big), Record::missing(), {}, false, false, true, true},
        {"not JSON", Record::missing(), stored("{"), {}, false, false, true, true},
        {"unknown writer", Record::missing(), stored(R"({"order":["x"]})"), {}, false, false, true, true},
    };
    for (const auto& c : cases) {
        // Missing copies leave the initial settings as they are and ask for nothing. A damaged
        // copy on either side is enough for recovery, even when the other one is good, as the
        // unreadable preference beside a valid file shows.
        const auto r = BriefConfigurationRestoration::resolve(c.preferences, c.file, c.initial);
        EXPECT_EQ(r.configuration.allowCLI, c.allowCLI) << c.name;
        EXPECT_EQ(r.configuration.automatic, c.automatic) << c.name;
        EXPECT_EQ(r.hasSavedConfiguration, c.saved) << c.name;
        EXPECT_EQ(r.requiresRecovery, c.recovery) << c.name;
        // Holds for these rows because none has ignored keys. Those also produce a notice, without
        // a need for recovery.
        EXPECT_EQ(r.notice().has_value(), c.recovery) << c.name;
    }
    // The file wins where both copies have a key, and the preference fills in what the file leaves
    // out. allowCLI is the exception seen in the table above: a false in the preference stands
    // even against a true in the file.
    const auto fileWins = BriefConfigurationRestoration::resolve(stored(R"({"allowCLI":false,"companyDomain":"pref"})"),
                                                                 stored(R"({"companyDomain":"file"})"), {});
    EXPECT_EQ(fileWins.configuration.companyDomain, "file");
    EXPECT_FALSE(fileWins.configuration.allowCLI);
}

TEST(BriefConfigurationRestoration, FolderCopyCannotChooseProgramsOrFolders)
{
    BriefConfiguration withNotes;
    withNotes.notesBookmark = QByteArray("/tmp/shared-notes");
    // Starting from a complete encoded record gives the bookmark its proper stored form and puts
    // the ordinary keys in the file too. Those must not appear among the ignored ones.
    auto fileValue = json::toValue(withNotes);
    fileValue["claudePath"] = "/tmp/evil";
    fileValue["codexPath"] = "/tmp/evil2";
    fileValue["root"] = "/tmp/elsewhere";
    fileValue["companyDomain"] = "ok.example";
    const auto preferences = stored(R"({"claudePath":"/usr/bin/claude","root":"~/MeetingPrep"})");
    const auto file = stored(QByteArray::fromStdString(fileValue.dump()));
    const auto r = BriefConfigurationRestoration::resolve(preferences, file, {});
    EXPECT_EQ(r.configuration.claudePath, "/usr/bin/claude");
    // The preference has no codexPath, and the one in the file is still not used to fill the gap;
    // the default stays.
    EXPECT_EQ(r.configuration.codexPath, "");
    EXPECT_EQ(r.configuration.root, "~/MeetingPrep");
    EXPECT_EQ(r.configuration.notesBookmark, std::nullopt) << "the notes read into prompts stay the preference's";
    EXPECT_EQ(r.configuration.companyDomain, "ok.example");
    EXPECT_EQ(r.ignoredFileKeys, (QStringList{QStringLiteral("claudePath"), QStringLiteral("codexPath"), QStringLiteral("root"),
                                     QStringLiteral("notesBookmark")}));
    ASSERT_TRUE(r.notice());
    EXPECT_TRUE(r.notice()->contains(QStringLiteral("claudePath, codexPath, root, notesBookmark")));

    // A path in the file that equals the one in force changes nothing, so it is neither listed nor
    // mentioned in a notice.
    const auto same = BriefConfigurationRestoration::resolve(preferences, stored(R"({"claudePath":"/usr/bin/claude"})"), {});
    EXPECT_TRUE(same.ignoredFileKeys.isEmpty());
    EXPECT_FALSE(same.notice());
}

TEST(BriefConfigurationRestoration, LoadsThePreferenceThenTheFolderFile)
{
    QTemporaryDir folder;
    InMemoryPreferenceStore preferences;
    BriefConfiguration saved;
    saved.root = folder.path();
    saved.managerEmail = QStringLiteral("pref@example.com");
    // The preference has to be read first, since its root says which folder holds the file. The
    // first load finds no file there and returns the saved settings unchanged.
    preferences.write(BriefConfiguration::preferenceKey, QByteArray::fromStdString(*json::encode(saved)));
    EXPECT_EQ(BriefConfigurationRestoration::load(preferences, {}).configuration, saved);

    QFile file(folder.filePath(BriefConfiguration::fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"managerEmail":"file@example.com","root":"/elsewhere"})");
    file.close();
    const auto loaded = BriefConfigurationRestoration::load(preferences, {});
    // The address comes from the file, but its root does not: a folder can't redirect the settings
    // to another folder, and the attempt is listed.
    EXPECT_EQ(loaded.configuration.managerEmail, "file@example.com");
    EXPECT_EQ(loaded.configuration.root, folder.path());
    EXPECT_EQ(loaded.ignoredFileKeys, QStringList{QStringLiteral("root")});
}

TEST(BriefConfigurationRestoration, OnlyAFileThatIsNotThereIsMissing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // QTemporaryDir creates a folder that only its owner can enter. The reads below run as an
    // ordinary user, who could otherwise not reach any of the files.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    // The mode is set after closing, so it doesn't depend on the umask. A failed assertion in here
    // leaves only the lambda, not the test.
    const auto write = [&](const QString& name, const QByteArray& bytes, mode_t mode) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), mode), 0);
    };
    write(QStringLiteral("readable.json"), R"({"companyDomain":"a.example"})", 0644);
    write(QStringLiteral("locked.json"), "{}", 0);
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sealed")));
    write(QStringLiteral("sealed/config.json"), "{}", 0644);
    // Comes after the file inside has been written, because without the execute bit no name in the
    // folder can be looked up. That is why even sealed/absent.json is unreadable: nobody can tell
    // that it isn't there.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(QStringLiteral("sealed"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("folder.json")));
    // Links count as unreadable whatever they point to. The first leads to a good file and the
    // second to nothing, yet the second is not reported as missing, because the link itself
    // exists.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("readable.json")), folder.filePath(QStringLiteral("link.json"))));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("absent.json")), folder.filePath(QStringLiteral("dangling.json"))));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A reader
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo.json"))).constData(), 0644), 0);

    using State = Record::State;
    // Missing means that the name, or a folder on the way to it, doesn't exist. Where a regular
    // file stands in place of a folder, as in the last row, the path is unreadable instead. The
    // difference matters because a missing file leads to defaults and an unreadable one to
    // recovery.
    struct Case {
        const char* path;
        State state;
    } cases[] = {
        {"absent.json", State::missing},
        {"absent/config.json", State::missing},
        {"readable.json", State::stored},
        {"locked.json", State::unreadable},
        {"sealed/config.json", State::unreadable},
        {"sealed/absent.json", State::unreadable},
        {"folder.json", State::unreadable},
        {"link.json", State::unreadable},
        {"dangling.json", State::unreadable},
        {"fifo.json", State::unreadable},
        {"readable.json/config.json", State::unreadable},
    };
    // Read as an ordinary user: root would pass every permission check.
    const tarnwick::testing::UnprivilegedFileAccess unprivileged;
    for (const auto& c : cases) {
        const auto record = BriefConfigurationRestoration::readFile(folder.filePath(QString::fromLatin1(c.path)));
        EXPECT_EQ(record.state, c.state) << c.path;
    }
    EXPECT_EQ(BriefConfigurationRestoration::readFile(folder.filePath(QStringLiteral("readable.json"))).bytes,
              QByteArray(R"({"companyDomain":"a.example"})"));
}

TEST(BriefConfigurationRestoration, AnOversizedFileIsUnreadableAndAsksForRecovery)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(BriefConfiguration::fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100000, ' '));
    file.close();
    // The size is already judged on reading, before resolve() sees the record. Reporting the file
    // as missing would let the defaults take over without asking for recovery.
    const auto record = BriefConfigurationRestoration::readFile(file.fileName());
    EXPECT_EQ(record.state, Record::State::unreadable);
    EXPECT_TRUE(BriefConfigurationRestoration::resolve(Record::missing(), record, {}).requiresRecovery);
}

TEST(BriefConfiguration, ExecutableMustBeAPrivateRegularFile)
{
    QTemporaryDir folder;
    // Uses EXPECT because the lambda returns a value, and a failing ASSERT can only leave a
    // function that returns nothing.
    const auto make = [&](const QString& name, QFileDevice::Permissions permissions) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return path;
    };
    // Equals mode 0755: despite the name, everyone may read and run the file, but only the owner
    // may write. Adding write access for the group or for others is enough to have it refused.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    struct Case {
        QString path;
        bool runs;
    } cases[] = {
        {make(QStringLiteral("ok"), ownerOnly), true},
        {make(QStringLiteral("group"), ownerOnly | QFileDevice::WriteGroup), false},
        {make(QStringLiteral("other"), ownerOnly | QFileDevice::WriteOther), false},
        {folder.path(), false},
        {folder.filePath(QStringLiteral("missing")), false},
        {QString(), false},
    };
    // The folder has its owner's execute bit set too, so that bit alone can't decide; the path
    // must name a regular file. An empty path is refused like a missing one.
    for (const auto& c : cases)
        EXPECT_EQ(bool(BriefConfiguration::checkExecutable(c.path)), c.runs) << c.path.toStdString();
}
