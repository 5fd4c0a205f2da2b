/*
 * Checks the single text that shows a profile's saved briefs followed by its historical files.
 * Small helpers adapt the shared fixture candidate, so a test states just the day, titles and
 * texts it cares about, and everything else in the output comes from the fixture. One test
 * compares the whole text character by character. Another checks which files are listed, first
 * through shownLegacyFiles() and then through the text itself, so that the two must agree.
 */
#include "MorningBrief/MorningHistoryText.h"

#include "MorningFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnwick;
namespace fixture = tarnwick::testing;

namespace {

// Only the day and the items are replaced. The time zone and evidence cutoff stay those of the
// fixture run, which is why the expected text shows the cutoff of 6 January even under the brief
// for 7 January.
MorningPublication historyPublication(const QString& targetDate, std::vector<MorningCandidate::Item> items)
{
    MorningCandidate candidate = fixture::morningCandidate();
    candidate.run.target_date = targetDate;
    candidate.items = std::move(items);
    return MorningPublication{.id = QUuid::createUuid(),
        .candidate = std::move(candidate),
        .review = {},
        .writer = BriefWriter::codex,
        .reviewedAt = fixture::morningNow};
}

// Starts from the fixture's first item so that the remaining fields are filled. Its claim ids and
// compact text still belong to that item and do not appear in the expected text.
MorningCandidate::Item historyItem(const QString& title, const QString& fullText)
{
    MorningCandidate::Item item = fixture::morningCandidate().items.front();
    item.title = title;
    item.full_text = fullText;
    return item;
}

// Built directly: the listing rule reads run and path only.
MorningLegacyFile historyFile(const QString& run, const QString& path, const QString& text = QStringLiteral("x"))
{
    return MorningLegacyFile{.id = QUuid::createUuid(), .profile = fixture::morningProfileID, .run = run, .path = path, .text = text,
        .hash = {}};
}

} // namespace

TEST(MorningHistoryText, NothingToShowGivesTheEmptySentence)
{
    EXPECT_EQ(MorningHistoryText::text({}, {}), QStringLiteral("No saved briefs for this account."));
    // Historical files that are not briefs do not count as entries.
    EXPECT_EQ(MorningHistoryText::text({}, {historyFile("r1", "run.json"), historyFile("r1", "brief-compact.md")}),
        QStringLiteral("No saved briefs for this account."));
}

// Each saved brief gives a heading line, an evidence line, a blank line and then its items, each
// as a title with the full text on the next line and a blank line between items. A historical file
// gets its own heading and a notice, and then its text unchanged.
TEST(MorningHistoryText, PublicationsInTheOrderGivenThenHistoricalBriefsBetweenRules)
{
    const std::vector<MorningPublication> newestFirst{
        historyPublication("2025-01-07", {historyItem("Ship it", "The pilot ships today."), historyItem("Lunch", "Noon.")}),
        historyPublication("2025-01-06", {historyItem("Review", "Security review is open.")}),
    };
    const std::vector<MorningLegacyFile> files{historyFile("poc-run-1", "archival/brief.md", "# Monday\n\nOld notes.")};

    // The rule is spelled out here and not taken from MorningHistoryText::separator, so a change
    // to that constant shows up as a failure.
    const QString rule = QString::fromUtf8("\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n");
    const QString expected = QString::fromUtf8("Saved brief \u00b7 2025-01-07 \u00b7 Europe/London\n"
                                               "Evidence through 2025-01-06T07:31:00Z\n\n"
                                               "Ship it\nThe pilot ships today.\n\nLunch\nNoon.")
        + rule
        + QString::fromUtf8("Saved brief \u00b7 2025-01-06 \u00b7 Europe/London\n"
                            "Evidence through 2025-01-06T07:31:00Z\n\n"
                            "Review\nSecurity review is open.")
        + rule
        + QString::fromUtf8("Historical POC \u00b7 unverified \u00b7 poc-run-1 \u00b7 archival/brief.md\n"
                            "Original source claims and cutoff uncertainty are preserved; this is not current evidence.\n\n"
                            "# Monday\n\nOld notes.");
    EXPECT_EQ(MorningHistoryText::text(newestFirst, files), expected);
}

// A file qualifies when the last part of its path is exactly brief.md or brief.json. A JSON brief
// gives way to a Markdown one with the same run and the same folder, wherever that one stands in
// the list: "a" has its JSON first and still loses it.
TEST(MorningHistoryText, ListsMarkdownBriefsAndJsonBriefsOnlyWithoutMarkdownOfTheSameRunAndPath)
{
    struct Case {
        MorningLegacyFile file;
        bool shown;
    };
    const std::vector<Case> cases{
        {historyFile("a", "brief.json"), false}, // its run has "brief.md", listed after it
        {historyFile("a", "brief.md"), true},
        {historyFile("b", "brief.json"), true}, // no Markdown in its run
        {historyFile("c", "brief.md"), true},
        {historyFile("d", "brief.json"), true}, // Markdown of another run does not hide it
        {historyFile("e", "refreshed/brief.json"), true}, // "brief.md" is another path
        {historyFile("e", "brief.md"), true},
        {historyFile("f", "archival/brief.json"), false},
        {historyFile("f", "archival/brief.md"), true},
        {historyFile("g", "run.json"), false},
        {historyFile("g", "brief-compact.md"), false},
        {historyFile("g", "refreshed/items.json"), false},
        {historyFile("g", "notbrief.md"), false}, // a name that merely ends the same way
        {historyFile("g", "notbrief.json"), false},
    };
    std::vector<MorningLegacyFile> files;
    for (const auto& entry : cases)
        files.push_back(entry.file);

    const std::vector<bool> shown = MorningHistoryText::shownLegacyFiles(files);
    // The result runs parallel to the input, one flag per file. The size has to be asserted before
    // the loop uses the same index in both lists.
    ASSERT_EQ(shown.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(shown[i], cases[i].shown) << cases[i].file.run.toStdString() << " " << cases[i].file.path.toStdString();

    // The text lists exactly those, in stored order.
    const QString text = MorningHistoryText::text({}, files);
    QStringList listed;
    // The heading reads "Historical POC · unverified · a · brief.md". Taking the first line and
    // dropping its first two fields leaves "a · brief.md". Splitting on the separator works
    // because each file's text is just "x".
    for (const QString& entry : text.split(MorningHistoryText::separator.toString()))
        listed << entry.section(u'\n', 0, 0).section(QString::fromUtf8(" \u00b7 "), 2);
    // Seven of the fourteen cases are expected, in the order they were stored.
    EXPECT_EQ(listed, QStringList({QString::fromUtf8("a \u00b7 brief.md"), QString::fromUtf8("b \u00b7 brief.json"),
                          QString::fromUtf8("c \u00b7 brief.md"), QString::fromUtf8("d \u00b7 brief.json"),
                          QString::fromUtf8("e \u00b7 refreshed/brief.json"), QString::fromUtf8("e \u00b7 brief.md"),
                          QString::fromUtf8("f \u00b7 archival/brief.md")}));
}
