/*
 * Checks how stored history records become display rows, how typed text filters those rows, and
 * how earlier decoding is reused when the list changes. Apart from the Turkish folding check,
 * which only calls a static function, a test builds records, passes them to update and then reads
 * the result. The filter returns indexes into the current rows, so update has to run before
 * matching. Zone and locale are passed in explicitly, which keeps expected dates and case rules
 * independent of the machine.
 */
#include "AdaptiveViews/AdaptiveHistoryRows.h"

#include "AdaptiveViewsModel.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick::testing {
namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);

// Three notes a day apart and a checklist made at the first note's very
// date, in the list order the store would give.
struct FilterHistory {
    // Members initialize in declaration order: records reads the four items above it, and names
    // reads the ids in records. Moving either one up would read objects that are not built yet.
    LocalHistoryItem budget = historyNote(HistoryKind::outcome, QStringLiteral("Budget review with Finance"), planCompiledAt);
    // This note and the contract are both of kind followup, but only this text contains the word,
    // so a filter on "Followup" shows whether the kind itself is searched.
    LocalHistoryItem deck =
        historyNote(HistoryKind::followup, QStringLiteral("Send the Followup deck"), planCompiledAt + 86400);
    // The text starts with "Reviewed", so "review" matches it while " review" with a leading space
    // does not.
    LocalHistoryItem contract =
        historyNote(HistoryKind::followup, QStringLiteral("Reviewed the contract with Dana"), planCompiledAt + 2 * 86400);
    PrepArtifactV2 checklist = AdaptiveViewsModel::checklist(compiledPlan());
    std::vector<HistoryRecord> records{AdaptiveViewsModel::record(budget, HistoryKind::outcome),
        AdaptiveViewsModel::record(deck, HistoryKind::followup), AdaptiveViewsModel::record(contract, HistoryKind::followup),
        AdaptiveViewsModel::record(checklist, HistoryKind::artifact)};
    std::map<QUuid, QString> names{{records[0].id, QStringLiteral("budget")}, {records[1].id, QStringLiteral("deck")},
        {records[2].id, QStringLiteral("contract")}, {records[3].id, QStringLiteral("checklist")}};

    // The rows `filter` keeps, by name, in order.
    QStringList kept(const AdaptiveHistoryRows& rows, const QString& filter) const
    {
        QStringList shown;
        // The indexes are positions in rows(), not in records. at() throws for an id outside this
        // history, so rows must have been filled from these records.
        for (const std::size_t index : rows.matching(filter))
            shown.append(names.at(rows.rows()[index].recordID));
        return shown;
    }
};

TEST(AdaptiveHistoryRows, DecodesNotesAndPreparationsInListOrder)
{
    const FilterHistory history;
    AdaptiveHistoryRows rows(QTimeZone::utc(), english);
    EXPECT_TRUE(rows.update(history.records));
    ASSERT_EQ(rows.rows().size(), 4u);
    // note() is null for a row that is not a note, so this assertion must stop the test before the
    // next line dereferences it.
    ASSERT_NE(rows.rows()[0].note(), nullptr);
    EXPECT_EQ(*rows.rows()[0].note(), history.budget);
    EXPECT_EQ(rows.rows()[0].dateText, AdaptiveHistoryRows::formatted(planCompiledAt, QTimeZone::utc(), english));
    ASSERT_NE(rows.rows()[3].preparation(), nullptr);
    EXPECT_EQ(*rows.rows()[3].preparation(), history.checklist);
    EXPECT_EQ(rows.rows()[3].dateText, AdaptiveHistoryRows::formatted(history.checklist.createdAt, QTimeZone::utc(), english));
    EXPECT_FALSE(rows.historyEmpty());
}

// Note text and recipe names match in any letter case, while a note's date matches only in its
// exact case. A preparation's date, mode and status words, and a note's kind and status, are not
// searched.
TEST(AdaptiveHistoryRows, FiltersAsTyped)
{
    const FilterHistory history;
    AdaptiveHistoryRows rows(QTimeZone::utc(), english);
    rows.update(history.records);
    // The first note's date is also the checklist's creation date.
    const QString date = AdaptiveHistoryRows::formatted(planCompiledAt, QTimeZone::utc(), english);
    ASSERT_NE(date.toLower(), date) << "the date needs letters whose case can change: " << date.toStdString();
    // With equal dates, the date filter keeping only "budget" proves that a preparation's date is
    // not searched. With different dates that case would prove nothing.
    ASSERT_EQ(history.checklist.createdAt, planCompiledAt);
    // The mode must really hold this text, or the case that filters on it would pass trivially.
    ASSERT_EQ(history.checklist.mode, "local_checklist");

    struct Case {
        const char* name;
        QString filter;
        QStringList kept;
    };
    // Matching is by substring and the filter is not trimmed: "Finance " finds nothing because the
    // budget note ends right after "Finance".
    const std::vector<Case> cases{
        {"an empty filter keeps everything", QString(), {"budget", "deck", "contract", "checklist"}},
        {"text in another letter case", QStringLiteral("BUDGET review"), {"budget"}},
        {"a word in notes and in the recipe name", QStringLiteral("REVIEW"), {"budget", "contract", "checklist"}},
        {"a leading space is kept", QStringLiteral(" review"), {"budget", "checklist"}},
        {"a trailing space is kept", QStringLiteral("Finance "), {}},
        {"the formatted date exactly", date, {"budget"}},
        {"part of the formatted date", date.left(date.size() - 1), {"budget"}},
        {"the date in another letter case", date.toLower(), {}},
        {"a kind name matches only note text", QStringLiteral("Followup"), {"deck"}},
        {"a kind name in lower case", QStringLiteral("followup"), {"deck"}},
        {"the recipe name", QStringLiteral("launch REVIEW prep"), {"checklist"}},
        {"the preparation's mode", QStringLiteral("local_checklist"), {}},
        {"the preparation's status words", QStringLiteral("Generated preparation"), {}},
        {"a note's status", QStringLiteral("Status: "), {}},
        {"nothing matches", QStringLiteral("quarterly"), {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(history.kept(rows, test.filter), test.kept) << test.name;
}

TEST(AdaptiveHistoryRows, ComparesTextCaseInsensitivelyBeyondAscii)
{
    const std::vector<HistoryRecord> records{
        AdaptiveViewsModel::record(historyNote(HistoryKind::outcome, QStringLiteral("Visite à l'École Straße"), planCompiledAt),
            HistoryKind::outcome)};
    AdaptiveHistoryRows rows(QTimeZone::utc(), QLocale(QLocale::French, QLocale::France));
    rows.update(records);
    // É folds to é, so the capitals find "l'École".
    EXPECT_EQ(rows.matching(QStringLiteral("l'ÉCOLE")).size(), 1u);
    // Folding turns ß into "ss", so "Straße" and "STRASSE" both become "strasse". Plain
    // lowercasing would keep the ß and miss the match.
    EXPECT_EQ(rows.matching(QStringLiteral("STRASSE")).size(), 1u) << "full case folding";
    EXPECT_TRUE(rows.matching(QStringLiteral("ecole")).empty()) << "accents still count";
}

TEST(AdaptiveHistoryRows, TurkishFoldsTheDottedAndDotlessIApart)
{
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    EXPECT_EQ(AdaptiveHistoryRows::folded(QStringLiteral("İSTANBUL"), turkish), AdaptiveHistoryRows::folded(QStringLiteral("istanbul"), turkish));
    EXPECT_NE(AdaptiveHistoryRows::folded(QStringLiteral("ISPARTA"), turkish), AdaptiveHistoryRows::folded(QStringLiteral("isparta"), turkish));
    EXPECT_EQ(AdaptiveHistoryRows::folded(QStringLiteral("ISPARTA"), english), AdaptiveHistoryRows::folded(QStringLiteral("isparta"), english));
}

TEST(AdaptiveHistoryRows, LeavesOutWhatDecodesAsNeither)
{
    const LocalHistoryItem kept = historyNote(HistoryKind::outcome, QStringLiteral("Kept"), planCompiledAt);
    // The bare string and the number 42 are neither a note nor a preparation, so they get no row.
    // The valid record between them shows that row indexes can differ from record indexes.
    const std::vector<HistoryRecord> records{AdaptiveViewsModel::record(QStringLiteral("a bare text"), HistoryKind::outcome),
        AdaptiveViewsModel::record(kept, HistoryKind::outcome), AdaptiveViewsModel::record(42, HistoryKind::legacy)};
    AdaptiveHistoryRows rows(QTimeZone::utc(), english);
    rows.update(records);
    ASSERT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(rows.rows()[0].recordID, records[1].id);
    EXPECT_FALSE(rows.historyEmpty()) << "the list itself is not empty";

    AdaptiveHistoryRows none(QTimeZone::utc(), english);
    none.update({records[0], records[2]});
    EXPECT_TRUE(none.rows().empty());
    // historyEmpty() reflects the records passed in, not the rows: two undecodable records give no
    // rows but still count as history. Only the empty list below turns it true.
    EXPECT_FALSE(none.historyEmpty());
    none.update({});
    EXPECT_TRUE(none.historyEmpty());
}

// update returns true when the rows were rebuilt. decodes() counts passes over a new list, and
// recordDecodes() counts single records decoded, so the two advance separately.
TEST(AdaptiveHistoryRows, DecodesAListOnceHoweverOftenItIsFiltered)
{
    const FilterHistory history;
    AdaptiveHistoryRows rows(QTimeZone::utc(), english);
    ASSERT_TRUE(rows.update(history.records));
    for (const char* typed : {"R", "Re", "Rev", "Revi", "Review", ""})
        rows.matching(QString::fromUtf8(typed));
    EXPECT_FALSE(rows.update(history.records)) << "the same list";
    // The copy is a different vector with its own elements, so the list has to be compared by
    // content and not by address.
    const std::vector<HistoryRecord> copied = history.records;
    EXPECT_FALSE(rows.update(copied)) << "an equal copy";
    EXPECT_EQ(rows.decodes(), 1);

    // A record written anew is a new list.
    std::vector<HistoryRecord> changed = history.records;
    LocalHistoryItem done = history.deck;
    done.setStatus(FollowupState::done, planCompiledAt + 90000);
    // The new record keeps the note's id, so row 1 is the same entry with a changed state.
    changed[1] = *HistoryRecord::make(done.id, workspace, done.kind, done, std::nullopt, done.createdAt, {}, done.revisionID);
    // Copied out beforehand, because update replaces the rows these values are read from.
    const std::vector<quint64> serials{rows.rows()[0].serial, rows.rows()[1].serial, rows.rows()[2].serial, rows.rows()[3].serial};
    EXPECT_TRUE(rows.update(changed));
    EXPECT_EQ(rows.decodes(), 2);
    // Four records from the first list plus the one changed here make five.
    EXPECT_EQ(rows.recordDecodes(), 5) << "only the changed record is decoded";
    EXPECT_EQ(rows.rows()[1].note()->state, FollowupState::done);
    EXPECT_EQ(rows.rows()[0].serial, serials[0]) << "unchanged rows keep their serial";
    EXPECT_NE(rows.rows()[1].serial, serials[1]);
    EXPECT_EQ(rows.rows()[3].serial, serials[3]);

    // The same bytes under the same identity, but other bytes: decoded again.
    std::vector<HistoryRecord> rewritten = changed;
    LocalHistoryItem retexted = done;
    retexted.text = QStringLiteral("Send the Followup desk");
    // Only the data is replaced; id and other fields stay as they were. Reuse that relied on
    // identity alone would keep showing "deck" instead of "desk".
    rewritten[1].data = QByteArray::fromStdString(*PromptCompiler::canonical(retexted));
    EXPECT_TRUE(rows.update(rewritten));
    EXPECT_EQ(rows.rows()[1].note()->text, "Send the Followup desk");
    EXPECT_EQ(rows.recordDecodes(), 6);

    // A record gone and the others in another order: nothing decoded.
    std::vector<HistoryRecord> reordered{rewritten[3], rewritten[0], rewritten[2]};
    EXPECT_TRUE(rows.update(reordered));
    EXPECT_EQ(rows.recordDecodes(), 6);
    ASSERT_EQ(rows.rows().size(), 3u);
    EXPECT_EQ(rows.rows()[0].recordID, reordered[0].id);
    EXPECT_EQ(rows.rows()[2].note()->text, history.contract.text);

    // Another zone formats the dates again without decoding.
    const QTimeZone tokyo("Asia/Tokyo");
    EXPECT_TRUE(rows.update(reordered, tokyo));
    // The count reached 4 with the first, changed, rewritten and reordered lists. The zone change
    // returns true because the date texts change, yet adds no pass.
    EXPECT_EQ(rows.decodes(), 4);
    EXPECT_EQ(rows.recordDecodes(), 6);
    // Row 1 is the budget note after the reordering, hence the expected date planCompiledAt.
    EXPECT_EQ(rows.rows()[1].dateText, AdaptiveHistoryRows::formatted(planCompiledAt, tokyo, english));
    EXPECT_EQ(rows.rows()[1].expiryText, "") << "no expiry";
}

} // namespace
} // namespace tarnwick::testing
