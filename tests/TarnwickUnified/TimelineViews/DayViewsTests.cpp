/*
 * Checks the day overview, the day preview's header and back button, and the empty-day preview,
 * mostly through the values they compute: texts, font sizes, widths and help strings. Where only
 * the drawing can tell, a view is painted into a cleared image and the alpha of a region is
 * measured. The two builder functions supply inputs that differ only in what a test varies, and
 * the tests then change fields on the finished views, whose methods answer from the fields as they
 * stand at the call.
 */
#include "TimelineViews/DayViews.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The flag changes two fields together, the marker for a saved schedule and the status text, so a
// test can tell which wording comes from the field and which the view puts in its place.
DayOverviewView overview(double height, bool lastKnown = false)
{
    return {.geometry = DayOverviewGeometry(600, height, 1, 0),
            .showsLastKnownSchedule = lastKnown,
            .emptyDayStatusText = lastKnown ? QStringLiteral("Last-known schedule") : QStringLiteral("No events today"),
            .upNextHeading = QStringLiteral("Up next"),
            .upcomingEmptyStatusText = QStringLiteral("None in next 7 days"),
            .upcomingHelpText = QStringLiteral("Nothing in the next 7 days")};
}

TEST(DayOverviewView, SavedScheduleTextsByHeight)
{
    struct Case {
        double height;
        bool lastKnown;
        const char* status;
        const char* help;
    };
    // Heights 47 and 48 lie on either side of the switch from the short wording to the full one.
    // The help text stays full at both, and at 47 a schedule that is not a saved one keeps its own
    // status text.
    const Case cases[] = {
        {47, true, "Saved schedule", "Last-known schedule. Refresh to verify."},
        {48, true, "Last-known schedule", "Last-known schedule. Refresh to verify."},
        {47, false, "No events today", "No events today"},
    };
    for (const auto& c : cases) {
        const auto view = overview(c.height, c.lastKnown);
        EXPECT_EQ(view.statusText(), QString::fromLatin1(c.status));
        EXPECT_EQ(view.todayHelpText(), QString::fromLatin1(c.help));
    }
}

TEST(DayOverviewView, StatusSizeShrinksInProportionButNotBelowEleven)
{
    auto view = overview(80);
    view.emptyDayStatusText = QStringLiteral("Free");
    // At height 80 the proportional size is 0.23 × 80 = 18.4, which the cap brings down to 15; the
    // floor of 11 matters only for lower views.
    const double base = std::max(std::min(0.23 * 80, 15.0), 11.0);
    EXPECT_DOUBLE_EQ(view.statusFontSize(), base); // a short text keeps the base size
    const double column = view.geometry.todayRect().width();
    const QString wide = QStringLiteral("A status far too long to fit in the today column at all, really");
    const double fitted = view.fittedStatusFontSize(wide, column);
    EXPECT_LT(fitted, base);
    EXPECT_GE(fitted, 11);
    // At the floor the text may still be wider than the column, so its width says something about
    // the fit only above 11. There it should fill the column less one point of slack.
    if (fitted > 11) {
        EXPECT_NEAR(semiboldTextWidth(wide, fitted), column - 1, 1.5);
    }
    EXPECT_DOUBLE_EQ(view.fittedStatusFontSize(QString(), column), base); // empty keeps the base
    // A column of 1.5 leaves half a point after the slack, so no size fits and the result stops at
    // 11 instead of shrinking towards zero.
    EXPECT_DOUBLE_EQ(view.fittedStatusFontSize(wide, 1.5), 11);
    EXPECT_DOUBLE_EQ(view.captionSize(), 11);
    EXPECT_DOUBLE_EQ(overview(40).captionSize(), 9);
}

TEST(DayOverviewView, HoverGlowAndSecondaryInk)
{
    auto view = overview(80);
    view.upNext = DayOverviewView::UpNext{"Up next · Tue", "09:30", "Design review"};
    EXPECT_FALSE(view.showsGlow());
    view.hovered = true;
    EXPECT_TRUE(view.showsGlow());
    EXPECT_NEAR(view.secondaryInk().alphaF(), 0.52, 1e-3);
    // Each option is set on a fresh copy, so one change cannot hide the effect of another. Reduced
    // transparency takes away just the glow as far as is checked here; the two contrast settings
    // also raise the ink from 0.52 to 0.85.
    for (const auto change : {0, 1, 2}) {
        auto v = view;
        if (change == 0) v.reduceTransparency = true;
        if (change == 1) v.increasedContrast = true;
        if (change == 2) v.appearance = Appearance::highContrast;
        EXPECT_FALSE(v.showsGlow());
        if (change > 0) {
            EXPECT_NEAR(v.secondaryInk().alphaF(), 0.85, 1e-3);
        }
    }
    // The help starts with the text for an empty week even though an up-next entry is set: it is
    // taken from its own field and not derived from the entry.
    EXPECT_EQ(view.upNextHelpText(), QStringLiteral("Nothing in the next 7 days. Open this day's schedule"));
    // Paints without faults in both forms, and the glow adds ink around the text.
    const auto render = [](const DayOverviewView& v) {
        QImage image = testing::clearImage(600, 80);
        QPainter painter(&image);
        v.paint(painter);
        return testing::boxStatistic(image, v.geometry.upNextRect().toAlignedRect(), testing::alpha).mean;
    };
    // The copy differs from the hovered view in this one flag, so a higher mean alpha in the
    // up-next area can come only from the glow.
    auto plain = view;
    plain.hovered = false;
    EXPECT_GT(render(view), render(plain));
    EXPECT_GT(render(overview(80)), 0);
}

// Meetings are numbered from 0 for their ids, while a blocker uses its title as its id, so the
// titles passed in should differ from one another. Zero and an empty list give an empty summary.
DaySummary summaryOf(int meetings, std::vector<QString> blockers)
{
    DaySummary summary;
    for (int i = 0; i < meetings; ++i)
        summary.meetings.push_back({.id = QString::number(i), .title = "M"});
    for (const auto& title : blockers)
        summary.blockers.push_back({.id = title, .title = title, .allDay = true});
    return summary;
}

TEST(DayPreviewHeader, SummaryTexts)
{
    struct Case {
        DaySummary summary;
        const char* full;
        const char* compact;
    };
    // Meetings take precedence in both texts. With none, the full text names the first blocker and
    // the compact one counts the blockers, 2 here; with 3 meetings and 2 blockers the compact text
    // is 3, not 5. One meeting takes the singular.
    const Case cases[] = {
        {summaryOf(0, {"Vacation", "Other"}), "Vacation · All day", "2"},
        {summaryOf(1, {}), "1 meeting", "1"},
        {summaryOf(3, {"A", "B"}), "3 meetings · 2 all-day", "3"},
        {summaryOf(0, {}), "0 meetings", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayPreviewHeader::summaryText(c.summary), QString::fromUtf8(c.full));
        EXPECT_EQ(DayPreviewHeader::compactSummaryText(c.summary), QString::fromLatin1(c.compact));
    }
    const DayPreviewHeader header{.geometry = DayOverviewGeometry(600, 80, 1, 0), .summary = summaryOf(3, {"A"}),
                                  .dayLabel = "Tuesday"};
    EXPECT_EQ(header.summaryHelpText(), QStringLiteral("Tuesday · 3 meetings · 1 all-day"));
    EXPECT_EQ(DayPreviewHeader::pagesForAdjustment(true), 1);
    EXPECT_EQ(DayPreviewHeader::pagesForAdjustment(false), -1);
}

TEST(DayPreviewHeader, DayLabelSizeBisectsDownToNine)
{
    const QString label = QStringLiteral("Wednesday, 24 December");
    // A width of 1000 leaves the starting size of 11.5 untouched, and a width of 5 cannot be met
    // at any size, so the search ends at its lower bound of 9.
    EXPECT_DOUBLE_EQ(DayPreviewHeader::dayLabelFontSize(label, 1000, 1), 11.5);
    EXPECT_DOUBLE_EQ(DayPreviewHeader::dayLabelFontSize(label, 5, 1), 9);
    const double natural = semiboldTextWidth(label, 11.5);
    // Taking off the one point of slack leaves 90% of the natural width, which puts the answer
    // near 0.9 × 11.5 = 10.35, well between the two bounds, so that the search really has to run.
    const double width = natural * 0.9 + 1;
    const double size = DayPreviewHeader::dayLabelFontSize(label, width, 1);
    EXPECT_LT(size, 11.5);
    EXPECT_GT(size, 9);
    EXPECT_LE(semiboldTextWidth(label, size), width - 1);
    // Within one final halving step of the largest fitting size.
    EXPECT_GT(semiboldTextWidth(label, size + 2.5 / 256 * 2), width - 1 - 0.5);
}

TEST(DayPreviewHeader, BackButtonDarkensOnHover)
{
    const auto centre = [](bool hovered) {
        QImage image = testing::clearImage(40, 40);
        QPainter painter(&image);
        DayBackButton{.ink = DayPreviewHeader::ink(Appearance::lightText), .hovered = hovered}.paint(
            painter, QRectF(8, 8, 24, 24));
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32).pixel(12, 20); // inside the circle, off the chevron
    };
    // The margin of 20 alpha levels asks for a visible darkening, not a difference that rounding
    // could produce.
    EXPECT_GT(qAlpha(centre(true)), qAlpha(centre(false)) + 20);
    EXPECT_EQ(DayBackButton::help(), QStringLiteral("Return to current day"));
    EXPECT_EQ(DayBackButton::accessibilityLabel(), QStringLiteral("Back to current day"));
}

TEST(EmptyDayPreviewView, ColumnsAndTexts)
{
    EmptyDayPreviewView wide{.geometry = DayOverviewGeometry(1200, 90, 1, 0), .dayLabel = "Saturday"};
    EXPECT_DOUBLE_EQ(wide.illustrationWidth(), 180);
    EmptyDayPreviewView narrow{.geometry = DayOverviewGeometry(300, 90, 1, 0), .dayLabel = "Saturday"};
    EXPECT_DOUBLE_EQ(narrow.illustrationWidth(), 96);
    // The text gets what its leading edge, the drawing and a gap of 8 leave over: at 300 wide that
    // is 196 less the leading edge. The floor of 1 keeps the width positive when nothing is left.
    EXPECT_DOUBLE_EQ(narrow.textWidth(), std::max(300 - narrow.textLeadingEdge() - 96 - 8, 1.0));
    EmptyDayPreviewView tiny{.geometry = DayOverviewGeometry(10, 90, 1, 0)};
    EXPECT_DOUBLE_EQ(tiny.textWidth(), std::max(10 - tiny.textLeadingEdge() - tiny.illustrationWidth() - 8, 1.0));
    EXPECT_GE(tiny.textWidth(), 1);
    EXPECT_EQ(wide.statusText(), QStringLiteral("No meetings scheduled"));
    wide.showsLastKnownSchedule = true;
    EXPECT_EQ(wide.statusText(), QStringLiteral("Last-known: no meetings"));
    narrow.dayLabel = QStringLiteral("A very long day name that cannot fit");
    EXPECT_DOUBLE_EQ(narrow.dayLabelFontSize(), 12); // 0.8 × 15, then truncation
    EXPECT_DOUBLE_EQ(wide.dayLabelFontSize(), 15);

    // The drawing touches the trailing edge.
    QImage image = testing::clearImage(1200, 90);
    QPainter painter(&image);
    wide.paint(painter);
    painter.end();
    // The drawing is 180 wide, so it starts at 1200 − 180 = 1020. The stretch from 700 to 900 must
    // be wholly empty, which shows that neither the text nor the drawing runs into the space
    // between them.
    const auto trailing = testing::boxStatistic(image, QRect(1020, 0, 180, 90), testing::alpha);
    const auto gap = testing::boxStatistic(image, QRect(700, 0, 200, 90), testing::alpha);
    EXPECT_GT(trailing.mean, 5);
    EXPECT_EQ(gap.mean, 0);
}

} // namespace
} // namespace tarnwick
