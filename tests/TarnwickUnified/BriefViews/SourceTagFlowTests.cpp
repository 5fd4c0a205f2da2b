// The chip flow: its measuring pass and the layout that places real widgets.

#include "BriefViews/SourceTagFlow.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace tarnwick;

namespace {

// Gives the chips one common height, so a case spells out widths alone; rows of uneven height are
// written as QSizeF pairs instead.
std::vector<QSizeF> flowChipSizes(std::initializer_list<double> widths, double height = 10)
{
    std::vector<QSizeF> sizes;
    for (double width : widths)
        sizes.emplace_back(width, height);
    return sizes;
}

} // namespace

TEST(SourceTagFlow, WrapsAChipOnlyWhenItWouldPassTheEdgeAndNeverTheFirstOfARow)
{
    using Placement = SourceTagFlow::Placement;
    // The gap is 4 throughout. For 40, 50 and 30 in a width of 100, the second chip runs from 44
    // to 94 and the third would end at 128, so it opens a row at 10 + 4 = 14 and the height is 24.
    // Where heights differ, the taller chip decides the next row: 18 + 4 = 22.
    const struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        double width;
        Placement expected;
    } cases[] = {
        {"third chip wraps", flowChipSizes({40, 50, 30}), 100, {{{0, 0}, {44, 0}, {0, 14}}, 100, 24}},
        {"reaching the edge exactly stays", flowChipSizes({40, 50}), 94, {{{0, 0}, {44, 0}}, 94, 10}},
        {"too wide a first chip stays", flowChipSizes({150, 20}), 100, {{{0, 0}, {0, 14}}, 100, 24}},
        {"tallest chip sets the row", {{30, 10}, {30, 18}, {90, 10}}, 100, {{{0, 0}, {34, 0}, {0, 22}}, 100, 32}},
        {"nothing to place", {}, 100, {{}, 100, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceTagFlow::chipOrigins(c.sizes, c.width, 4), c.expected) << c.name;
}

TEST(SourceTagFlow, FitsTheFullOfferedWidthAnd520WithoutOneAndAtLeastOne)
{
    // On one row the three chips need 128, well inside 520. At width 1 each takes its own row: 3 *
    // 10 + 2 * 4 = 38.
    const struct Case {
        const char* name;
        std::optional<double> proposed;
        QSizeF expected;
    } cases[] = {
        {"offered 100", 100.0, {100, 24}},
        {"no width: one row at 520", std::nullopt, {520, 10}},
        {"width 0 counts as 1: a row each", 0.0, {1, 38}},
        {"negative counts as 1", -20.0, {1, 38}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceTagFlow::sizeThatFits(c.proposed, flowChipSizes({40, 50, 30}), 4), c.expected) << c.name;
}

TEST(SourceTagFlow, PlacesWidgetsWhereTheMeasuringPassSaysAndSkipsHiddenOnes)
{
    QWidget host;
    auto* flow = new SourceTagFlow(4, &host);
    std::vector<QWidget*> chips;
    for (int width : {40, 50, 30, 25}) {
        auto* chip = new QWidget(&host);
        chip->setFixedSize(width, 10);
        flow->addWidget(chip);
        chips.push_back(chip);
    }
    // Width 0 is what shows the skip: a fourth row would make 52 instead of 38. At 100 the hidden
    // 25 would fit beside the 30, so the height is 24 either way.
    chips[3]->hide();

    EXPECT_EQ(flow->heightForWidth(100), 24);
    EXPECT_EQ(flow->heightForWidth(0), 38);
    EXPECT_EQ(flow->sizeHint(), QSize(520, 10));

    // Origins shift by the rectangle's corner: 5 + 40 + 4 = 49 across, 7 + 10 + 4 = 21 down.
    flow->setGeometry(QRect(5, 7, 100, 24));
    EXPECT_EQ(chips[0]->geometry(), QRect(5, 7, 40, 10));
    EXPECT_EQ(chips[1]->geometry(), QRect(49, 7, 50, 10));
    EXPECT_EQ(chips[2]->geometry(), QRect(5, 21, 30, 10));
}
