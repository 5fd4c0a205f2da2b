/*
 * Renders briefs as a single PDF page and checks its size and text. Short briefs stay at a least
 * height of 720 points, while longer ones make the page taller instead of adding another. One test
 * reads the written file back with outside tools; the other compares computed heights only.
 */
#include "Platform/BriefReminderPage.h"

#include "PdfFacts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::readPdf;

namespace {

// The heading comes on top of the count, so briefOfLines(3) has four lines.
QString briefOfLines(int count)
{
    QStringList lines{QStringLiteral("## Why this meeting")};
    for (int line = 1; line <= count; ++line)
        lines << QStringLiteral("Point %1 of the brief.").arg(line);
    return lines.join(u'\n');
}

} // namespace

TEST(BriefReminderPage, OnePage540WideAtLeast720HighHoldingTheWholeBrief)
{
    if (!tarnwick::testing::hasPdfTools())
        PELLMOOR_SKIP() << "needs pdfinfo and pdftotext (poppler-utils)";
    struct Case {
        const char* name;
        int lines;
        bool taller;
    };
    const Case cases[] = {
        {"a short brief keeps the least height", 3, false},
        {"a long brief grows one page", 120, true},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        BriefReminderPage page(QStringLiteral("Budget review"), briefOfLines(c.lines));
        // Read before writing, because write() is called on the moved page below.
        const double height = page.height();
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(std::move(page).write());
        // Closed before reading back, so that buffered bytes have reached the disk.
        file.close();

        const auto pdf = readPdf(path);
        ASSERT_TRUE(pdf) << c.name;
        EXPECT_EQ(pdf->pages, 1) << c.name;
        EXPECT_DOUBLE_EQ(pdf->pageSize.width(), 540) << c.name;
        if (c.taller) {
            EXPECT_GT(height, 720) << c.name;
            // A grown height may be rounded in the file, so half a point is allowed; the least
            // height must match exactly.
            EXPECT_NEAR(pdf->pageSize.height(), height, 0.5) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(height, 720) << c.name;
            EXPECT_DOUBLE_EQ(pdf->pageSize.height(), 720) << c.name;
        }
        // Title first, then the body down to its last line on the same page.
        const QString text = pdf->text.simplified();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Budget review ## Why this meeting"))) << c.name << qPrintable(text.left(80));
        EXPECT_TRUE(text.contains(QStringLiteral("Point %1 of the brief.").arg(c.lines))) << c.name;
    }
}

TEST(BriefReminderPage, TheHeightIsTheTextsWithBothInsets)
{
    // One more line adds one line's height; the insets stay.
    BriefReminderPage hundred(QStringLiteral("Budget review"), briefOfLines(100));
    BriefReminderPage hundredAndOne(QStringLiteral("Budget review"), briefOfLines(101));
    BriefReminderPage twoHundred(QStringLiteral("Budget review"), briefOfLines(200));
    // At 100 lines the least height plays no part: even at 12 points a line, 103 lines need 1236,
    // well above 720. The difference is therefore the height of one line.
    const double line = hundredAndOne.height() - hundred.height();
    EXPECT_GT(line, 12);
    EXPECT_LT(line, 20);
    // Growth must stay even over 100 more lines, with one point allowed in all for rounding.
    EXPECT_NEAR(twoHundred.height() - hundred.height(), 100 * line, 1);
    // 103 lines of text (title, blank line, heading, 100 points) and 48 points of inset.
    EXPECT_NEAR(hundred.height(), 103 * line + 2 * BriefReminderPage::inset, line);
}
