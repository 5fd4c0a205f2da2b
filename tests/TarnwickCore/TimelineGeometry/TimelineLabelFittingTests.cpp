#include "TimelineGeometry/TimelineLabelFitting.h"

#include "Support/Text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace {

// A fixed-width font: ten points per character.
double monospace(const QString& text)
{
    return 10.0 * double(Text::graphemeCount(text));
}

} // namespace

TEST(TimelineLabelFitting, FitsOrShortensWithAPeriod)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family");
    struct Case {
        const char* name;
        QString label;
        double width;
        QString expected;
    } cases[] = {
        {"whitespace collapsed when it fits", "  Team   sync\n\treview  ", 1000, "Team sync review"},
        {"exact fit", "Standup", 70, "Standup"},
        {"cut after a space trims it", "Quarterly planning", 100, "Quarterly."},
        {"collapsed tab trimmed at the cut", "Design\treview", 80, "Design."},
        {"only the period fits", "Quarterly planning", 10, "."},
        {"not even the period", "Quarterly planning", 9.99, ""},
        {"zero width", "Standup", 0, ""},
        {"negative width", "Standup", -5, ""},
        {"NaN width", "Standup", std::numeric_limits<double>::quiet_NaN(), ""},
        {"infinite width", "Standup", std::numeric_limits<double>::infinity(), ""},
        {"empty label", "   ", 100, ""},
        {"a character is never split", family, 40, family.left(family.indexOf(u' ') + 2) + "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineLabelFitting::fit(c.label, c.width, monospace), c.expected) << c.name;
}

TEST(TimelineLabelFitting, LabelsOverFiveHundredTwelveCharactersAreAlwaysShortened)
{
    const QString exactly(512, u'a');
    EXPECT_EQ(TimelineLabelFitting::fit(exactly, 1e9, monospace), exactly);
    EXPECT_EQ(TimelineLabelFitting::fit(QString(513, u'a'), 1e9, monospace), exactly + ".");
    // Counted in characters, not code units: 600 two-unit characters.
    QString wide;
    for (int i = 0; i < 600; ++i)
        wide += QStringLiteral("\U0001F600");
    EXPECT_EQ(TimelineLabelFitting::fit(wide, 1e9, monospace), wide.left(1024) + ".");
}
