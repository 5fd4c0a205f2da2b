/*
 * Exercises the sheet that sets the previous brief beside the current one, over a feature built
 * from a demo host. The rig asks for the comparison and pumps events until it is there, because
 * the sheet is opened on a comparison that already exists. From then on the two are tied both
 * ways: a new previous text shows in the open sheet, closing the sheet empties the comparison, and
 * emptying the comparison closes the sheet.
 */
#include "BriefViews/BriefCompareSheet.h"

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"

#include "BriefViews/BriefChromeButton.h"
#include "Briefs/BriefFeature.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The feature of the demo host, with the comparison of a meeting that has
// no saved brief filled as the compare action fills it.
struct CompareSheetRig {
    // Declared before the panel, so it is destroyed after it: sheets are opened on the panel and
    // work on this feature.
    BriefFeatureRig briefs;
    QWidget panel;

    CompareSheetRig()
    {
        // Set before make(), so that the feature is built from a host already in demo mode.
        briefs.host->demoMode = true;
        briefs.make();
        feature().compareWithPrevious(budgetReview(QStringLiteral("occ-compare")));
        // The outcome of the wait is not looked at here, which is why each test asserts the
        // comparison before it opens a sheet.
        briefPumpUntil([this] { return feature().comparison().has_value(); });
    }
    BriefFeature& feature() { return *briefs.feature; }
};

QStringList compareShownTexts(const QWidget& sheet)
{
    QStringList texts;
    for (const auto* label : sheet.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

} // namespace

TEST(BriefCompareSheet, ShowsThePreviousAndCurrentColumnsWithTheirOrigins)
{
    CompareSheetRig rig;
    ASSERT_TRUE(rig.feature().comparison());
    auto* sheet = BriefCompareSheet::open(&rig.panel, rig.feature());

    EXPECT_EQ(sheet->size(), QSize(680, 520));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const auto texts = compareShownTexts(*sheet);
    for (const auto& heading : {QStringLiteral("Compare preparation"), QStringLiteral("Previous"), QStringLiteral("Current")})
        EXPECT_TRUE(texts.contains(heading)) << heading.toStdString();
    // With nothing saved, both columns show a placeholder sentence instead of staying blank.
    EXPECT_EQ(sheet->previousText().toPlainText(), QStringLiteral("No previous brief is saved yet."));
    EXPECT_EQ(sheet->currentText().toPlainText(), QStringLiteral("No current brief"));
    EXPECT_EQ(sheet->previousOrigin().text(), QStringLiteral("No saved brief"));
    EXPECT_EQ(sheet->currentOrigin().text(), QStringLiteral("No saved brief"));
    EXPECT_TRUE(sheet->previousText().isReadOnly());

    // A new previous text shows at once; markup is shown as written.
    rig.feature().setComparison(QStringLiteral("<b>Earlier</b> draft"));
    EXPECT_EQ(sheet->previousText().toPlainText(), QStringLiteral("<b>Earlier</b> draft"));
    sheet->close();
}

TEST(BriefCompareSheet, EveryWayOfClosingClearsTheComparison)
{
    struct Case {
        const char* name;
        std::function<void(BriefCompareSheet&, BriefFeature&)> close;
    };
    const Case cases[] = {
        {"Done", [](BriefCompareSheet& sheet, BriefFeature&) {
             for (auto* button : sheet.findChildren<BriefChromeButton*>())
                 if (button->label() == QStringLiteral("Done"))
                     button->click();
         }},
        {"the window's own dismissal", [](BriefCompareSheet& sheet, BriefFeature&) { sheet.reject(); }},
        {"cleared elsewhere", [](BriefCompareSheet&, BriefFeature& feature) { feature.setComparison(std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompareSheetRig rig;
        ASSERT_TRUE(rig.feature().comparison());
        // A QPointer turns null when the sheet is deleted, so it can still be read after the
        // close, where a plain pointer would dangle.
        QPointer<BriefCompareSheet> sheet = BriefCompareSheet::open(&rig.panel, rig.feature());
        c.close(*sheet, rig.feature());
        EXPECT_FALSE(rig.feature().comparison());
        // The sheet may be hidden or already deleted at this point; both count as closed.
        EXPECT_FALSE(sheet && sheet->isVisible());
        // No event loop runs here, so deletions asked for with deleteLater() are delivered by
        // hand. After that the sheet must be gone, not merely hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(sheet.isNull());
    }
}
