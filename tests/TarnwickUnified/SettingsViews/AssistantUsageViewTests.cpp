/*
 * Checks the assistant usage page in two layers. The figures tests call the formatting functions
 * directly with hand-made snapshots, a fixed instant, UTC and American English, so they can
 * compare exact strings. The view tests build the page on an application model with an in-memory
 * usage store, and look at its widgets, its rendered chart and its accessibility texts. A snapshot
 * passed to the view takes the place of the store; without one the view reads the store while it
 * is shown, unless the model is in a check run.
 */
#include "SettingsViews/AssistantUsageView.h"
#include "AppModel/ModelCollaborators.h"

#include "AssistantRuntimes/AgentServices.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "MeetingBriefs/BriefRunEstimate.h"
#include "SettingsViews/AssistantGuardView.h"
#include "SettingsViews/AssistantProviderCard.h"
#include "SettingsViews/AssistantUsageChart.h"
#include "SettingsViews/AssistantUsageChartCard.h"
#include "SettingsViews/AssistantUsageFigures.h"
#include "SettingsViews/AssistantUsageSummaryCard.h"
#include "SettingsViews/UsageFigureRow.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

namespace Figures = AssistantUsageFigures;

constexpr Instant usageNow = TimelineModel::start; // 2025-03-10 09:00 UTC
// Seconds in a day, the unit in which instants are shifted throughout these tests.
constexpr double usageDay = 86400;

// Passed explicitly to the figures functions so that separators, dates and relative times do not
// depend on the machine's locale. The view itself is given no locale, so its tests format some
// expected texts with QLocale().
const QLocale american(QLocale::English, QLocale::UnitedStates);

// Usage preferences in memory that count how often the record was read.
class CountingUsagePreferences final : public AssistantUsagePreferences {
public:
    // Both reading functions count, because either one means that the record was looked at. Writes
    // are passed on without counting.
    std::optional<json::Value> value() const override
    {
        ++reads;
        return memory.value();
    }
    std::optional<json::Value> formerValue() const override
    {
        ++reads;
        return memory.formerValue();
    }
    Result<void, PrivateFiles::FileError> set(json::Value value) override { return memory.set(std::move(value)); }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override
    {
        return memory.keepAside(bytes);
    }

    MemoryUsagePreferences memory;
    // Mutable because the reading functions that increase it are const.
    mutable int reads = 0;
};

// A model with a usage store of its own, in UTC at the fixture's start.
struct UsagePageModel {
    explicit UsagePageModel(bool checkRun)
    {
        auto counting = std::make_unique<CountingUsagePreferences>();
        // The pointer is taken before the object is moved into the store. It stays valid because
        // the store owns the preferences and this fixture holds the store.
        preferences = counting.get();
        usage = std::make_shared<AssistantUsageStore>(
            std::move(counting), [] { return usageNow; }, [] { return QTimeZone::utc(); });
        // The model shares the same store, and it gets a fixed clock, a manual scheduler and
        // constant random and scale values, so that neither time nor chance alters what the page
        // shows.
        model = std::make_unique<AppModel>(std::make_unique<FixedCalendarSource>(),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(Settings{}),
                .clock = std::make_unique<tarnwick::testing::FixedClock>(usageNow),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); }},
                .checkRun = checkRun,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; },
                .agents = {.usage = usage}});
        model->systemTimeZoneChanged(QTimeZone::utc());
    }

    CountingUsagePreferences* preferences = nullptr; // owned by the store
    std::shared_ptr<AssistantUsageStore> usage;
    std::unique_ptr<AppModel> model;
};

// Builds one recorded call. `took` is in seconds, and passing std::nullopt leaves the call without
// an end, as for one still running. Without `tokens` the call counts as not having reported them.
AssistantUsageCall usageCall(int minutesAgo, BriefWriter writer, QString status, std::optional<double> took = 125,
    std::optional<AssistantTokenUsage> tokens = std::nullopt)
{
    const Instant started = usageNow - minutesAgo * 60.0;
    return {.id = QUuid::createUuid(),
        .writer = writer,
        .started = started,
        .ended = took ? std::optional(started + *took) : std::nullopt,
        .status = std::move(status),
        .usage = tokens};
}

// Calls by writer; `reported` of each writer's calls reported 100 input,
// 20 output and 10 cached tokens each.
AssistantUsageSnapshot usageWith(std::map<BriefWriter, std::int64_t> calls, std::int64_t reported = 0)
{
    // The history starts 40 days before the fixed time. Counted back from 10 March 2025 that is 29
    // January, the date the history note test expects.
    AssistantUsageSnapshot usage = AssistantUsageSnapshot::empty(usageNow - 40 * usageDay);
    for (const auto& [writer, count] : calls) {
        // A writer cannot have more reports than calls. With `reported` at 15, a writer with 30
        // calls gets 15 reports and one with 3 calls gets 3.
        const std::int64_t reports = std::min(count, reported);
        usage.totals[rawText(writer)] = {.calls = count,
            .reportedCalls = reports,
            .inputTokens = 100 * reports,
            .outputTokens = 20 * reports,
            .cachedTokens = 10 * reports};
        usage.lastUsed[rawText(writer)] = usageNow - 7200;
    }
    return usage;
}

// Each of the last 30 days with one call or none, today included.
AssistantUsageSnapshot usageOverAMonth()
{
    AssistantUsageSnapshot usage = usageWith({{BriefWriter::claude, 20}});
    for (int back = 29; back >= 0; --back) {
        // Leaves out the days whose distance from today gives remainder 1 when divided by 3:
        // yesterday, four days ago and so on up to 28. That drops 10 of the 30 days, and the 20
        // left match the 20 calls in the total. Taking 9 hours off the fixed time of 09:00 dates
        // each entry at midnight UTC.
        if (back % 3 != 1)
            usage.days.push_back({.date = usageNow - back * usageDay - 9 * 3600, .calls = 1});
    }
    return usage;
}

QStringList usageLabelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// How many separate ticks the rendered row `y` crosses: runs of pixels
// unlike the background at the row's trailing end.
int usageTickRuns(const QImage& image, int fromX, int y)
{
    // The last pixel of the row serves as the background, so the row must end in empty space; a
    // mark reaching the edge would turn the result around.
    const QRgb background = image.pixel(image.width() - 1, y);
    int runs = 0;
    bool inside = false;
    for (int x = fromX; x < image.width(); ++x) {
        const bool inked = image.pixel(x, y) != background;
        // Counts only the step from background to ink, so a tick several pixels wide or softened
        // at its edges is still one.
        if (inked && !inside)
            ++runs;
        inside = inked;
    }
    return runs;
}

// Counts paints and relayouts of a widget's descendants, the safeguards
// view (whose state is its own) aside.
class UsageRepaintCounter final : public QObject {
public:
    UsageRepaintCounter(QWidget& root, QWidget& ignored) : m_root(root), m_ignored(ignored)
    {
        // A filter on the application sees the events of all widgets, including those created
        // after the counter, which a filter on each present child would miss.
        qApp->installEventFilter(this);
    }
    ~UsageRepaintCounter() override { qApp->removeEventFilter(this); }

    int events = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint && event->type() != QEvent::LayoutRequest)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // The root itself counts too, because isAncestorOf() is false for a widget and itself. The
        // same holds for the ignored view, hence its separate comparison.
        if (widget && (widget == &m_root || m_root.isAncestorOf(widget))
            && widget != &m_ignored && !m_ignored.isAncestorOf(widget))
            ++events;
        // Returning false lets the event go on to its widget; the counter only watches.
        return false;
    }

private:
    QWidget& m_root;
    QWidget& m_ignored;
};

// Several passes, because handling one event can post others: a layout request, for example, leads
// to a repaint that is only delivered later.
void settleUsage()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace

TEST(AssistantUsageFigures, MostUsedWriterKeepsTheFirstOfATie)
{
    struct Case {
        std::map<BriefWriter, std::int64_t> calls;
        std::optional<BriefWriter> most;
        QString subtitle;
    };
    // A tie goes to Claude, listed before Codex. Percentages are of all calls and are rounded: 6
    // of 11 is 54.5 percent and reads 55%. The calendar-only writer's 9 calls still count in the
    // total, so Apple's single call is 10% and not 100%.
    const Case cases[] = {
        {{}, std::nullopt, QStringLiteral("0 calls (0%)")},
        {{{BriefWriter::claude, 5}, {BriefWriter::codex, 5}}, BriefWriter::claude, QStringLiteral("5 calls (50%)")},
        {{{BriefWriter::claude, 5}, {BriefWriter::codex, 6}}, BriefWriter::codex, QStringLiteral("6 calls (55%)")},
        // The calendar-only writer is never shown, however many calls it has.
        {{{BriefWriter::apple, 1}, {BriefWriter::none, 9}}, BriefWriter::apple, QStringLiteral("1 calls (10%)")},
        {{{BriefWriter::codex, 1234}}, BriefWriter::codex, QStringLiteral("1,234 calls (100%)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtitle.toStdString());
        const AssistantUsageSnapshot usage = usageWith(c.calls);
        EXPECT_EQ(Figures::mostUsedWriter(usage), c.most);
        const auto cards = Figures::summaryCards(usage, american);
        EXPECT_EQ(cards[3].value, c.most ? enumTitle(*c.most) : QStringLiteral("Not used"));
        EXPECT_EQ(cards[3].subtitle, c.subtitle);
    }
}

TEST(AssistantUsageFigures, CountsAreCompactInCardsAndTokensDashedUntilReported)
{
    EXPECT_EQ(Figures::compactNumber(999, american), QStringLiteral("999"));
    EXPECT_EQ(Figures::compactNumber(1234, american), QStringLiteral("1.23K"));
    EXPECT_EQ(Figures::compactNumber(1'500'000, american), QStringLiteral("1.5M"));
    EXPECT_EQ(Figures::share(1, 3, 1, american), QStringLiteral("33.3%"));

    // Calls without any token report: the token cards must show a dash, since a zero would claim
    // that nothing was used.
    const auto unreported = Figures::summaryCards(usageWith({{BriefWriter::claude, 1234}}), american);
    EXPECT_EQ(unreported[0].value, QStringLiteral("1.23K"));
    EXPECT_EQ(unreported[0].toolTip(), QStringLiteral("Preparation calls: 1.23K. Total across all providers"));
    EXPECT_EQ(unreported[1].value, QStringLiteral("\u2014"));
    EXPECT_EQ(unreported[1].toolTip(), QStringLiteral("Input tokens: \u2014. Total reported input"));
    EXPECT_EQ(unreported[2].spokenValue(), QStringLiteral("\u2014. Total reported output"));

    const auto reported = Figures::summaryCards(usageWith({{BriefWriter::claude, 30}, {BriefWriter::codex, 3}}, 15), american);
    EXPECT_EQ(reported[1].value, QStringLiteral("1.8K")); // 18 reports of 100
    // The same 18 reports at 20 output tokens each give 360, which is below a thousand and so
    // stays unabbreviated.
    EXPECT_EQ(reported[2].value, QStringLiteral("360"));
}

TEST(AssistantUsageFigures, LastUseReadsJustNowWithinAMinuteElseRelative)
{
    EXPECT_EQ(Figures::lastUsedText(std::nullopt, usageNow, american), QStringLiteral("Not recorded"));
    EXPECT_EQ(Figures::lastUsedText(usageNow - 30, usageNow, american), QStringLiteral("Just now"));
    // A last use slightly ahead of the current time also reads as just now, so the minute applies
    // in both directions.
    EXPECT_EQ(Figures::lastUsedText(usageNow + 59, usageNow, american), QStringLiteral("Just now"));
    EXPECT_EQ(Figures::lastUsedText(usageNow - 7200, usageNow, american), QStringLiteral("2 hr. ago"));
    EXPECT_EQ(Figures::lastUsedText(usageNow - 3 * usageDay, usageNow, american), QStringLiteral("3 days ago"));
}

TEST(AssistantUsageFigures, ChartScaleAndMarks)
{
    using Days = std::vector<AssistantUsageDay>;
    // The scale never ends below 1, even with no days at all, so the chart always has a height to
    // divide by.
    EXPECT_EQ(Figures::yScaleTop({}), 1);
    EXPECT_EQ(Figures::yScaleTop(Days{{usageNow, 0}, {usageNow, 1}}), 1);
    EXPECT_EQ(Figures::yScaleTop(Days{{usageNow, 0}, {usageNow, 7}}), 7);
    // Only whole marks draw: a scale to 1 is marked at 0 and 1 alone.
    EXPECT_EQ(Figures::yAxisMarks(1), (std::vector<std::int64_t>{0, 1}));
    // The marks go up in round steps and need not reach the top: a scale to 7 has a mark at 5 and
    // none at 7.
    EXPECT_EQ(Figures::yAxisMarks(7), (std::vector<std::int64_t>{0, 5}));
    EXPECT_EQ(Figures::yAxisMarks(30), (std::vector<std::int64_t>{0, 10, 20, 30}));
    EXPECT_EQ(Figures::axisMarkDays(7), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Over a month every fifth day is marked, counted from the first, which gives six marks and
    // ends at day 25 of 0 to 29.
    EXPECT_EQ(Figures::axisMarkDays(30), (std::vector<int>{0, 5, 10, 15, 20, 25}));
}

TEST(AssistantUsageFigures, HistoryNoteNamesTheCallsBeforeIt)
{
    AssistantUsageSnapshot usage = usageWith({{BriefWriter::claude, 2}});
    usage.days = {{.date = usageNow, .calls = 2}};
    EXPECT_EQ(Figures::historyNote(usage, QTimeZone::utc(), american), QStringLiteral("Dated history since Jan 29, 2025."));
    // Adds a writer whose calls are in the totals but in no day. The totals now come to 14 and the
    // dated days to 2, so the note has to account for the other 12.
    usage.totals[QStringLiteral("codex")].calls = 12;
    EXPECT_EQ(Figures::historyNote(usage, QTimeZone::utc(), american),
        QStringLiteral("Dated history since Jan 29, 2025. 12 earlier calls are included in totals without a daily "
                       "breakdown."));
}

TEST(AssistantUsageFigures, ProviderRowsDashWhatWasNeverReported)
{
    const auto zone = QTimeZone::utc();
    const auto labelsOf = [](const std::vector<Figures::ProviderRow>& rows) {
        QStringList labels;
        for (const auto& row : rows)
            labels << row.label;
        return labels;
    };

    // Calls but no reports: dashes and the unavailable texts.
    const AssistantUsageTotals unreported{.calls = 1200};
    const auto rows = Figures::providerRows(unreported, usageNow - 30, usageNow, zone, american);
    // Stops the test if the row count is off, because the checks below go by position: calls,
    // input, output, cached, average and last use.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (Figures::ProviderRow{"Calls", "1.2K", "1,200"}));
    EXPECT_EQ(rows[1], (Figures::ProviderRow{"Input", "\u2014", "Input tokens unavailable"}));
    EXPECT_EQ(rows[3].toolTip(), QStringLiteral("Cached: Cached input unavailable"));
    EXPECT_EQ(rows[4].detail, QStringLiteral("Average input unavailable"));
    EXPECT_EQ(rows[5].value, QStringLiteral("Just now"));
    // The expanded details leave out the token rows while nothing was reported, whereas the
    // summary rows keep their places and show dashes.
    EXPECT_EQ(labelsOf(Figures::providerDetails(unreported, usageNow, zone, american)),
        (QStringList{"Calls", "Last recorded"}));
    EXPECT_EQ(Figures::providerFootnote(unreported, american),
        QStringLiteral("Tokens reported for 0 of 1,200 calls. Averages use reported calls only. A dash means "
                       "unavailable."));

    // Never used: no last use.
    const auto unused = Figures::providerRows({}, std::nullopt, usageNow, zone, american);
    EXPECT_EQ(unused[5], (Figures::ProviderRow{"Last used", "\u2014", "Not recorded"}));
    EXPECT_EQ(Figures::providerDetails({}, std::nullopt, zone, american).size(), 1u);

    // Reported with no input: token rows, but no cache share.
    const AssistantUsageTotals noInput{.calls = 3, .reportedCalls = 2, .outputTokens = 4000};
    EXPECT_EQ(labelsOf(Figures::providerDetails(noInput, std::nullopt, zone, american)),
        (QStringList{"Calls", "Input tokens", "Output tokens", "Cached input", "Average input per run"}));
    EXPECT_EQ(Figures::providerRows(noInput, std::nullopt, usageNow, zone, american)[2],
        (Figures::ProviderRow{"Output", "4K", "4,000 output tokens"}));

    // 3001 input tokens over 3 reporting calls give 1000 with the remainder dropped; dividing by
    // all 4 calls would give 750. The cache share is 1000 of 3001, shown as 33.3%.
    const AssistantUsageTotals cached{.calls = 4, .reportedCalls = 3, .inputTokens = 3001, .cachedTokens = 1000};
    const auto details = Figures::providerDetails(cached, std::nullopt, zone, american);
    EXPECT_EQ(details[4].value, QStringLiteral("1,000")); // whole-number division
    EXPECT_EQ(details[5], (Figures::ProviderRow{"Input from cache", "33.3%", {}}));
}

TEST(AssistantUsageView, WithoutCallsShowsTheEmptyListAndNoFigures)
{
    UsagePageModel fixture(true);
    int opened = 0;
    // With no snapshot given and an empty store, the page has nothing to list: the empty text
    // shows and the figures are hidden altogether, not filled with zeros.
    AssistantUsageView view(SettingsPageModel::of(*fixture.model), fixture.model->agentServices(), std::nullopt, [&] { ++opened; });
    EXPECT_FALSE(view.emptyText().isHidden());
    EXPECT_TRUE(view.recentRows().empty());
    EXPECT_TRUE(view.figures().isHidden());
    EXPECT_EQ(view.closingNote().text(),
        QStringLiteral("Pellmoor activity on this computer, not account-wide usage or billing. Missing token reports "
                       "remain unavailable; cached input is included in input totals."));
    EXPECT_EQ(view.limitsButton().text(), QStringLiteral("Usage limits\u2026"));
    view.limitsButton().click();
    EXPECT_EQ(opened, 1);
}

TEST(AssistantUsageView, ShowsAFixturesFiguresAndListsItsNewestTwentyCalls)
{
    UsagePageModel fixture(false);
    AssistantUsageSnapshot usage = usageWith({{BriefWriter::claude, 5}, {BriefWriter::codex, 5}});
    // The calls are added newest first, from 1 to 25 minutes ago, so row 0 is the failed call, row
    // 1 the running one and the completed ones follow. There are 25 in all, five more than the
    // list shows.
    usage.recent.push_back(usageCall(1, BriefWriter::codex, QStringLiteral("Failed")));
    usage.recent.push_back(usageCall(2, BriefWriter::claude, QStringLiteral("Running"), std::nullopt));
    for (int i = 0; i < 23; ++i)
        usage.recent.push_back(usageCall(3 + i, BriefWriter::claude, QStringLiteral("Completed"), 60, AssistantTokenUsage{1200, 30, 5}));
    AssistantUsageView view(SettingsPageModel::of(*fixture.model), fixture.model->agentServices(), usage, {});

    EXPECT_TRUE(view.emptyText().isHidden());
    EXPECT_FALSE(view.figures().isHidden());
    // Both writers have 5 calls, so this also shows the tie rule at work in the card.
    EXPECT_EQ(view.summaryCards()[3]->card().value, QStringLiteral("Claude"));
    EXPECT_EQ(view.summaryCards()[1]->toolTip(), QStringLiteral("Input tokens: \u2014. Total reported input"));
    EXPECT_EQ(view.summaryCards()[1]->accessibleDescription(), QStringLiteral("\u2014. Total reported input"));

    ASSERT_EQ(view.recentRows().size(), 20u);
    const QStringList failed = usageLabelTexts(*view.recentRows()[0]);
    EXPECT_TRUE(failed.contains(QStringLiteral("Codex")));
    EXPECT_TRUE(failed.contains(QStringLiteral("Tokens not reported")));
    // usageCall() lets a call take 125 seconds unless told otherwise, and the expected text comes
    // from the same formatting function as the page's.
    EXPECT_TRUE(failed.contains(BriefRunEstimate::durationText(125) + QStringLiteral(" elapsed")));
    for (const QLabel* label : view.recentRows()[0]->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Failed")) {
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xFF, 0x9F, 0x0A));
        }
    }
    // Running: no elapsed line.
    for (const QString& text : usageLabelTexts(*view.recentRows()[1]))
        EXPECT_FALSE(text.endsWith(QStringLiteral(" elapsed"))) << text.toStdString();
    // Only the input count is formatted with the default locale here, because 1200 is the one
    // number large enough to be given a group separator.
    EXPECT_TRUE(usageLabelTexts(*view.recentRows()[2]).contains(Figures::fullCount(1200, QLocale()) + QStringLiteral(" input \u00b7 ")
        + QStringLiteral("30") + QStringLiteral(" output \u00b7 5 cached input")));
}

TEST(AssistantUsageView, ChartDrawsADayPerBarWithMarksEveryDayOrEveryFifth)
{
    UsagePageModel fixture(true);
    AssistantUsageView view(SettingsPageModel::of(*fixture.model), fixture.model->agentServices(), usageOverAMonth(), {});
    // Fixed and generous, so that the chart is laid out in full and its ticks stay far enough
    // apart to be counted in the image.
    view.resize(760, 1400);
    view.show();
    settleUsage();
    AssistantUsageChartCard& card = view.chartCard();
    AssistantUsageChart& chart = card.chart();

    struct Case {
        int pickerIndex;
        std::size_t bars;
        int marks;
    };
    // The longer period comes first, so the second round also checks that the chart drops from 30
    // bars to 7 and renews its marks, scale and spoken children.
    for (const Case& c : {Case{1, 30, 6}, Case{0, 7, 7}}) {
        SCOPED_TRACE(c.bars);
        card.periodPicker().setCurrentIndex(c.pickerIndex);
        settleUsage();
        EXPECT_EQ(card.dayCount(), int(c.bars));
        ASSERT_EQ(chart.bars().size(), c.bars);
        // Days of 0 and 1 calls: a scale from 0 to 1, marked at 0 and 1.
        EXPECT_EQ(chart.scaleTop(), 1);
        const AssistantUsageChart::Plot plot = chart.plot();
        ASSERT_EQ(plot.scale.size(), 2u);
        EXPECT_EQ(plot.scale[0].second, QStringLiteral("0"));
        EXPECT_EQ(plot.scale[1].second, QStringLiteral("1"));

        const QImage image = chart.grab().toImage();
        // Samples a row three pixels below the plot, where the day ticks are drawn, and starts one
        // pixel inside its left edge. Expected are six ticks for 30 days and seven for 7.
        EXPECT_EQ(usageTickRuns(image, int(plot.area.left()) + 1, int(plot.area.bottom()) + 3), c.marks);
        // Built from the same snapshot the view was given, so entry i is the day that bar i stands
        // for, including days without calls.
        const std::vector<AssistantUsageDay> series = usageOverAMonth().dailySeries(int(c.bars), usageNow, QTimeZone::utc());
        for (std::size_t i = 0; i < c.bars; ++i) {
            // A day with a call fills the plot's height; a day without keeps its place, empty.
            const QPoint nearTop(int(plot.bars[i].center().x()), int(plot.area.top()) + 2);
            const QColor seen = image.pixelColor(nearTop);
            // Little red and much blue is taken as the bar's colour. The bounds are loose, so the
            // check does not hang on one exact shade.
            EXPECT_EQ(seen.red() < 80 && seen.blue() > 180, series[i].calls == 1) << i;
        }

        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&chart);
        ASSERT_NE(spoken, nullptr);
        ASSERT_EQ(spoken->childCount(), int(c.bars));
        // Children run from the oldest day to the newest, so the last is today, which has one
        // call. The one before it is yesterday, a day that usageOverAMonth() leaves out, hence its
        // 0 calls.
        QAccessibleInterface* today = spoken->child(int(c.bars) - 1);
        EXPECT_EQ(today->text(QAccessible::Name), Figures::abbreviatedDate(usageNow, QTimeZone::utc(), QLocale()));
        EXPECT_EQ(today->text(QAccessible::Value), QStringLiteral("1 calls"));
        EXPECT_EQ(spoken->child(int(c.bars) - 2)->text(QAccessible::Description), QStringLiteral("0 calls"));
    }
}

TEST(AssistantUsageView, ProviderHeaderExpandsItsOwnCardAndSaysSo)
{
    UsagePageModel fixture(true);
    AssistantUsageView view(SettingsPageModel::of(*fixture.model), fixture.model->agentServices(), usageWith({{BriefWriter::claude, 3}}, 0), {});
    // Claude has calls in this snapshot and Codex has none, so the two cards show a used and an
    // unused header side by side.
    AssistantProviderCard& claude = *view.providerCards()[0];
    AssistantProviderCard& codex = *view.providerCards()[1];
    // Fetched once and asked again after each click, so the description has to follow the card's
    // state on the same interface.
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(&claude.header());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(QAccessible::Name), QStringLiteral("Claude reporting details"));
    EXPECT_EQ(header->text(QAccessible::Description), QStringLiteral("Collapsed"));
    EXPECT_TRUE(claude.header().used());
    EXPECT_FALSE(codex.header().used());
    EXPECT_EQ(codex.summaryRows()[5]->toolTip(), QStringLiteral("Last used: Not recorded"));

    claude.header().click();
    EXPECT_EQ(header->text(QAccessible::Description), QStringLiteral("Expanded"));
    EXPECT_FALSE(claude.details().isHidden());
    // The other card must stay closed, since each header opens only its own details.
    EXPECT_TRUE(codex.details().isHidden());
    QStringList shown;
    for (const UsageFigureRow* row : claude.detailRows())
        shown << row->label();
    EXPECT_EQ(shown, (QStringList{"Calls", "Last recorded"}));
    EXPECT_EQ(claude.footnote().text(),
        QStringLiteral("Tokens reported for 0 of 3 calls. Averages use reported calls only. A dash means unavailable."));

    claude.header().click();
    EXPECT_EQ(header->text(QAccessible::Description), QStringLiteral("Collapsed"));
    EXPECT_TRUE(claude.details().isHidden());
}

// Each case names whether the model is in a check run, whether a snapshot is passed, and whether
// the store may be read.
TEST(AssistantUsageView, ReadsTheStoreOnlyWhileShownAndNeverWithAFixtureOrInACheckRun)
{
    struct Case {
        const char* name;
        bool checkRun;
        bool fixture;
        bool reads;
    };
    for (const Case& c : {Case{"fixture", false, true, false}, Case{"check run", true, false, false},
             Case{"store", false, false, true}}) {
        SCOPED_TRACE(c.name);
        UsagePageModel fixture(c.checkRun);
        fixture.usage->save(usageWith({{BriefWriter::codex, 4}}));
        // Saving may itself read the record, so the count is set to zero only after the store has
        // been filled.
        fixture.preferences->reads = 0;
        AssistantUsageView view(SettingsPageModel::of(*fixture.model), fixture.model->agentServices(),
            c.fixture ? std::optional(usageWith({{BriefWriter::claude, 1}})) : std::nullopt, {});
        // Building the view must not touch the store; reading may begin only once it is shown.
        EXPECT_EQ(fixture.preferences->reads, 0);
        view.show();
        settleUsage();
        // Asks for a read directly, so the cases without reads show that the view declines the
        // request and not merely that no timer has fired yet.
        view.readStore();
        EXPECT_EQ(fixture.preferences->reads > 0, c.reads);
        EXPECT_EQ(view.polling(), c.reads);
        // The three sources have different totals to tell them apart: 1 from the passed snapshot,
        // 4 from the store, and 0 in a check run, which uses neither.
        EXPECT_EQ(view.usage().totalCalls(), c.fixture ? 1 : c.reads ? 4 : 0);
        view.hide();
        EXPECT_FALSE(view.polling());
    }
}

TEST(AssistantUsageView, TheSameSnapshotAgainChangesNothingOnScreen)
{
    UsagePageModel fixture(false);
    AssistantUsageSnapshot usage = usageOverAMonth();
    usage.recent.push_back(usageCall(5, BriefWriter::claude, QStringLiteral("Completed")));
    fixture.usage->save(usage);
    AssistantUsageView view(SettingsPageModel::of(*fixture.model), fixture.model->agentServices(), std::nullopt, {});
    view.resize(760, 1400);
    view.show();
    settleUsage();
    const QWidget* firstRow = view.recentRows().at(0);

    // Created only after the page has settled, so the paints of the first showing are not counted.
    // The safeguards view is left out because it may repaint for reasons of its own.
    UsageRepaintCounter counter(view, view.guardView());
    // The store still holds what was saved, so this read brings the same snapshot. Neither a
    // repaint nor a new layout may follow, and the first row must be the same widget.
    view.readStore();
    settleUsage();
    EXPECT_EQ(counter.events, 0);
    EXPECT_EQ(view.recentRows().at(0), firstRow);

    // A new call does reach the screen.
    usage.totals[QStringLiteral("claude")].calls += 1;
    fixture.usage->save(usage);
    view.readStore();
    settleUsage();
    EXPECT_GT(counter.events, 0);
    EXPECT_EQ(view.summaryCards()[0]->card().value, QStringLiteral("21"));
    EXPECT_EQ(view.recentRows().at(0), firstRow); // the same calls keep their rows
}

