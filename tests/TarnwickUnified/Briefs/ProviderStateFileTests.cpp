/*
 * Checks how a table of writers and their readiness is encoded as JSON, decoded again and kept in
 * a file below a root folder. Encoding, decoding and writing report their failures, while reading
 * answers a missing, oversized, linked or malformed file with an empty table. A write leaves the
 * file alone when its bytes and mode already match, and otherwise puts a new file in its place,
 * which the tests see from the inode.
 */
#include "Briefs/ProviderStateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::provider_state_tests {

using Status = AssistantReadinessDetails::Status;

namespace {

// The two rows complement each other: the first has an executable, version and details but no
// degradedUntil, the second the reverse. One checked time is whole and the other ends in half a
// second, so the round trip covers both forms.
const ProviderStateFile::Table claudeReadyCodexFailed{
    {BriefWriter::claude,
        BriefReadiness{
            .ready = true,
            .reason = "Ready for preparation",
            .checked = Instant{789012345},
            .executable = "/usr/local/bin/claude",
            .version = "2.1.3",
            .details = AssistantReadinessDetails{.installation = Status::verified, .signIn = Status::verified,
                .preparation = Status::verified, .sources = Status::available},
        }},
    {BriefWriter::codex,
        BriefReadiness{
            .ready = false,
            .reason = "Sign in through the official assistant, then check again.",
            .checked = Instant{789012400.5},
            .failures = 3,
            .degradedUntil = Instant{789014200},
            .transientFailure = false,
        }},
};

// Makes the parent folder first and then writes in place, so an existing file keeps its mode. A
// failed assertion leaves only this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST(ProviderStateFile, TheTableIsOneArrayOfWritersEachFollowedByItsReadiness)
{
    const QByteArray data = ProviderStateFile::encode(claudeReadyCodexFailed).value();
    const auto json = nlohmann::json::parse(data.toStdString());
    ASSERT_TRUE(json.is_array());
    // Two writers with a readiness each give four elements, with names at 0 and 2 and readiness at
    // 1 and 3.
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0], "claude");
    EXPECT_EQ(json[2], "codex");
    EXPECT_EQ(json[1]["executable"], "/usr/local/bin/claude");
    EXPECT_EQ(json[1]["checked"], 789012345);
    // An unset optional field is left out altogether, not written as null.
    EXPECT_FALSE(json[1].contains("degradedUntil"));
    EXPECT_FALSE(json[3].contains("details"));
    EXPECT_FALSE(json[3].contains("executable"));
    // A false that was set is still written, unlike a field without a value.
    EXPECT_EQ(json[3]["transientFailure"], false);
    // The parsed object no longer shows the order of its fields, so the raw text is compared to
    // pin that order and the whole number without a fraction.
    EXPECT_TRUE(data.startsWith(R"(["claude",{"ready":true,"reason":"Ready for preparation","checked":789012345,)")) << data.toStdString();

    const auto back = ProviderStateFile::decode(data);
    ASSERT_TRUE(back) << back.error().description().toStdString();
    EXPECT_EQ(*back, claudeReadyCodexFailed);
    EXPECT_FALSE(back->at(BriefWriter::codex).details);
}

TEST(ProviderStateFile, DecodingNeedsWholePairsOfKnownWriters)
{
    const char* readiness = R"({"ready":false,"reason":"Disabled","checked":0,"failures":0})";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> writers; // none: the table does not decode
    };
    // A repeated writer collapses into one entry instead of failing, whereas an odd count, an
    // unknown name or a missing reason refuses the whole table.
    const std::vector<Case> cases{
        {"empty", "[]", 0},
        {"one pair", std::string(R"(["apple",)") + readiness + "]", 1},
        {"a writer named twice", std::string(R"(["none",)") + readiness + R"(,"none",)" + readiness + "]", 1},
        {"a writer alone", R"(["claude"])", std::nullopt},
        {"an unknown writer", std::string(R"(["gemini",)") + readiness + "]", std::nullopt},
        {"a readiness without its reason", R"(["claude",{"ready":true,"checked":0,"failures":0}])", std::nullopt},
        {"an object", std::string(R"({"claude":)") + readiness + "}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto table = ProviderStateFile::decode(QByteArray::fromStdString(c.text));
        // A failed decode becomes nullopt, which keeps it apart from the empty array that decodes
        // to a table of size 0.
        EXPECT_EQ(table ? std::optional(table->size()) : std::nullopt, c.writers) << c.name;
    }
}

TEST(ProviderStateFile, AFileThatIsTooLargeLinkedOrUnreadableGivesAnEmptyTable)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Briefs");
    EXPECT_TRUE(ProviderStateFile::read(root).empty()) << "no file";

    ASSERT_TRUE(ProviderStateFile::write(root, claudeReadyCodexFailed));
    EXPECT_EQ(ProviderStateFile::read(root), claudeReadyCodexFailed);
    const QString path = ProviderStateFile::path(root);
    EXPECT_EQ(path, root + "/state/providers.json");
    // Qt reports the current user's rights beside the owner's, so mode 0600 shows up as four
    // flags.
    EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Padding after the array keeps it valid JSON, and 16383 bytes are read.
    const QByteArray data = ProviderStateFile::encode(claudeReadyCodexFailed).value();
    writeFile(path, data + QByteArray(16383 - data.size(), ' '));
    EXPECT_EQ(ProviderStateFile::read(root), claudeReadyCodexFailed);
    // The same JSON with one more space is refused, so the size alone decides.
    writeFile(path, data + QByteArray(16384 - data.size(), ' '));
    EXPECT_TRUE(ProviderStateFile::read(root).empty());

    // Dropping the closing bracket leaves text that doesn't parse.
    writeFile(path, data.chopped(1));
    EXPECT_TRUE(ProviderStateFile::read(root).empty());

    writeFile(dir.filePath("elsewhere.json"), data);
    ASSERT_TRUE(QFile::remove(path));
    // The target holds a table that would decode, so an empty result shows that the link was
    // refused and not its contents.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("elsewhere.json")).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(ProviderStateFile::read(root).empty());
    EXPECT_EQ(ProviderStateFile::write(root, {}).error(), BriefStorageError{BriefError::storage});
    QFile elsewhere(dir.filePath("elsewhere.json"));
    ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
    EXPECT_EQ(elsewhere.readAll(), data);
}

TEST(ProviderStateFile, TheSameTableSavedAgainKeepsTheFileAndAChangedOneReplacesIt)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Briefs");
    const QString path = ProviderStateFile::path(root);
    // Uses lstat to look at the path itself and not at a link's target. An unchanged inode means
    // the file was kept, a different one that another file took its name.
    const auto inode = [&path] {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_ino;
    };
    ASSERT_TRUE(ProviderStateFile::write(root, claudeReadyCodexFailed));
    const auto first = inode();

    ASSERT_TRUE(ProviderStateFile::write(root, claudeReadyCodexFailed));
    EXPECT_EQ(inode(), first);

    ProviderStateFile::Table changed = claudeReadyCodexFailed;
    // One count going from 3 to 4 is enough to replace the file.
    changed.at(BriefWriter::codex).failures = 4;
    ASSERT_TRUE(ProviderStateFile::write(root, changed));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(ProviderStateFile::read(root), changed);

    // Bytes that match under a mode the write would narrow are written anew.
    const auto wide = inode();
    // The contents already equal the table, so the mode is the only thing that can cause the
    // replacement.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(ProviderStateFile::write(root, changed));
    EXPECT_NE(inode(), wide);
    EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

} // namespace tarnwick::provider_state_tests
