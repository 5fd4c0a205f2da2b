/*
 * Checks the estimated meeting cost from its arithmetic to the badge, the tooltip bubble and the
 * logic that opens and closes it. Content tests compare texts and sample painted pixels. Presenter
 * tests drive hover and click calls in sequence and let real time pass in an event loop, so their
 * waits are tied to the presenter's grace period.
 */
#include "TimelineViews/MeetingCostBadge.h"

#include "ImageStatistics.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

void wait(int ms)
{
    // Runs an event loop instead of sleeping, because the presenter's delayed close can fire only
    // while events are processed.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(MeetingCostTooltip, LinesInDollarsWithLocaleMinutes)
{
    struct Case {
        MeetingCost cost;
        QLocale locale;
        QStringList lines;
    };
    // The cost is participants × minutes / 60 × rate, shown in whole dollars: 4 × 90.5 / 60 × 100
    // = 603.33 gives $603. Minutes keep at most two decimals, so 45.125 shows as 45.13. The German
    // row changes only the decimal sign of the minutes; the dollar amounts stay as they are.
    const Case cases[] = {
        {{.participants = 5, .durationMinutes = 30, .hourlyRateUSD = 150}, QLocale(QLocale::English),
         {"5 participants · estimated $375", "30 min × $150/hour per participant"}},
        {{.participants = 4, .durationMinutes = 90.5, .hourlyRateUSD = 100}, QLocale(QLocale::English),
         {"4 participants · estimated $603", "90.5 min × $100/hour per participant"}},
        {{.participants = 4, .durationMinutes = 90.5, .hourlyRateUSD = 100}, QLocale(QLocale::German),
         {"4 participants · estimated $603", "90,5 min × $100/hour per participant"}},
        {{.participants = 20, .durationMinutes = 45.125, .hourlyRateUSD = 87.5, .usesCurrentGroupMembership = true},
         QLocale(QLocale::English),
         {"20 participants · estimated $1,316", "45.13 min × $87.5/hour per participant",
          "Current group membership; unavailable RSVPs included."}},
    };
    for (const auto& c : cases) {
        const MeetingCostTooltipContent content{.cost = c.cost, .locale = c.locale};
        EXPECT_EQ(content.lines(), c.lines);
    }
}

TEST(MeetingCostBadge, AmberUntilThirteenParticipants)
{
    struct Case {
        int participants;
        QColor colour;
    };
    // Twelve and thirteen are the two sides of the limit, so moving it by one participant fails
    // here.
    for (const Case& c : {Case{12, QColor(0xE9AD58)}, Case{13, QColor(0xFF7B79)}}) {
        const MeetingCostBadge badge{.cost = {.participants = c.participants, .durationMinutes = 60, .hourlyRateUSD = 100}};
        EXPECT_EQ(badge.color(), c.colour);
        QImage image = testing::clearImage(int(badge.size().width()) + 1, 33);
        QPainter painter(&image);
        badge.paint(painter);
        painter.end();
        // The fill at 0.08 of the colour, away from text and outline.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        QColor fill = c.colour;
        // An opacity of 0.08 is 0.08 × 255 = 20.4, hence the alpha of 20 checked below.
        fill.setAlphaF(0.08f);
        // Unpremultiplying an alpha of 20 loses precision, hence the wide
        // colour tolerance beside the tight alpha.
        EXPECT_NEAR(qAlpha(argb.pixel(5, 16)), 20, 2);
        EXPECT_TRUE(testing::near(argb.pixel(5, 16), fill, 14));
    }
    const MeetingCostBadge badge{.cost = {.participants = 5, .durationMinutes = 30, .hourlyRateUSD = 150}};
    EXPECT_EQ(badge.text(), QStringLiteral("Est. cost $375"));
    EXPECT_EQ(badge.accessibilityLabel(), QStringLiteral("Estimated meeting cost, $375"));
    EXPECT_DOUBLE_EQ(badge.size().height(), 32);
}

TEST(MeetingCostTooltip, BubbleWithArrowOnTheBottomEdge)
{
    const MeetingCostTooltipContent content{.cost = {.participants = 5, .durationMinutes = 30, .hourlyRateUSD = 150}};
    // The body height depends on the content, so the image and the sampled rows are derived from
    // it. The arrow hangs below the body, and four pixels down only the column at 150 may be
    // painted.
    const double body = content.contentHeight();
    QImage image = testing::clearImage(302, int(body + MeetingCostTooltipContent::arrowHeight) + 2);
    QPainter painter(&image);
    content.paint(painter, 150);
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(150, int(body) + 4)), 200); // inside the arrow
    EXPECT_EQ(qAlpha(image.pixel(40, int(body) + 4)), 0);    // beside it
    EXPECT_GT(qAlpha(image.pixel(150, 5)), 200);

    MeetingCostTooltipWindow window;
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    window.setContent(content);
    EXPECT_EQ(window.width(), 301);
}

TEST(MeetingCostTooltipPresenter, GraceKeepsItOpenAcrossBadgeAndTooltip)
{
    MeetingCostTooltipPresenter presenter;
    // Leaving the badge only schedules the close. Coming back after 100 ms must cancel it, and the
    // next wait outlasts the grace period, so a close that was still pending would show up. The
    // final leave has no return and must close.
    presenter.updateHover(true);
    EXPECT_TRUE(presenter.isShowing());
    presenter.updateHover(false); // left the badge
    EXPECT_TRUE(presenter.dismissalPending());
    wait(100);
    presenter.updateHover(true); // entered the tooltip in time
    wait(MeetingCostTooltipPresenter::graceMs + 100);
    EXPECT_TRUE(presenter.isShowing());
    presenter.updateHover(false);
    wait(MeetingCostTooltipPresenter::graceMs + 150);
    EXPECT_FALSE(presenter.isShowing());
}

TEST(MeetingCostTooltipPresenter, ClickClosesAtOnceAndCancelsThePendingClose)
{
    MeetingCostTooltipPresenter presenter;
    // Counts each signal. Opening, closing, reopening and dismissing make four; the hover leaving
    // in between only schedules a close and must not add one.
    int changes = 0;
    QObject::connect(&presenter, &MeetingCostTooltipPresenter::showingChanged, [&](bool) { ++changes; });
    presenter.toggle();
    EXPECT_TRUE(presenter.isShowing());
    presenter.updateHover(false);
    // The click arrives while a close is pending. It must close at once and also drop the timer,
    // or the old close could hit the tooltip when it is opened again.
    presenter.toggle();
    EXPECT_FALSE(presenter.isShowing());
    EXPECT_FALSE(presenter.dismissalPending());
    presenter.toggle();
    presenter.dismiss();
    EXPECT_FALSE(presenter.isShowing());
    EXPECT_EQ(changes, 4);
}

} // namespace
} // namespace tarnwick
