/*
 * Checks the saved-history page inside the settings view that hosts it: which buttons a running
 * refresh disables, and how the history sheet follows the feature's text. HistoryPage builds and
 * shows the host, then finds the page and its buttons among the child widgets. The tests change
 * the MorningBriefFeature directly and expect the widgets to follow. The fixture must outlive the
 * HistoryPage built on it.
 */
#include "SettingsViews/MorningHistorySettings.h"

#include "MorningBrief/MorningHistoryText.h"
#include "SettingsViews/BriefSettingsView.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The history page inside its host, shown.
struct HistoryPage {
    explicit HistoryPage(BriefSettingsModel& fixture)
        : view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::briefHistory, [](SettingsPage) {}, fixture.services())
    {
        view.show();
        // Handling one event can post another, so a few passes are made. Their number is fixed, so
        // this cannot wait forever.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    MorningHistorySettings& page() { return *view.findChild<MorningHistorySettings*>(); }
    QPushButton& button(const QString& text)
    {
        for (QPushButton* button : page().findChildren<QPushButton*>())
            if (button->text() == text)
                return *button;
        throw std::runtime_error("no button " + text.toStdString());
    }

    BriefSettingsView view;
};

} // namespace

TEST(MorningHistorySettings, OnlyRestoreWaitsForARunningRefresh)
{
    BriefSettingsModel fixture;
    HistoryPage history(fixture);
    EXPECT_TRUE(history.button(QStringLiteral("Restore history…")).isEnabled());

    // No events are processed between this call and the checks, so the page has to react to the
    // change directly and not on a later turn of the event loop.
    fixture.morning().setBusy(true);
    EXPECT_FALSE(history.button(QStringLiteral("Restore history…")).isEnabled());
    EXPECT_TRUE(history.button(QStringLiteral("Export history…")).isEnabled());
    EXPECT_TRUE(history.button(QStringLiteral("View saved briefs…")).isEnabled());

    fixture.morning().setBusy(false);
    EXPECT_TRUE(history.button(QStringLiteral("Restore history…")).isEnabled());
}

TEST(MorningHistorySettings, ViewSavedBriefsEmptiesTheTextThenOpensTheSheetWhichFollowsItUntilDone)
{
    BriefSettingsModel fixture;
    fixture.selectAccountCalendar();
    HistoryPage history(fixture);
    MorningBriefFeature& morning = fixture.morning();
    // Seeds a text that is neither empty nor the result of a load, so the check after the click
    // can tell that it was dropped.
    morning.setHistoryText(QStringLiteral("An earlier brief"));

    history.button(QStringLiteral("View saved briefs…")).click();
    // The load may already have ended when the store answered at once.
    EXPECT_NE(morning.historyText(), QStringLiteral("An earlier brief")) << "no earlier history while the new load runs";
    ASSERT_TRUE(history.page().showingHistory());
    QDialog& sheet = *history.page().sheet();
    EXPECT_EQ(sheet.size(), QSize(600, 500));
    // Equal minimum and maximum sizes mean that the sheet cannot be resized.
    EXPECT_EQ(sheet.minimumSize(), sheet.maximumSize());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    QStringList labels;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Saved morning briefs")));
    auto* text = sheet.findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->toPlainText(), morning.historyText());
    QDeadlineTimer loading(5000);
    // Empty text means the load is still running, since a finished load with nothing saved leaves
    // MorningHistoryText::emptyText. After five seconds the loop gives up, and the comparison
    // below reports the failure.
    while (morning.historyText().isEmpty() && !loading.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);

    // The load's text, whenever it arrives, shows in the open sheet.
    EXPECT_EQ(morning.historyText(), MorningHistoryText::emptyText.toString());
    EXPECT_EQ(text->toPlainText(), morning.historyText());
    // A second change, made without any load, shows that the sheet keeps following the text and
    // did not just copy it once.
    morning.setHistoryText(QStringLiteral("Monday's brief"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Monday's brief"));

    QPushButton* done = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Done"))
            done = button;
    ASSERT_NE(done, nullptr);
    // The page must report the sheet as closed as soon as the click returns. Don't use the sheet
    // reference after this point.
    done->click();
    EXPECT_FALSE(history.page().showingHistory());
}
