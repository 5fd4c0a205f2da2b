/*
 * Checks the export of brief runs as one compact JSON array, written to a file that a callback
 * chooses. The first two tests look at encoded() alone: what of a run may reach the bytes, and
 * that two exports of the same runs differ in nothing but their ids. The last goes through run(),
 * which returns a message to show, or nothing both when the file was written and when the choice
 * was cancelled.
 */
#include "BriefViews/BriefDiagnosticsExport.h"

#include "Support/Json.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

// Two runs of one meeting whose id and message would name it if copied.
std::vector<BriefRun> exportFixtureRuns()
{
    // "budget-review" in this id is one of the texts that the encoding test looks for in the
    // exported bytes and must not find.
    const QString event = QStringLiteral("team/budget-review@example.com");
    return {
        BriefRun{.eventID = event, .provider = BriefWriter::codex, .reason = QStringLiteral("Manual refresh"),
            .start = Instant{790'000'000.25}, .end = Instant{790'000'059.5}, .status = QStringLiteral("calendar_only"),
            .message = QStringLiteral("[CODEX_TIMEOUT] Budget review with Ana Silva ran long\nDiagnostics: phase=generation exit=124")},
        BriefRun{.eventID = event, .provider = BriefWriter::claude, .reason = QStringLiteral("Morning / refresh"),
            .start = Instant{789'990'000}, .end = Instant{789'990'030}, .status = QStringLiteral("complete"), .message = {}},
    };
}

// A failed parse is recorded without stopping the test, and a null value is returned, so nothing
// reads through an empty result and the caller's own checks fail next.
json::Value exportParsed(const QByteArray& bytes)
{
    auto parsed = json::parse(bytes.toStdString());
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : json::Value();
}

// The plain SHA-256 of the UTF-8 text in lowercase hex, with nothing mixed in. Equal event ids
// therefore give equal hashes, and the runs of one meeting can still be grouped in the export.
QString exportSha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(BriefDiagnosticsExport, WritesEightKeysPerRunWithTheEventHashedAndOnlyTheMessagesCodes)
{
    const auto runs = exportFixtureRuns();
    const auto bytes = BriefDiagnosticsExport::encoded(runs);
    ASSERT_TRUE(bytes);
    const QString text = QString::fromUtf8(*bytes);
    const auto file = exportParsed(*bytes);
    ASSERT_TRUE(file.is_array());
    ASSERT_EQ(file.size(), 2u);

    // Compared below as a sequence, so a key that is missing, added or out of this order fails the
    // test.
    const std::vector<std::string> keys{"id", "eventID", "provider", "reason", "start", "end", "status", "message"};
    for (std::size_t index = 0; index < file.size(); ++index) {
        SCOPED_TRACE(index);
        const auto& object = file[index];
        std::vector<std::string> found;
        for (const auto& [key, value] : object.items())
            found.push_back(key);
        EXPECT_EQ(found, keys);
        const QString id = QString::fromStdString(object["id"].get<std::string>());
        // 32 hex digits and 4 hyphens make 36; the braces that QUuid::toString() adds by default
        // would make it 38.
        EXPECT_EQ(id.size(), 36);
        EXPECT_EQ(id, id.toUpper());
        // The exported id is a fresh one, so an entry cannot be matched to the stored run by its
        // id.
        EXPECT_NE(QUuid::fromString(id), runs[index].id);
        EXPECT_EQ(QString::fromStdString(object["eventID"].get<std::string>()), exportSha256(runs[index].eventID));
        EXPECT_EQ(QString::fromStdString(object["status"].get<std::string>()), runs[index].status);
        // Exact equality holds for doubles here because the fixture's starts, such as
        // 790000000.25, have an exact binary form.
        EXPECT_EQ(object["start"].get<double>(), runs[index].start.secondsSinceReferenceDate);
    }
    EXPECT_EQ(file[0]["provider"], "codex");

    // The readable summary names the meeting; only its code and diagnostic line go out.
    EXPECT_EQ(file[0]["message"], "[CODEX_TIMEOUT]\nphase=generation exit=124");
    EXPECT_FALSE(text.contains(QStringLiteral("Ana Silva")));
    EXPECT_FALSE(text.contains(QStringLiteral("budget-review")));
    // Read from the raw text, since parsing would turn the escaped slash back into a plain one.
    // The next two checks need the raw text too: no space after a key's colon and no line break
    // between tokens. The line break inside the message does not count, as JSON writes it as an
    // escape.
    EXPECT_TRUE(text.contains(QStringLiteral("Morning \\/ refresh")));
    EXPECT_FALSE(text.contains(QStringLiteral("\": ")));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
}

TEST(BriefDiagnosticsExport, TwoExportsOfTheSameRunsDifferOnlyInTheirIds)
{
    const auto runs = exportFixtureRuns();
    auto first = exportParsed(*BriefDiagnosticsExport::encoded(runs));
    auto second = exportParsed(*BriefDiagnosticsExport::encoded(runs));
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t index = 0; index < first.size(); ++index) {
        // The ids must differ; once they are erased from both sides, the rest can be compared in
        // one step.
        EXPECT_NE(first[index]["id"], second[index]["id"]);
        first[index].erase("id");
        second[index].erase("id");
    }
    EXPECT_EQ(first, second);
}

TEST(BriefDiagnosticsExport, EachOutcomeGivesItsMessageAndTouchesOnlyTheChosenFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("out.json"));
    const QString elsewhere = folder.filePath(QStringLiteral("kept.txt"));
    const QString link = folder.filePath(QStringLiteral("link.json"));
    const QString plainFile = folder.filePath(QStringLiteral("plain"));
    {
        // The inner scope closes both files, so "kept" is on disk before the first case runs.
        QFile kept(elsewhere);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
        QFile plain(plainFile);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // An export that wrote through this link would overwrite kept.txt, which is read back at the
    // end of the test.
    ASSERT_TRUE(QFile::link(elsewhere, link));

    struct Case {
        const char* name;
        bool demo;
        // What the callback answers; an absent value stands for a cancelled choice.
        std::optional<QString> chosen;
        std::optional<QString> message;
        bool asked;
    };
    const Case cases[] = {
        {"demo mode asks nothing and writes nothing", true, target, BriefDiagnosticsExport::demoMessage, false},
        {"cancelled", false, std::nullopt, std::nullopt, true},
        {"a link at the name is refused", false, link, BriefDiagnosticsExport::failureMessage, true},
        {"a folder that is a file", false, plainFile + QStringLiteral("/out.json"), BriefDiagnosticsExport::failureMessage, true},
        {"written", false, target, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        // The callback plays the part of the file chooser and records that it was called, which
        // demo mode must not do.
        const auto message = BriefDiagnosticsExport::run(exportFixtureRuns(), c.demo, [&](const QString& proposed) {
            asked = true;
            EXPECT_EQ(proposed, QStringLiteral("MeetingPrep-diagnostics.json"));
            return c.chosen;
        });
        // A cancelled and a finished export both give no message, so only the check on the target
        // file tells them apart.
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(asked, c.asked);
        // The demo case runs first: nothing is at the target until the written case.
        EXPECT_EQ(QFile::exists(target), c.name == std::string("written"));
    }

    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner and nothing
    // to the group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
