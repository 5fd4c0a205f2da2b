/*
 * Drives the activity sheet of a meeting's brief against a BriefFeature made on a fake host. Apart
 * from the first test, which checks run texts alone, the tests build an ActivitySheetRig, put
 * runs, a queue or a flag into the feature, make a sheet and read back its visible labels, its
 * buttons and the feature's state. The feature is the shared state: the sheet shows it, changes it
 * through its controls and leaves the outcome of an export in its message. Where a change may
 * rebuild widgets, activitySettle() has to run before they are looked up again.
 */
#include "BriefViews/BriefActivitySheet.h"

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefDateText.h"
#include "BriefViews/BriefReadingView.h"
#include "Briefs/BriefFeature.h"
#include "Support/Json.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The meeting the rig's sheet opens on by default; runs and requests with another ID must stay out
// of what that sheet lists or cancels.
const QString activityMeetingID = QStringLiteral("occ-activity");

// A run by the claude provider that ends 12 seconds after its start. Times are in seconds, so a
// test that needs another writer or length overwrites provider and end afterwards.
BriefRun activityRun(const QString& eventID, double start, QString status, QString message = {})
{
    return BriefRun{.eventID = eventID, .provider = BriefWriter::claude, .reason = QStringLiteral("Manual refresh"),
        .start = Instant{start}, .end = Instant{start + 12}, .status = std::move(status), .message = std::move(message)};
}

// A brief feature of the demo host (nothing read or saved on disk), the
// app model the sheet asks about demo mode, and the panel it opens on.
struct ActivitySheetRig {
    TimelineModel timeline{std::vector<Event>{}};
    BriefFeatureRig briefs;
    QWidget panel;
    std::optional<QString> chosen;
    // Counts the chooser's calls, which tells an export that asked for a path from one that was
    // only simulated.
    int asked = 0;

    ActivitySheetRig()
    {
        // The host is in demo mode before make(), so the flag already holds when the feature comes
        // into use. feature() dereferences the result and may not be called earlier.
        briefs.host->demoMode = true;
        briefs.make();
    }
    BriefFeature& feature() { return *briefs.feature; }

    // The sheet is a child of the panel and is also held by the returned pointer. The caller must
    // declare that pointer after the rig, so that the sheet is destroyed first and leaves its
    // parent; the other way round, the panel would delete it and the pointer would delete it
    // again.
    std::unique_ptr<BriefActivitySheet> sheet(std::optional<QString> eventID = activityMeetingID)
    {
        BriefActivitySheet::Options options;
        // Captures the rig itself, so the rig must stay where it is for as long as the sheet can
        // export.
        options.chooser = [this](const QString&) {
            ++asked;
            return chosen;
        };
        return std::make_unique<BriefActivitySheet>(&panel, feature(), BriefReadingView::activitySources(*timeline.model),
            std::move(eventID), std::move(options));
    }
};

QStringList activityShownTexts(const QWidget& sheet)
{
    // isVisibleTo() asks whether a label would show if the sheet did. Several tests never show the
    // sheet, and isVisible() would then be false for each label; text in a collapsed group is
    // still left out.
    QStringList texts;
    for (const auto* label : sheet.findChildren<QLabel*>())
        if (label->isVisibleTo(&sheet))
            texts.append(label->text());
    return texts;
}

BriefChromeButton* activityButton(const QWidget& sheet, const QString& label)
{
    // The whole label has to match, including the single ellipsis character in the export button's
    // text. Null when no button bears it.
    for (auto* button : sheet.findChildren<BriefChromeButton*>())
        if (button->label() == label)
            return button;
    return nullptr;
}

void activitySettle()
{
    // Handling one event can post another, so a single pass might stop halfway through a rebuild.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    // processEvents() called outside a running event loop leaves deferred deletions pending.
    // Sending them by hand, for any receiver, makes deleteLater() take effect, so that findChild()
    // and QPointer checks no longer see the old widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(BriefActivitySheet, RunLinesNameTheWriterSpaceTheStatusAndCutTheSeconds)
{
    struct Case {
        BriefWriter writer;
        QString status;
        double seconds;
        QString headline;
        QString elapsed;
    };
    // The seconds are cut, not rounded: 59.9 gives "59 s", 0.4 gives "0 s" and 3600.99 stays "3600
    // s", with no change to minutes or hours. The status a_b_c shows that underscores after the
    // first become spaces too.
    const Case cases[] = {
        {BriefWriter::claude, QStringLiteral("calendar_only"), 59.9, QStringLiteral("Claude · calendar only"), QStringLiteral("59 s")},
        {BriefWriter::apple, QStringLiteral("failed"), 0.4, QStringLiteral("On device · failed"), QStringLiteral("0 s")},
        {BriefWriter::none, QStringLiteral("a_b_c"), 61, QStringLiteral("Calendar only · a b c"), QStringLiteral("61 s")},
        {BriefWriter::codex, QStringLiteral("complete"), 3600.99, QStringLiteral("Codex · complete"), QStringLiteral("3600 s")},
    };
    // A fixed zone and locale keep the date text independent of the machine that runs the test.
    const QTimeZone utc = QTimeZone::utc();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline.toStdString());
        BriefRun run = activityRun(activityMeetingID, 790'000'000, c.status);
        run.provider = c.writer;
        run.end = run.start + c.seconds;
        EXPECT_EQ(BriefActivitySheet::runHeadline(run), c.headline);
        EXPECT_EQ(BriefActivitySheet::runCaption(run, utc, locale),
            BriefDateText::shortDateTime(run.start, utc, locale) + QStringLiteral(" · ") + c.elapsed
                + QStringLiteral(" · Manual refresh"));
    }
}

TEST(BriefActivitySheet, WithoutAMeetingNothingRunsNothingIsListedAndNothingExports)
{
    ActivitySheetRig rig;
    // The group is opened because the text for "no attempts" would not count as visible inside a
    // collapsed one.
    rig.feature().setActivityDiagnosticsExpanded(true);
    // The feature does hold a run, so an empty list can only come from the sheet having no
    // meeting.
    rig.feature().setActivity({activityRun(activityMeetingID, 790'000'000, QStringLiteral("complete"))});
    const auto sheet = rig.sheet(std::nullopt);

    EXPECT_EQ(sheet->size(), QSize(520, 480));
    const auto texts = activityShownTexts(*sheet);
    EXPECT_TRUE(texts.contains(BriefActivitySheet::noPreparationText));
    EXPECT_TRUE(texts.contains(BriefActivitySheet::noAttemptsText));
    EXPECT_FALSE(activityButton(*sheet, QStringLiteral("Export meeting diagnostics…"))->isEnabled());
}

TEST(BriefActivitySheet, ListsTheMeetingsRunsWithAMessageLineOnlyWhereThereIsOne)
{
    ActivitySheetRig rig;
    rig.feature().setActivityDiagnosticsExpanded(true);
    // Newest first, with another meeting's run in the middle. That run alone is complete, so a
    // count of 0 for "Claude · complete" below proves the filter by meeting.
    rig.feature().setActivity({
        activityRun(activityMeetingID, 790'000'100, QStringLiteral("failed"), QStringLiteral("[CLAUDE_TIMEOUT] Timed out")),
        activityRun(QStringLiteral("other"), 790'000'050, QStringLiteral("complete")),
        activityRun(activityMeetingID, 790'000'000, QStringLiteral("calendar_only")),
    });
    const auto sheet = rig.sheet();
    activitySettle();

    const auto texts = activityShownTexts(*sheet);
    EXPECT_EQ(texts.count(QStringLiteral("Claude · failed")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Claude · calendar only")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Claude · complete")), 0);
    EXPECT_EQ(texts.count(QStringLiteral("[CLAUDE_TIMEOUT] Timed out")), 1);
    EXPECT_TRUE(activityButton(*sheet, QStringLiteral("Export meeting diagnostics…"))->isEnabled());

    // A run recorded while the sheet is open shows at once.
    auto runs = rig.feature().activity();
    // Goes in at the front to keep the order newest first: its start ends in 200, before 100, 050
    // and 000.
    runs.insert(runs.begin(), activityRun(activityMeetingID, 790'000'200, QStringLiteral("partial")));
    rig.feature().setActivity(runs);
    activitySettle();
    EXPECT_TRUE(activityShownTexts(*sheet).contains(QStringLiteral("Claude · partial")));
}

TEST(BriefActivitySheet, TheDiagnosticsGroupKeepsItsStateInTheFeature)
{
    ActivitySheetRig rig;
    {
        const auto sheet = rig.sheet();
        auto* group = sheet->findChild<QToolButton*>();
        ASSERT_NE(group, nullptr);
        EXPECT_FALSE(group->isChecked());
        group->click();
        // The first sheet is destroyed at the end of this scope, so the reopened one can have its
        // state only from the feature.
        EXPECT_TRUE(rig.feature().activityDiagnosticsExpanded());
    }
    const auto reopened = rig.sheet();
    EXPECT_TRUE(reopened->findChild<QToolButton*>()->isChecked());
}

TEST(BriefActivitySheet, AQueuedMeetingShowsItsRowAndCancelsOnlyItself)
{
    ActivitySheetRig rig;
    const Event meeting = budgetReview(activityMeetingID);
    const Event other = budgetReview(QStringLiteral("occ-other"));
    // The other meeting is queued first, so cancelling by position instead of by event ID would
    // remove the wrong request.
    rig.feature().setQueue({PreparationRequest{.event = other, .reason = QStringLiteral("Manual refresh")},
        PreparationRequest{.event = meeting, .reason = QStringLiteral("Manual refresh")}});
    const auto sheet = rig.sheet();

    auto* row = sheet->findChild<QWidget*>(QStringLiteral("brief-queued-status"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(activityShownTexts(*row).contains(QStringLiteral("Waiting to prepare your brief.")));
    activityButton(*row, QStringLiteral("Cancel queued"))->click();
    // The row may be gone after this, so the old pointer is not used again; the row is looked up
    // anew by its object name.
    activitySettle();

    ASSERT_EQ(rig.feature().queue().size(), 1u);
    EXPECT_EQ(rig.feature().queue().front().event.id, other.id);
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("brief-queued-status")), nullptr);
    EXPECT_TRUE(activityShownTexts(*sheet).contains(BriefActivitySheet::noPreparationText));
}

TEST(BriefActivitySheet, ClosingClearsTheFlagAndClearingTheFlagCloses)
{
    ActivitySheetRig rig;
    rig.feature().setShowActivity(true);
    auto sheet = rig.sheet();
    sheet->open();
    activityButton(*sheet, QStringLiteral("Done"))->click();
    EXPECT_FALSE(rig.feature().showActivity());
    EXPECT_FALSE(sheet->isVisible());

    rig.feature().setShowActivity(true);
    // The new sheet is built before the assignment destroys the old one, so for a moment both
    // exist on the same feature with the flag already set again.
    sheet = rig.sheet();
    sheet->open();
    ASSERT_TRUE(sheet->isVisible());
    // No settling follows: clearing the flag has to close the sheet within the call.
    rig.feature().setShowActivity(false);
    EXPECT_FALSE(sheet->isVisible());
}

TEST(BriefActivitySheet, ExportsAtMostTwentyRunsAndReportsAFailedWrite)
{
    ActivitySheetRig rig;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<BriefRun> runs;
    // One minute apart and newest first, from 790,000,000 at index 0 to 789,998,560 at index 24.
    // The export should stop after index 19.
    for (int index = 0; index < 25; ++index)
        runs.push_back(activityRun(activityMeetingID, 790'000'000 - index * 60, QStringLiteral("complete")));
    rig.feature().setActivity(runs);
    const auto sheet = rig.sheet();

    rig.chosen = folder.filePath(QStringLiteral("MeetingPrep-diagnostics.json"));
    sheet->exportDiagnostics();
    EXPECT_EQ(rig.asked, 1);
    EXPECT_EQ(rig.feature().message(), QString());
    QFile file(*rig.chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto parsed = json::parse(file.readAll().toStdString());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 20u);
    // The first entry is the newest run, so the limit drops the oldest ones, and the start is
    // written as a plain number of seconds.
    EXPECT_EQ((*parsed)[0]["start"].get<double>(), 790'000'000.0);

    // A folder path through a file cannot be written.
    rig.chosen = *rig.chosen + QStringLiteral("/again.json");
    // The parent of the new path is an ordinary file, so the write fails whatever rights the user
    // running the test has.
    sheet->exportDiagnostics();
    EXPECT_EQ(rig.feature().message(), QStringLiteral("Could not export diagnostics."));
}

TEST(BriefActivitySheet, AModelThatHasGoneOnlySimulatesTheExport)
{
    ActivitySheetRig rig;
    rig.feature().setActivity({activityRun(activityMeetingID, 790'000'000, QStringLiteral("complete"))});
    const auto sheet = rig.sheet();
    // The model goes after the sheet was built from its sources, so the sheet has to notice this
    // when it exports. The host is in demo mode in the test above too, yet a file is written
    // there: what decides here is the app model, not the host's flag.
    rig.timeline.model.reset();

    sheet->exportDiagnostics();
    EXPECT_EQ(rig.asked, 0);
    EXPECT_EQ(rig.feature().message(), QStringLiteral("Demo: simulated diagnostics export"));
}

TEST(BriefActivitySheet, TheSaveDialogIsOpenedOverTheSheetAndGoesWithIt)
{
    ActivitySheetRig rig;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    rig.feature().setActivity({activityRun(activityMeetingID, 790'000'000, QStringLiteral("complete"))});
    // No chooser: the desktop's save dialog.
    auto* sheet = new BriefActivitySheet(&rig.panel, rig.feature(), BriefReadingView::activitySources(*rig.timeline.model), activityMeetingID);
    // The sheet deletes itself on closing, which is why it is held by a plain pointer here and not
    // by the rig's unique_ptr, which would delete it a second time.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<BriefActivitySheet> alive(sheet);

    sheet->exportDiagnostics();
    // exportDiagnostics() has returned with the dialog still open, so it does not block. The
    // dialog is found as a child of the sheet, and QPointer turns null once it is deleted.
    QPointer<QFileDialog> dialog = sheet->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("MeetingPrep-diagnostics.json")));
    const QString target = folder.filePath(QStringLiteral("chosen.json"));
    dialog->selectFile(target);
    // The cast is needed because accept() is protected in QFileDialog but public in QDialog. The
    // call is virtual, so QFileDialog's own version still runs.
    static_cast<QDialog*>(dialog.data())->accept(); // as the dialog's Save button does
    activitySettle();
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_FALSE(dialog) << "the dialog is deleted once it closed";

    // The sheet closing while its dialog is up takes the dialog along and
    // leaves nothing to answer later.
    sheet->exportDiagnostics();
    dialog = sheet->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    // Closing posts the sheet's deletion, and the dialog, being its child, goes with it when
    // activitySettle() delivers that event.
    sheet->close();
    activitySettle();
    EXPECT_FALSE(alive);
    EXPECT_FALSE(dialog);
}
