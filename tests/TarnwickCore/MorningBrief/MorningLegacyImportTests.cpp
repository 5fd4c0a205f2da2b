/*
 * Tests the import of a chosen folder of extracted runs, on real files in temporary directories.
 * Each test lays out a standard run, overrides or removes some of its files, reads the folder for
 * one profile and account, and compares either the records or the one sentence the import failed
 * with. The cases cover which folders and files are picked up and in what order, the limits on
 * size and number, the account match, and the refusal of anything that is not a regular file or
 * folder. A callback between listing and reading lets a test change the folder under the import.
 */
#include "MorningBrief/MorningLegacyImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

const QString importProfile = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// Lower case here and mixed case in the standard context.json, so each successful standard import
// also depends on the account comparison ignoring case.
const QString importAccount = QStringLiteral("ana.ruiz@example.com");

// These are written out here rather than taken from the import, so a changed wording fails the
// tests.
const char* const notRegularEntry = "Choose a regular extracted POC folder without symbolic links.";
const char* const noRunFolders = "No recognized extracted POC runs found.";
const char* const fileTooLarge = "Historical file is too large.";
const char* const notUtf8Text = "Historical files must be UTF-8.";
const char* const wrongAccountRun = "POC identity or required provenance does not match the selected work account.";
const char* const noHistoricalBrief = "POC run has no historical brief.";
const char* const badBriefStructure = "Unrecognized historical brief structure.";
const char* const tooManyFiles = "Too many historical files.";

// A run folder's files by relative path; an absent value leaves a file out.
using RunFiles = std::map<QString, std::optional<QByteArray>>;

// The smallest set is not the aim: refreshed/brief.md gives each run a subfolder, and the dash in
// brief.md is a three-byte character that shows the text is read as UTF-8.
RunFiles standardRunFiles(const QByteArray& runID)
{
    return {
        {"run.json", R"({"run_id":")" + runID + R"(","started":"2025-11-03T06:00:00Z"})"},
        {"context.json", R"({"identity":{"work_email":"Ana.Ruiz@Example.com"},"calendar":[]})"},
        {"evidence.json", R"({"records":[]})"},
        {"brief.json", R"({"sections":[{"title":"Priorities","items":[]}]})"},
        {"brief.md", "# Morning brief\n\nShip the pilot \xE2\x80\x93 today.\n"},
        {"refreshed/brief.md", "# Refreshed\n"},
    };
}

// A chosen folder the test builds file by file.
class ImportFolder {
public:
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString full = path(relative);
        // Creates the parent folders first, since opening a file for writing does not. A failed
        // assertion below leaves this helper but does not stop the test that called it.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A run folder under `name` ("." for the chosen folder itself), with
    // `changes` over the standard files.
    void run(const QString& name, const RunFiles& changes = {}) const
    {
        // The run id differs from the folder name ("run-a" holds "run-a-id"), so the tests can
        // tell which of the two a record carries.
        RunFiles files = standardRunFiles(name.toUtf8() + "-id");
        // An absent value replaces the standard bytes and the loop below then skips that path.
        // This is how a case removes a file, or frees its name for a folder, link or FIFO.
        for (const auto& [relative, bytes] : changes)
            files[relative] = bytes;
        for (const auto& [relative, bytes] : files) {
            if (bytes)
                write(name + u'/' + relative, *bytes);
        }
    }

    // The target need not exist, which the dangling link case uses.
    void link(const QString& target, const QString& relative) const { ASSERT_TRUE(QFile::link(target, path(relative))); }

    // Swaps an entry for a symbolic link to a copy of what it was.
    void swapForLink(const QString& relative) const
    {
        // The entry moves out of the chosen folder under its own file name, and the link then
        // leads to the same content. A reader that followed the link would succeed, so a refusal
        // shows that it was not followed.
        const QString moved = m_elsewhere.filePath(QFileInfo(relative).fileName());
        ASSERT_TRUE(QDir().rename(path(relative), moved));
        link(moved, relative);
    }

private:
    QTemporaryDir m_dir;
    // A second directory, so that what swapForLink moves away cannot be listed as part of the
    // chosen folder.
    QTemporaryDir m_elsewhere;
};

using ImportResult = Result<std::vector<MorningLegacyFile>, MorningLegacyImport::Error>;

// The callback gets the names of the listed runs before their files are read; left empty, nothing
// happens in between.
ImportResult readImportFolder(const ImportFolder& folder, const MorningLegacyImport::AfterListing& afterListing = {})
{
    return MorningLegacyImport::read(folder.root(), importProfile, importAccount, afterListing);
}

// The import's sentence, or what else it failed with.
QString importFailureOf(const ImportResult& result)
{
    // A success and an untyped failure give bracketed text that equals none of the expected
    // sentences, so a wrong outcome shows up in the comparison's message.
    if (result)
        return QStringLiteral("(imported %1 files)").arg(result->size());
    if (const auto* failure = std::get_if<MorningFailure>(&result.error().error))
        return failure->sentence;
    return QStringLiteral("(other error) ") + result.error().description();
}

// Padded to two digits, so 3 gives "run-03" and the order by name is the order by number.
QString numberedRun(int number) { return QStringLiteral("run-%1").arg(number, 2, 10, QLatin1Char('0')); }

QStringList importedPaths(const std::vector<MorningLegacyFile>& records)
{
    QStringList paths;
    for (const auto& record : records)
        paths.append(record.run + u':' + record.path);
    return paths;
}

} // namespace

TEST(MorningLegacyImport, RunFoldersAreReadByNameAndTheirAcceptedFilesByPath)
{
    // run-b is written before run-a, so the expected order has to come from the import's sorting
    // and not from creation.
    ImportFolder folder;
    folder.run("run-b");
    folder.run("run-a", {{"archival/items.json", R"([{"text":"x"}])"}, {"notes.md", "never read"}, {"refreshed/other.md", "no"}});
    // Makes a folder named run-c.zip with a full run inside. The name starts like a run's, yet
    // nothing from it may appear in the records.
    folder.run("run-c.zip/inner");
    // Read, a link would be refused: other names are never opened.
    folder.link(folder.path("README.md"), "run-b/notes.md");
    folder.write("README.md", "not a run");
    // Holding a run.json does not make a subfolder a run; its name has to fit as well.
    folder.write("other/run.json", "{}");

    const auto records = readImportFolder(folder);
    ASSERT_TRUE(records) << importFailureOf(records).toStdString();
    const QStringList expected{
        "run-a-id:archival/items.json", "run-a-id:brief.json", "run-a-id:brief.md", "run-a-id:context.json",
        "run-a-id:evidence.json", "run-a-id:refreshed/brief.md", "run-a-id:run.json",
        "run-b-id:brief.json", "run-b-id:brief.md", "run-b-id:context.json", "run-b-id:evidence.json",
        "run-b-id:refreshed/brief.md", "run-b-id:run.json",
    };
    EXPECT_EQ(importedPaths(*records), expected);
    for (const auto& record : *records) {
        EXPECT_EQ(record.profile, importProfile);
        EXPECT_EQ(record.validate(importProfile), std::nullopt) << record.path.toStdString();
    }
    // Index 2 is brief.md of run-a, after archival/items.json and brief.json.
    EXPECT_EQ((*records)[2].text, QString::fromUtf8("# Morning brief\n\nShip the pilot \xE2\x80\x93 today.\n"));
}

TEST(MorningLegacyImport, AChosenFolderHoldingRunJsonIsTheOnlyRun)
{
    ImportFolder folder;
    // The files land in the chosen folder itself. The run id is given because the default would be
    // built from the name ".".
    folder.run(".", {{"run.json", R"({"run_id":"top-level"})"}});
    folder.run("run-nested");
    const auto records = readImportFolder(folder);
    ASSERT_TRUE(records) << importFailureOf(records).toStdString();
    // Six files of the top-level run; reading run-nested too would give twelve.
    EXPECT_EQ(records->size(), 6u);
    for (const auto& record : *records)
        EXPECT_EQ(record.run, "top-level");
}

TEST(MorningLegacyImport, ImportingTheSameFolderAgainGivesTheSameIdsAndAChangedFileANewOne)
{
    ImportFolder folder;
    folder.run("run-a");
    const auto first = readImportFolder(folder);
    const auto second = readImportFolder(folder);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);

    folder.write("run-a/brief.md", "# Edited\n");
    const auto edited = readImportFolder(folder);
    ASSERT_TRUE(edited);
    // The edit keeps the number and order of the files, so both lists can be compared by index.
    // The ids must be equal exactly where the path is not brief.md; refreshed/brief.md keeps its
    // id.
    for (std::size_t i = 0; i < edited->size(); ++i)
        EXPECT_EQ((*edited)[i].id == (*first)[i].id, (*edited)[i].path != "brief.md") << (*edited)[i].path.toStdString();
}

TEST(MorningLegacyImport, AnEmptyRunIDImportsButDoesNotValidate)
{
    ImportFolder folder;
    // The import asks only that the run id is a string, so an empty one passes here and is left
    // for validate to refuse.
    folder.run("run-a", {{"run.json", R"({"run_id":""})"}});
    const auto records = readImportFolder(folder);
    ASSERT_TRUE(records) << importFailureOf(records).toStdString();
    EXPECT_EQ(records->front().validate(importProfile), MorningFailure{"Invalid historical file or account."});
}

TEST(MorningLegacyImport, EachRefusedFileGivesItsSentence)
{
    struct Case {
        const char* name;
        RunFiles changes; // over one standard run folder "run-a"
        const char* sentence;
    };
    // Each case departs from a run that would import. The first drops brief.md so that a folder
    // can take its name. The limit is 98,304 bytes: 98,303 spaces and two brackets are one byte
    // over. The escape case stays under that limit as a file but not as a record. Markdown alone
    // does not count as a brief, and one bad brief refuses the import even beside a good one.
    const Case cases[] = {
        {"a folder where a file is expected", {{"brief.md", {}}, {"brief.md/inside", "x"}}, notRegularEntry},
        {"98,305 bytes", {{"brief.md", QByteArray(98305, 'a')}}, fileTooLarge},
        {"98,305 bytes of JSON", {{"evidence.json", "[" + QByteArray(98303, ' ') + "]"}}, fileTooLarge},
        {"Latin-1 text", {{"brief.md", "Caf\xE9 cr\xE8me"}}, notUtf8Text},
        // 98,302 quotes are written escaped, 196,604 bytes.
        {"escapes over the record limit", {{"brief-compact.md", QByteArray(98302, '"')}},
         "Historical file exceeds the encrypted record limit."},
        {"another account", {{"context.json", R"({"identity":{"work_email":"ana@example.org"}})"}}, wrongAccountRun},
        {"no identity", {{"context.json", R"({"work_email":"ana.ruiz@example.com"})"}}, wrongAccountRun},
        {"an identity that is a list", {{"context.json", R"({"identity":[{"work_email":"ana.ruiz@example.com"}]})"}}, wrongAccountRun},
        {"a numeric run id", {{"run.json", R"({"run_id":7})"}}, wrongAccountRun},
        {"no evidence", {{"evidence.json", {}}}, wrongAccountRun},
        {"no run.json", {{"run.json", {}}}, wrongAccountRun},
        {"only brief.md", {{"brief.json", {}}}, noHistoricalBrief},
        {"a brief that is a list", {{"brief.json", R"([{"sections":[]}])"}}, badBriefStructure},
        {"sections that are not objects", {{"brief.json", R"({"sections":["a"]})"}}, badBriefStructure},
        {"a valid brief beside a bad one", {{"archival/brief.json", R"({"items":"x"})"}}, badBriefStructure},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so nothing left by the last one is listed.
        ImportFolder folder;
        folder.run("run-a", c.changes);
        EXPECT_EQ(importFailureOf(readImportFolder(folder)), QString::fromUtf8(c.sentence)) << c.name;
    }
}

TEST(MorningLegacyImport, EachRefusedFolderShapeGivesItsSentence)
{
    struct Case {
        const char* name;
        std::function<void(ImportFolder&)> build;
        const char* sentence;
    };
    const Case cases[] = {
        {"no run folder", [](ImportFolder& f) { f.write("notes.md", "x"); }, noRunFolders},
        {"only a zip", [](ImportFolder& f) { f.run("run-a.zip"); }, noRunFolders},
        {"21 runs",
         [](ImportFolder& f) {
             // One more than the 20 runs allowed. The sentence is the same as for no runs at all.
             for (int i = 0; i < 21; ++i)
                 f.run(numberedRun(i));
         },
         noRunFolders},
        {"a plain file named run-x",
         [](ImportFolder& f) {
             // A valid run stands beside the odd entry, so the refusal must come from run-x and
             // not from a lack of runs.
             f.run("run-a");
             f.write("run-x", "{}");
         },
         notRegularEntry},
        {"a run folder that is a link",
         [](ImportFolder& f) {
             // The target is a complete run under a name that is not listed, so only the link
             // itself can be the reason for the refusal.
             f.run("elsewhere");
             f.link(f.path("elsewhere"), "run-a");
         },
         notRegularEntry},
        {"a refreshed folder that is a link",
         [](ImportFolder& f) {
             // Without its one file the refreshed folder is not created, which leaves the name
             // free for the link.
             f.run("run-a", {{"refreshed/brief.md", {}}});
             f.run("kept");
             f.link(f.path("kept/refreshed"), "run-a/refreshed");
         },
         notRegularEntry},
        {"a file that is a link",
         [](ImportFolder& f) {
             // The standard brief.md has to be absent, as a link cannot be made over an existing
             // file.
             f.run("run-a", {{"brief.md", {}}});
             f.write("outside.md", "x");
             f.link(f.path("outside.md"), "run-a/brief.md");
         },
         notRegularEntry},
        {"a dangling link",
         [](ImportFolder& f) {
             // A link to nothing must be reported as a link, not treated like a file that is
             // absent.
             f.run("run-a", {{"brief.md", {}}});
             f.link(f.path("missing.md"), "run-a/brief.md");
         },
         notRegularEntry},
        // Opened without O_NONBLOCK, a FIFO would hang the import.
        {"a FIFO where a file is expected",
         [](ImportFolder& f) {
             f.run("run-a", {{"brief.md", {}}});
             ASSERT_EQ(::mkfifo(QFile::encodeName(f.path("run-a/brief.md")).constData(), 0600), 0);
         },
         notRegularEntry},
        {"20 runs of 14 files",
         [](ImportFolder& f) {
             // 20 × 14 is 280 files of a few bytes each, so the refusal comes from their number
             // and not from their size. The number of runs is still within its own limit.
             RunFiles all;
             for (const QString& path : MorningLegacyFile::paths())
                 all[path] = path.endsWith(".json") ? QByteArray(R"({"items":[]})") : QByteArray("x");
             // These two need their own content, as the filler JSON has neither a run id nor an
             // identity and would fail the account check first.
             all["run.json"] = R"({"run_id":"r"})";
             all["context.json"] = R"({"identity":{"work_email":"ana.ruiz@example.com"}})";
             for (int i = 0; i < 20; ++i)
                 f.run(numberedRun(i), all);
         },
         tooManyFiles},
    };
    for (const Case& c : cases) {
        ImportFolder folder;
        c.build(folder);
        EXPECT_EQ(importFailureOf(readImportFolder(folder)), QString::fromUtf8(c.sentence)) << c.name;
    }
}

TEST(MorningLegacyImport, FilesOfExactlyTheLimitAndCaseVariantsOfTheAccountAreAccepted)
{
    struct Case {
        const char* name;
        RunFiles changes;
    };
    // The accepted side of the refused cases: 98,302 spaces and two brackets are exactly 98,304
    // bytes. An items list is enough even when sections is not a list. In the case of the plain
    // file named refreshed, its usual content is dropped first so the name is free.
    const Case cases[] = {
        {"98,304 bytes", {{"brief.md", QByteArray(98304, 'a')}}},
        {"98,304 bytes of JSON", {{"evidence.json", "[" + QByteArray(98302, ' ') + "]"}}},
        {"the account in upper case", {{"context.json", R"({"identity":{"work_email":"ANA.RUIZ@EXAMPLE.COM"}})"}}},
        {"items in place of sections", {{"brief.json", R"({"sections":"old","items":[{"text":"a"}]})"}}},
        {"only an archival brief", {{"brief.json", {}}, {"archival/brief.json", R"({"sections":[]})"}}},
        {"a plain file named refreshed", {{"refreshed/brief.md", {}}, {"refreshed", "x"}}},
        {"a byte-order mark in Markdown", {{"brief.md", "\xEF\xBB\xBF# Brief\n"}}},
    };
    for (const Case& c : cases) {
        ImportFolder folder;
        folder.run("run-a", c.changes);
        const auto records = readImportFolder(folder);
        EXPECT_TRUE(records) << c.name << ": " << importFailureOf(records).toStdString();
    }

    ImportFolder marked;
    marked.run("run-a", {{"brief.md", "\xEF\xBB\xBF# Brief\n"}});
    const auto records = readImportFolder(marked);
    ASSERT_TRUE(records);
    // Index 1, since brief.json sorts before brief.md.
    EXPECT_EQ((*records)[1].path, "brief.md");
    // The mark stays in the text, so the record keeps the file's exact bytes.
    EXPECT_EQ((*records)[1].text.toUtf8(), "\xEF\xBB\xBF# Brief\n");
}

TEST(MorningLegacyImport, AnImportOverSixteenMebibytesIsRefused)
{
    // 13 runs of 14 files of 98,304 bytes: 182 records, some 17.9 MB.
    const auto padded = [](const QByteArray& start) { return start + R"(,"pad":")" + QByteArray(98304 - start.size() - 10, 'a') + R"("})"; };
    RunFiles big;
    for (const QString& path : MorningLegacyFile::paths())
        big[path] = path.endsWith(".md") ? QByteArray(98304, 'a') : padded(R"({"items":[])");
    big["run.json"] = padded(R"({"run_id":"r")");
    big["context.json"] = padded(R"({"identity":{"work_email":"ana.ruiz@example.com"})");
    // Checks the arithmetic of padded: it adds 8 bytes before the filler and 2 after, the 10 it
    // subtracts. Each start therefore leaves its object open. A byte too many would fail the limit
    // for a single file instead.
    ASSERT_EQ(big["run.json"]->size(), 98304);

    ImportFolder folder;
    // 12 such runs hold 16,515,072 bytes of text, under 16 MiB, and the 13th brings it to
    // 17,891,328. 182 files are fewer than the 280 refused for their number.
    for (int i = 0; i < 13; ++i)
        folder.run(numberedRun(i), big);
    EXPECT_EQ(importFailureOf(readImportFolder(folder)), QString::fromUtf8(tooManyFiles));
}

TEST(MorningLegacyImport, PlatformFailuresPassThroughTyped)
{
    // The parent exists and "absent" does not, so opening the chosen folder is the step that
    // fails.
    ImportFolder missing;
    const auto gone = MorningLegacyImport::read(missing.path("absent"), importProfile, importAccount);
    ASSERT_FALSE(gone);
    const auto* fileError = std::get_if<MorningLegacyImport::FileError>(&gone.error().error);
    ASSERT_NE(fileError, nullptr);
    EXPECT_EQ(fileError->operation, MorningLegacyImport::FileOperation::open);
    EXPECT_EQ(fileError->code, ENOENT);
    EXPECT_TRUE(gone.error().description().startsWith(QString::fromUtf8("Could not open \u201C%1\u201D: No such file").arg(missing.path("absent"))))
        << gone.error().description().toStdString();

    ImportFolder notJson;
    // Bytes that are not JSON keep the decoder's own error, unlike JSON of the wrong shape, which
    // gets a sentence.
    notJson.run("run-a", {{"evidence.json", "{records: oops"}});
    const auto parse = readImportFolder(notJson);
    ASSERT_FALSE(parse);
    EXPECT_TRUE(std::holds_alternative<json::DecodeError>(parse.error().error));

    ImportFolder chosenLink;
    chosenLink.run("run-a");
    // The link leads back to a folder that would import, so only its being a link can refuse it.
    chosenLink.link(chosenLink.root(), "link");
    EXPECT_EQ(importFailureOf(MorningLegacyImport::read(chosenLink.path("link"), importProfile, importAccount)), notRegularEntry);
    // With a trailing slash the system resolves the link before looking at it, so this form needs
    // handling of its own.
    EXPECT_EQ(importFailureOf(MorningLegacyImport::read(chosenLink.path("link") + "/", importProfile, importAccount)), notRegularEntry);
    // A regular file chosen in place of a folder gets the same sentence.
    EXPECT_EQ(importFailureOf(MorningLegacyImport::read(chosenLink.path("run-a/brief.md"), importProfile, importAccount)), notRegularEntry);
}

TEST(MorningLegacyImport, AnEntrySwappedForASymbolicLinkAfterListingIsNotFollowed)
{
    struct Case {
        const char* name;
        QString swapped;
    };
    const Case cases[] = {
        {"a run folder", QStringLiteral("run-b")},
        {"a subfolder", QStringLiteral("run-b/refreshed")},
        {"a file", QStringLiteral("run-b/brief.json")},
    };
    for (const Case& c : cases) {
        ImportFolder folder;
        // run-a is left alone and comes first, so the swap hits a run that is already listed but
        // stands later in the order.
        folder.run("run-a");
        folder.run("run-b");
        QStringList listed;
        const auto result = readImportFolder(folder, [&](const QStringList& runs) {
            // Kept to show below that the callback ran and which names it was given; without that,
            // a swap that never happened could go unnoticed.
            listed = runs;
            folder.swapForLink(c.swapped);
        });
        EXPECT_EQ(listed, (QStringList{"run-a", "run-b"})) << c.name;
        EXPECT_EQ(importFailureOf(result), QString::fromUtf8(notRegularEntry)) << c.name;
    }
}
