/*
 * Builds the usage page once, as a column of safeguards, limits button, recent calls, figures and
 * closing note, then keeps it current from one snapshot. Showing the page reads the store at once
 * and starts a poll; each read passes through setUsage, which drops an unchanged snapshot, to
 * present, which fills the parts. The model's clock reaches present by a second path, through
 * followModel. The minute last presented ties the two together: it tells a page being shown again
 * whether its relative times have aged.
 */
#include "SettingsViews/AssistantUsageView.h"

#include "AppModel/PresentationClock.h"
#include "AssistantRuntimes/AgentServices.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "SettingsViews/AssistantGuardView.h"
#include "SettingsViews/AssistantProviderCard.h"
#include "SettingsViews/AssistantUsageChartCard.h"
#include "SettingsViews/AssistantUsageFigures.h"
#include "SettingsViews/AssistantUsageSummaryCard.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/UsageCardFlow.h"
#include "SettingsViews/UsageCardSurface.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

QLabel* usageLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent); // owned by its parent or the layout it joins
    // By default QLabel guesses whether a text is rich text; the plain format shows characters
    // such as "<" in a call's status as they are.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// "By provider" and its explanation on one line while the width holds both,
// else on two.
class UsageProviderHeading final : public QWidget {
public:
    explicit UsageProviderHeading(QWidget* parent) : QWidget(parent)
    {
        m_box = new QBoxLayout(QBoxLayout::LeftToRight, this); // owned by the heading
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(5);
        m_title = usageLabel(QStringLiteral("By provider"),
            TimelineTypeface::systemFont(TextStyle::title3, FontWeight::semibold), SettingsStyle::primaryText(), this);
        m_explanation = usageLabel(QStringLiteral("Reported tokens only \u00b7 retries count as separate calls"),
            TimelineTypeface::systemFont(TextStyle::caption), SettingsStyle::secondaryText(), this);
        m_box->addWidget(m_title, 0, Qt::AlignBottom);
        m_box->addStretch(1);
        m_box->addWidget(m_explanation, 0, Qt::AlignBottom);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The size hints are compared because they do not depend on the current direction, as the
        // labels' actual widths do. The 8 is the least gap: labels of 100 and 250 share a line
        // from a width of 358 and are stacked at 357.
        const bool fits = m_title->sizeHint().width() + m_explanation->sizeHint().width() + 8 <= event->size().width();
        const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Most resizes do not cross the threshold; leaving here spares them a new layout pass.
        if (m_box->direction() == direction)
            return;
        m_box->setDirection(direction);
        // Side by side, the two font sizes line up at their lower edge; stacked, both start at the
        // left.
        const Qt::Alignment align = fits ? Qt::AlignBottom : Qt::AlignLeft;
        m_box->setAlignment(m_title, align);
        m_box->setAlignment(m_explanation, align);
    }

private:
    QBoxLayout* m_box;
    QLabel* m_title;
    QLabel* m_explanation;
};

// One listed call: who, its status and start, its tokens and, once it
// ended, how long it took; then a divider.
QWidget* recentCallRow(const AssistantUsageCall& call, const QTimeZone& zone, QWidget* parent)
{
    const QLocale locale;
    auto* entry = new QWidget(parent); // owned by the recent list
    auto* column = new QVBoxLayout(entry); // owned by the entry
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The call's own lines sit 4 apart in this inner layout, while the outer column keeps 10
    // between them and the divider.
    auto* rows = new QVBoxLayout; // owned by the entry's column
    rows->setSpacing(4);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);

    auto* line = new QHBoxLayout; // owned by the rows
    line->addWidget(usageLabel(enumTitle(call.writer), TimelineTypeface::systemFont(TextStyle::caption, FontWeight::medium),
        SettingsStyle::primaryText(), entry));
    // The status is compared as text, so this literal must match the recorded word exactly; any
    // other status gets the secondary colour.
    const bool failed = call.status == QLatin1String("Failed");
    line->addWidget(usageLabel(call.status, caption, failed ? QColor(0xFF, 0x9F, 0x0A) : SettingsStyle::secondaryText(),
        entry));
    line->addStretch(1);
    line->addWidget(usageLabel(AssistantUsageFigures::abbreviatedDateShortTime(call.started, zone, locale), caption,
        SettingsStyle::secondaryText(), entry));
    rows->addLayout(line);
    // A call without a token report still gets its line, but in the secondary colour, so that it
    // does not read as a figure.
    rows->addWidget(usageLabel(AssistantUsageFigures::recentTokensText(call, locale), caption,
        call.usage ? SettingsStyle::primaryText() : SettingsStyle::secondaryText(), entry));
    if (const auto elapsed = AssistantUsageFigures::recentElapsedText(call))
        rows->addWidget(usageLabel(*elapsed, caption, SettingsStyle::secondaryText(), entry));
    column->addLayout(rows);
    column->addWidget(SettingsStyle::divider(entry));
    return entry;
}

} // namespace

// The snapshot is initialised from the members, not from the parameters, which have been moved
// from by then; this relies on m_model and m_fixture being declared before m_usage. The agents are
// held by reference and must outlive the page. Without a fixture the page starts on an empty
// snapshot, and the store is first read when the page is shown.
AssistantUsageView::AssistantUsageView(
    SettingsPageModel model, const AgentServices& agents, std::optional<AssistantUsageSnapshot> fixture,
    std::function<void()> openLimits, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_agents(agents)
    , m_fixture(std::move(fixture))
    , m_openLimits(std::move(openLimits))
    , m_usage(m_fixture ? *m_fixture : AssistantUsageSnapshot::empty(m_model.clock.currentDate()))
{
    auto* page = new QVBoxLayout(this); // owned by the page
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(18);

    // 1. The compact safeguards, never asking the guard where nothing real is shown.
    m_guard = new AssistantGuardView(AssistantGuardView::Options{.guard = m_agents.callGuard,
                                         .isFixture = m_fixture || m_model.demo || m_model.checkRun,
                                         .showsLimits = false},
        this); // owned by the page
    page->addWidget(m_guard);

    // 2. The way to the usage limits.
    m_limits = new QPushButton(QStringLiteral("Usage limits\u2026"), this); // owned by the page
    connect(m_limits, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a handler a click does nothing.
        if (m_openLimits)
            m_openLimits();
    });
    page->addWidget(m_limits, 0, Qt::AlignLeft);

    // 3. The recent calls.
    auto* recent = new UsageCard(16, 0, this); // owned by the page
    recent->setAccessibleName(QStringLiteral("Recent activity"));
    recent->content().addWidget(usageLabel(QStringLiteral("Recent activity"),
        TimelineTypeface::systemFont(TextStyle::headline), SettingsStyle::primaryText(), recent));
    recent->content().addSpacing(12);
    m_recentColumn = new QVBoxLayout; // owned by the card's column
    m_recentColumn->setSpacing(10);
    m_empty = usageLabel(QStringLiteral("No preparation yet. Your recent assistant runs will appear here."),
        TimelineTypeface::systemFont(TextStyle::body), SettingsStyle::secondaryText(), recent);
    m_empty->setWordWrap(true);
    // The empty text is item 0 of this column and the caption comes last; presentRecent inserts
    // the rows between them and counts on this order.
    m_recentColumn->addWidget(m_empty);
    m_recentColumn->addWidget(SettingsStyle::caption(
        QStringLiteral("Outcomes describe assistant calls, including retries; a completed call may still need brief "
                       "validation. No meeting titles or prompts are recorded here."),
        recent));
    recent->content().addLayout(m_recentColumn);
    page->addWidget(recent);

    // 4. The figures, once a call has been counted.
    m_figures = new QWidget(this); // owned by the page
    auto* figures = new QVBoxLayout(m_figures); // owned by the figures
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(18);
    auto* summary = new UsageCardFlow(64, 88, 6); // owned by the figures' column
    // Matched by index with the cards that summaryCards returns, so both must keep the same order.
    const std::array<std::pair<QString, QColor>, 4> symbols{{
        {QStringLiteral("\u21C4"), SettingsStyle::accent()},
        {QStringLiteral("\u25A4"), SettingsStyle::accent()},
        {QStringLiteral("\u25A4"), QColor(0x30, 0xD1, 0x58)},
        {QStringLiteral("\u25C9"), SettingsStyle::accent()},
    }};
    for (std::size_t i = 0; i < m_summary.size(); ++i) {
        m_summary[i] = new AssistantUsageSummaryCard(symbols[i].first, symbols[i].second, m_figures); // owned by the figures
        summary->addWidget(m_summary[i]);
    }
    figures->addLayout(summary);
    m_chart = new AssistantUsageChartCard(m_figures); // owned by the figures
    figures->addWidget(m_chart);
    figures->addWidget(new UsageProviderHeading(m_figures)); // owned by the figures
    auto* providers = new UsageCardFlow(140, 140, 8); // owned by the figures' column
    for (std::size_t i = 0; i < m_providers.size(); ++i) {
        // The card takes its writer from the same position in shownWriters, and present later asks
        // the card for it, so the figures cannot land on another writer's card.
        m_providers[i] = new AssistantProviderCard(AssistantUsageFigures::shownWriters[i], m_figures); // owned by the figures
        providers->addWidget(m_providers[i]);
    }
    figures->addLayout(providers);
    page->addWidget(m_figures);

    // 5. What these figures are and are not.
    m_note = SettingsStyle::caption(QStringLiteral("Pellmoor activity on this computer, not account-wide usage or "
                                                   "billing. Missing token reports remain unavailable; cached input is "
                                                   "included in input totals."),
        this);
    page->addWidget(m_note);
    page->addStretch(1);

    // Only the interval is set here; showEvent starts the timer and hideEvent stops it.
    m_poll.setInterval(pollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &AssistantUsageView::readStore);
    // The date moves on: "Just now" ages and the chart ends on the new day.
    m_model.followChanges(this, [this] { followModel(); });
    // Fills the page before it is first shown, so a fixture is complete without any read.
    present();
}

bool AssistantUsageView::readsStore() const
{
    // A fixture, demo mode, a check run or a missing store each rule out reading. showEvent asks
    // this too, so in those cases the poll never starts.
    return !m_fixture && !m_model.demo && !m_model.checkRun && m_agents.usage;
}

void AssistantUsageView::readStore()
{
    if (!readsStore())
        return;
    setUsage(m_agents.usage->snapshot());
}

std::int64_t AssistantUsageView::presentedMinuteNow() const
{
    // Whole minutes since the epoch: 179.5 seconds gives 2 and 180 gives 3. Comparing these
    // numbers makes frequent clock changes cost at most one refresh a minute.
    return std::int64_t(std::floor(m_model.clock.currentDate().unixSeconds() / 60));
}

void AssistantUsageView::followModel()
{
    if (!isVisible()) {
        // Forgetting the minute makes the next showEvent present even within the same minute,
        // since an empty optional equals no number. The work of a hidden page is thus put off, not
        // lost.
        m_presentedMinute.reset();
        return;
    }
    if (m_presentedMinute != presentedMinuteNow())
        present();
}

void AssistantUsageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // This comes before the store check because a fixture or demo page ages as well, though it is
    // never read.
    if (m_presentedMinute != presentedMinuteNow())
        present();
    if (!readsStore())
        return;
    // The timer first fires after a full interval, so without this read the page would show old
    // figures for three seconds.
    readStore();
    m_poll.start();
}

void AssistantUsageView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_poll.stop();
}

void AssistantUsageView::setUsage(AssistantUsageSnapshot usage)
{
    // The same record again changes nothing on screen.
    if (usage == m_usage)
        return;
    m_usage = std::move(usage);
    present();
}

void AssistantUsageView::present()
{
    m_presentedMinute = presentedMinuteNow();
    presentRecent();
    const bool counted = m_usage.totalCalls() >= 1;
    // The two sides are equal just when the current state is wrong: hidden though calls were
    // counted, or not hidden though none were. isHidden is used because isVisible is also false
    // while the page itself is not shown, as during construction.
    if (m_figures->isHidden() == counted)
        m_figures->setVisible(counted);
    // The recent list is already up to date here; the cards keep their former content while hidden
    // and are filled before the next paint once a call counts.
    if (!counted)
        return;
    const QLocale locale;
    const auto cards = AssistantUsageFigures::summaryCards(m_usage, locale);
    for (std::size_t i = 0; i < cards.size(); ++i)
        m_summary[i]->setCard(cards[i]);
    // One reading of the clock serves the chart and all provider cards, so their texts agree on
    // what "now" is.
    const Instant now = m_model.clock.currentDate();
    const QTimeZone zone = m_model.zone();
    m_chart->setUsage(m_usage, now, zone);
    for (AssistantProviderCard* card : m_providers)
        card->setFigures(AssistantUsageFigures::totalsOf(m_usage, card->writer()),
            AssistantUsageFigures::lastUsedOf(m_usage, card->writer()), now, zone);
}

void AssistantUsageView::presentRecent()
{
    // With 57 recorded calls the first 20 are listed, with 3 all of them.
    const std::size_t count = std::min(m_usage.recent.size(), listedCalls);
    std::vector<AssistantUsageCall> listed(m_usage.recent.begin(), m_usage.recent.begin() + std::ptrdiff_t(count));
    if (m_empty->isHidden() == listed.empty())
        m_empty->setVisible(listed.empty());
    // The rows are made again only when the listed calls changed.
    if (listed == m_listed)
        return;
    m_listed = std::move(listed);
    for (QWidget* row : m_recentRows)
        delete row; // owned by the recent list, which keeps no other reference
    m_recentRows.clear();
    const QTimeZone zone = m_model.zone();
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        m_recentRows.push_back(recentCallRow(m_listed[i], zone, m_empty->parentWidget()));
        // The offset of 1 skips the empty text, which keeps its place in the layout even when
        // hidden. Rows 0, 1 and 2 go to positions 1, 2 and 3, and the caption moves down each
        // time.
        m_recentColumn->insertWidget(int(i) + 1, m_recentRows.back());
    }
}

} // namespace tarnwick
