/*
 * Exercises saving and loading context profiles over three kinds of backing: preferences in
 * memory, none at all, and a real preference file. The central rule is that a stored list which
 * cannot be decoded is copied aside before a save may replace it, and that a failed copy blocks
 * the save. The last two tests cover file bookmarks, which are made for a path and later resolved
 * against the path recorded beside them. They use real files in temporary folders, since the
 * outcome depends on what the file system reports.
 */
#include "AssistantRuntimes/ContextProfileStore.h"

#include "AppModel/DomainProfilePreferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::context_profile_store_tests {

namespace {

// Gives the fields distinct, non-default values, so that one lost or altered in storage breaks the
// equality checks of the round trip.
ContextProfile profileStoreSample(PrepAssistant provider, QString label)
{
    ContextProfile profile;
    profile.provider = provider;
    profile.label = std::move(label);
    profile.executable = "/home/u/.local/bin/claude";
    // The length is given because the first byte is zero and would end a C string: 4 escaped bytes
    // and the 9 characters of " bookmark" make 13. The blank also ends the \xff escape, which
    // would otherwise take in the "b" as a hex digit.
    profile.executableBookmark = QByteArray("\x00\x01\xfe\xff bookmark", 13);
    profile.workDirectory = "/home/u/work";
    profile.runtimeHome = "/home/u/.claude-work";
    profile.nativeProfile = "work";
    profile.accountBinding = "user@example.com";
    profile.authMode = "claude-subscription";
    profile.sources = {SourcePolicy{.sourceID = "notes", .serverID = "notes", .exactTools = {"search"}, .schemaFingerprint = "f",
        .reviewedReadSemantics = true, .upstreamReadOnly = true, .required = true, .approvedHosts = {"notes.example.com"}}};
    profile.localContext = {"/home/u/local"};
    profile.localBookmarks = {QByteArray("local")};
    // A quarter has an exact binary form, so the stored number can be compared with == without
    // rounding.
    profile.trustAcknowledgedAt = Instant{789000000.25};
    profile.checkedAt = Instant{789000100};
    profile.readiness = ContextReadiness::contextReady;
    profile.model = "sonnet";
    profile.reviewInventory = {{"notes", {"search", "edit"}}};
    profile.configurationScopesReviewed = true;
    return profile;
}

// A store over memory preferences, with a view of what they hold.
struct ProfileStoreOverMemory {
    explicit ProfileStoreOverMemory(std::optional<json::Value> stored = std::nullopt)
    {
        auto owned = std::make_unique<MemoryProfilePreferences>();
        owned->stored = std::move(stored);
        // The plain pointer is taken before the move, as the store owns the preferences from then
        // on. It stays usable only as long as the store lives.
        preferences = owned.get();
        store = std::make_unique<ContextProfileStore>(std::move(owned));
    }
    MemoryProfilePreferences* preferences = nullptr;
    std::unique_ptr<ContextProfileStore> store;
};

} // namespace

TEST(ContextProfileStore, ProfilesRoundTripInTheOrderSavedAsOneJsonArray)
{
    ProfileStoreOverMemory memory;
    EXPECT_EQ(memory.store->load(), ContextProfilesLoad{});

    // "B" comes before "A", so a store that sorted by label would fail here.
    const std::vector<ContextProfile> profiles{profileStoreSample(PrepAssistant::codex, "B"), profileStoreSample(PrepAssistant::claude, "A")};
    // Comparing the whole result also checks that no copy was kept aside, as nothing unreadable
    // was replaced.
    EXPECT_EQ(memory.store->save(profiles), (ContextProfilesSave{.written = true}));
    EXPECT_EQ(memory.store->load(), ContextProfilesLoad{.profiles = profiles});

    // Refers into the stored value itself, so it is read only before the next save replaces that
    // value.
    const auto& stored = *memory.preferences->stored;
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 2u);
    // "executableBookmark" sorts before "id", so "id" can come first only if the object keeps the
    // order in which its fields were written.
    EXPECT_EQ(stored[0].begin().key(), "id");
    EXPECT_EQ(stored[0]["label"], "B");
    // Base64 of the 13 sample bytes: 00 01 fe gives "AAH+", and the one byte left over at the end
    // gives "aw==". The "+" and "/" pin the standard alphabet, not the URL-safe one.
    EXPECT_EQ(stored[0]["executableBookmark"], "AAH+/yBib29rbWFyaw==");
    EXPECT_EQ(stored[0]["trustAcknowledgedAt"], 789000000.25);

    // An empty list is stored as an empty array, not removed.
    EXPECT_TRUE(memory.store->save({}).written);
    EXPECT_EQ(*memory.preferences->stored, json::Value::array());
    EXPECT_TRUE(memory.store->load().profiles.empty());
}

TEST(ContextProfileStore, TheDemoStoreReadsAndWritesNothing)
{
    // With null preferences a save must report nothing written and a load must come back empty,
    // without calling the list unreadable.
    ContextProfileStore demo(nullptr);
    EXPECT_EQ(demo.save({profileStoreSample(PrepAssistant::claude, "A")}), ContextProfilesSave{});
    EXPECT_EQ(demo.load(), ContextProfilesLoad{});
}

TEST(ContextProfileStore, AStoredListThatDoesNotDecodeIsKeptAsideOnceBeforeItIsReplaced)
{
    auto valid = json::toValue(std::vector<ContextProfile>{profileStoreSample(PrepAssistant::claude, "A")});
    auto newer = valid;
    // One unknown value in one profile is enough: the whole list then counts as unreadable, and no
    // part of it is loaded.
    newer[0]["readiness"] = "someFutureState";
    struct Case {
        const char* name;
        json::Value stored;
    };
    const std::vector<Case> cases{
        {"a profile from a newer build", newer},
        {"an object", json::Value::parse(R"({"profiles":[]})")},
        {"a text", "not profiles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the store sees the value, so the kept copy is compared with the original
        // list byte for byte.
        const QByteArray bytes = QByteArray::fromStdString(c.stored.dump());
        // Each case gets preferences of its own, which is why the copy is named "memory:kept-1"
        // every time.
        ProfileStoreOverMemory memory(c.stored);

        const auto loaded = memory.store->load();
        EXPECT_TRUE(loaded.profiles.empty());
        ASSERT_TRUE(loaded.unreadable);
        EXPECT_FALSE(loaded.unreadable->detail.isEmpty());
        EXPECT_EQ(loaded.unreadable->keptAside, "memory:kept-1");
        EXPECT_EQ(memory.preferences->keptAside, std::vector<QByteArray>{bytes});
        // Loading makes the copy but must leave the stored list as it was; replacing it is left to
        // the save.
        EXPECT_EQ(*memory.preferences->stored, c.stored);

        // Loading again copies nothing more; the save names the copy and replaces the list.
        EXPECT_EQ(memory.store->load().unreadable->keptAside, "memory:kept-1");
        EXPECT_EQ(memory.store->save({}), (ContextProfilesSave{.written = true, .keptAside = "memory:kept-1"}));
        EXPECT_EQ(memory.preferences->keptAside.size(), 1u);
        EXPECT_EQ(*memory.preferences->stored, json::Value::array());
    }

    // A save with no load before it keeps the list aside too.
    ProfileStoreOverMemory unloaded(newer);
    EXPECT_EQ(unloaded.store->save({}), (ContextProfilesSave{.written = true, .keptAside = "memory:kept-1"}));
    EXPECT_EQ(unloaded.preferences->keptAside, std::vector<QByteArray>{QByteArray::fromStdString(newer.dump())});
}

TEST(ContextProfileStore, AListThatCannotBeKeptAsideIsNeverReplaced)
{
    auto newer = json::toValue(std::vector<ContextProfile>{profileStoreSample(PrepAssistant::claude, "A")});
    newer[0]["readiness"] = "someFutureState";
    ProfileStoreOverMemory memory(newer);
    // Stands for a full disk: the load still reports the list as unreadable, but has no copy to
    // name.
    memory.preferences->failure = PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = "/p", .code = ENOSPC};

    const auto loaded = memory.store->load();
    ASSERT_TRUE(loaded.unreadable);
    EXPECT_EQ(loaded.unreadable->keptAside, std::nullopt);

    memory.preferences->failure.reset();
    // Emptied so that the count of 1 below can come only from the copy the save makes.
    memory.preferences->keptAside.clear();
    // The copy is tried again before the save, and the save goes ahead once it is made.
    EXPECT_EQ(memory.store->save({}), (ContextProfilesSave{.written = true, .keptAside = "memory:kept-1"}));
    EXPECT_EQ(memory.preferences->keptAside.size(), 1u);

    ProfileStoreOverMemory failing(newer);
    // Here the failure stays in place, so the save must report nothing written, leave the list
    // unchanged and make no write at all.
    failing.preferences->failure = PrivateFiles::FileError{};
    EXPECT_EQ(failing.store->save({profileStoreSample(PrepAssistant::codex, "B")}), ContextProfilesSave{});
    EXPECT_EQ(*failing.preferences->stored, newer);
    EXPECT_EQ(failing.preferences->writes, 0);
}

TEST(ContextProfileStore, OverThePreferenceDomainTheUnreadableListSurvivesAsAFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath("config/prefs.json");
    // The profile has nothing but an id, so it does not decode. The "settings" entry beside it is
    // there to show that saving profiles leaves other preferences in place.
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, R"({"settings":{},"agentContextProfiles":[{"id":"broken"}]})"));

    ContextProfileStore store(std::make_unique<DomainProfilePreferences>(PreferenceDomain(path)));
    const auto loaded = store.load();
    ASSERT_TRUE(loaded.unreadable && loaded.unreadable->keptAside);
    QFile kept(*loaded.unreadable->keptAside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The kept file holds the profile list alone, not the whole preference file.
    EXPECT_EQ(kept.readAll(), R"([{"id":"broken"}])");

    const std::vector<ContextProfile> profiles{profileStoreSample(PrepAssistant::codex, "B")};
    EXPECT_TRUE(store.save(profiles).written);
    EXPECT_EQ(store.load(), ContextProfilesLoad{.profiles = profiles});
    // A second domain object on the same path checks what reached the file, not what the store
    // remembers. One kept path means the save reused the copy made by the load.
    const PreferenceDomain domain(path);
    EXPECT_TRUE(domain.value("settings"));
    EXPECT_EQ(domain.keptAsidePaths().size(), 1);
}

TEST(ContextProfileStore, ABookmarkResolvesOnlyToTheSameFileAtTheRecordedPath)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.filePath("bin/claude");
    const QString folder = root.filePath("work");
    const QString link = root.filePath("claude-link");
    // ASSERT_TRUE returns from the function it stands in, so it needs a lambda without a result,
    // and a failure leaves the lambda but not the test.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // A new file renamed over the old one, as an installer replaces a program.
    const auto replace = [&](const QString& path, const QByteArray& bytes) {
        write(path + ".new", bytes);
        // The rename puts a different file under the old name, so the path stays the same while
        // the inode changes.
        ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    };

    using Change = std::function<void()>;
    struct Case {
        const char* name;
        QString bookmarked;
        // Runs between making the bookmark and resolving it.
        Change change;
        // Compared as written: a trailing slash or a "bin/.." detour leads to the same place and
        // must still fail.
        QString recorded;
        std::optional<AgentPrepFailure> failure; // none: resolves to the recorded path
    };
    // The copy has the same 17 bytes as the original, so equal content is not enough to resolve.
    // The rewrite in place is 18 bytes long, so it differs in size even if the clock has not
    // visibly moved on. A folder is treated more loosely: a new entry changes its modification
    // time, yet it must still resolve.
    const std::vector<Case> cases{
        {"the program unchanged", program, [] {}, program, std::nullopt},
        {"the program replaced by a copy", program, [&] { replace(program, "#!/bin/sh\necho 1\n"); }, program, AgentPrepFailure::bindingChanged},
        {"the program rewritten in place", program, [&] { write(program, "#!/bin/sh\necho 22\n"); }, program, AgentPrepFailure::bindingChanged},
        {"the program touched",
            program,
            [&] {
                // Leaves the access time alone and sets the modification time, so path, inode and
                // size stay equal and the time has to give the change away.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(program).constData(), times, 0), 0);
            },
            program, AgentPrepFailure::bindingChanged},
        {"a link pointed at another program",
            link,
            [&] {
                // The other program has the same bytes as the first, so only the link's target
                // differs. The old link is removed first because QFile::link does not overwrite an
                // existing name.
                write(root.filePath("bin/other"), "#!/bin/sh\necho 1\n");
                QFile::remove(link);
                ASSERT_TRUE(QFile::link(root.filePath("bin/other"), link));
            },
            link, AgentPrepFailure::bindingChanged},
        {"a recorded path with a trailing slash", folder, [] {}, folder + "/", AgentPrepFailure::bindingChanged},
        {"another recorded path", program, [] {}, root.filePath("bin/../bin/claude"), AgentPrepFailure::bindingChanged},
        {"a folder gaining an entry", folder, [&] { write(folder + "/notes.md", "x"); }, folder, std::nullopt},
        {"a folder replaced",
            folder,
            [&] {
                // Renamed, not removed: the old folder keeps its inode in use, so the new one
                // cannot be given the same number and pass for it.
                ASSERT_TRUE(QDir().rename(folder, folder + ".old"));
                ASSERT_TRUE(QDir().mkpath(folder));
            },
            folder, AgentPrepFailure::bindingChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the root folder too; the mkpath calls that follow create it again. Each case so
        // starts from an unchanged program, folder and link.
        ASSERT_TRUE(QDir(root.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root.filePath("bin")) && QDir().mkpath(folder));
        write(program, "#!/bin/sh\necho 1\n");
        ASSERT_TRUE(QFile::link(program, link));

        const auto bookmark = ContextProfileStore::bookmark(c.bookmarked);
        ASSERT_TRUE(bookmark);
        c.change();
        const auto resolved = ContextProfileStore::resolve(*bookmark, c.recorded);
        if (!c.failure) {
            ASSERT_TRUE(resolved);
            EXPECT_EQ(*resolved, c.recorded);
        } else {
            ASSERT_FALSE(resolved);
            // The error holds one of two types, and the comparison requires the AgentPrepFailure
            // one, not a FileBookmarkError.
            EXPECT_EQ(resolved.error(), BookmarkResolveError(*c.failure));
        }
    }
}

TEST(ContextProfileStore, BookmarkFailuresAreTyped)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.filePath("claude");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Having no bookmark at all is a failure of its own, separate from one that no longer matches.
    EXPECT_EQ(ContextProfileStore::resolve(std::nullopt, program).error(), BookmarkResolveError(AgentPrepFailure::noContext));
    EXPECT_EQ(ContextProfileStore::bookmark("bin/claude").error().kind, FileBookmarkError::Kind::relativePath);
    // A character device exists and has an absolute path, but is neither a file nor a folder.
    EXPECT_EQ(ContextProfileStore::bookmark("/dev/null").error().kind, FileBookmarkError::Kind::notFileOrFolder);
    EXPECT_EQ(ContextProfileStore::bookmark(root.filePath("missing")).error(),
        (FileBookmarkError{.kind = FileBookmarkError::Kind::unreachable, .path = root.filePath("missing"), .code = ENOENT}));

    const auto bookmark = ContextProfileStore::bookmark(program);
    ASSERT_TRUE(bookmark);
    // The bookmark bytes are JSON text, so its fields can be read back; the size is 0 because the
    // file was closed without a write.
    const auto saved = json::decode<FileBookmark>(bookmark->toStdString());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, program);
    EXPECT_EQ(saved->size, 0);
    // A file that is gone must be reported as unreachable with its system error, not as a changed
    // binding.
    ASSERT_TRUE(QFile::remove(program));
    EXPECT_EQ(ContextProfileStore::resolve(*bookmark, program).error(),
        BookmarkResolveError(FileBookmarkError{.kind = FileBookmarkError::Kind::unreachable, .path = program, .code = ENOENT}));

    // Bytes that are not a usable bookmark must give the malformed kind, whether they are no JSON,
    // carry version 2 or hold a relative path.
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray(R"({"version":2,"path":"/","device":1,"inode":2})"),
             QByteArray(R"({"version":1,"path":"relative","device":1,"inode":2})")}) {
        SCOPED_TRACE(bytes.toStdString());
        const auto resolved = ContextProfileStore::resolve(bytes, "/");
        ASSERT_FALSE(resolved);
        ASSERT_TRUE(std::holds_alternative<FileBookmarkError>(resolved.error()));
        EXPECT_EQ(std::get<FileBookmarkError>(resolved.error()).kind, FileBookmarkError::Kind::malformed);
    }
}

} // namespace tarnwick::context_profile_store_tests
