/*
 * Shows the brief an assistant prepared for a meeting, along with the progress of a run, its
 * failure and hints about staleness. refresh() is where all of this is read from the sources: the
 * run row is updated in place, while the notices and the body are deleted and rebuilt when they
 * differ from the snapshot last shown. A palette change drops both snapshots and refreshes. The
 * text helpers turn entries and sources into detail lines, marking what no observed citation
 * backs. A source becomes a link only if its address passes a check, and a click repeats that
 * check against the current brief.
 */
#include "PrepViews/AgentBriefContent.h"

#include "AppModel/PreparationFeatureState.h"
#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefLinkOpener.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefNoticeParts.h"
#include "BriefViews/BriefPlainLabel.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "PrepViews/PrepSectionViews.h"
#include "Support/DisplayedHost.h"
#include "Support/LinkSafety.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

const QString agentBriefSeparator = QStringLiteral(" \u00B7 ");

// Each word's first letter upper case and the rest lower case, as a kind
// such as "recorded" is titled.
QString agentBriefCapitalised(const QString& text)
{
    QString result = text.toLower();
    // Only white space starts a new word: "open ITEM" becomes "Open Item", but "follow-up" becomes
    // "Follow-up".
    bool wordStart = true;
    for (QChar& character : result) {
        if (character.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            character = character.toUpper();
            wordStart = false;
        }
    }
    return result;
}

// A source title drawn as a link. The title is painted, never set as the
// button's text, so an "&" in it is shown and makes no shortcut.
class AgentSourceLinkButton final : public QAbstractButton {
public:
    AgentSourceLinkButton(const QString& title, const QString& help, QWidget* parent)
        : QAbstractButton(parent)
        , m_title(title)
    {
        setFont(TimelineTypeface::systemFont(TextStyle::callout));
        // The button's own text stays empty, so assistive tools learn the title from here.
        setAccessibleName(title);
        setAccessibleDescription(help);
        setToolTip(help);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // Makes Qt repaint when the pointer enters or leaves, which the underline in paintEvent()
        // relies on.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_title) + 1, metrics.height() + 2};
    }
    // Lets a long title shrink to 40 pixels, where paintEvent() elides it, without forcing a short
    // one wider: a title 200 pixels wide may go down to 40, while one of 25 keeps its 26.
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 40), sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = this->font();
        font.setUnderline(underMouse() || hasFocus());
        painter.setFont(font);
        painter.setPen(BriefChromeColors::link(palette()));
        // Takes back the two pixels of height that sizeHint() adds, one above and one below.
        const QRect text = rect().adjusted(0, 1, 0, -1);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(m_title, Qt::ElideRight, text.width()));
        PanelFocusRing::paintIfShown(painter, *this, 4);
    }

    // Return and Enter click as well as Space. The event ends here, since passed on it could reach
    // a parent such as a dialog with a default button.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QString m_title;
};

// A warning symbol before a wrapped orange line.
QLabel* addAgentBriefWarning(QVBoxLayout* column, QWidget* parent, const QString& text, TextStyle style)
{
    const QColor orange = BriefChromeColors::orange(parent->palette());
    const QFont font = TimelineTypeface::systemFont(style);
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // Two pixels less than the font's height, so 18 gives a symbol of 16. Aligned to the top, it
    // stays beside the first line when the text wraps.
    const int side = QFontMetrics(font).height() - 2;
    line->addWidget(new BriefSymbolView(AgentBriefContent::warningSymbol, side, orange, row), 0, Qt::AlignTop);
    QLabel* label = makePlainBriefLabel(text, font, orange, row);
    line->addWidget(label, 1);
    column->addWidget(row);
    return label;
}

// A section: a divider, its title and then its rows, in the returned column.
QVBoxLayout* addAgentBriefSection(QVBoxLayout* body, QWidget* parent, const QString& title)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("agentBriefSection"));
    section->setAccessibleName(title);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new PrepDivider(section));
    column->addWidget(makePlainBriefLabel(title, TimelineTypeface::systemFont(TextStyle::headline), std::nullopt, section));
    // Parented to the body, the section is deleted together with it on the next rebuild.
    body->addWidget(section);
    return column;
}

// A row's text over its caption-sized detail line.
QWidget* makeAgentBriefRow(QWidget* parent, const QString& text, const QString& detail)
{
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(makePlainBriefLabel(text, TimelineTypeface::systemFont(TextStyle::callout), std::nullopt, row, true));
    column->addWidget(makePlainBriefLabel(detail, TimelineTypeface::systemFont(TextStyle::caption),
        BriefChromeColors::secondary(parent->palette()), row));
    return row;
}

} // namespace

AgentBriefContent::AgentBriefContent(const PrepPanelSources& sources, QWidget* parent) : QWidget(parent), m_sources(sources)
{
    setObjectName(QStringLiteral("agentBriefContent"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);

    m_runRow = new QWidget(this);
    m_runRow->setObjectName(QStringLiteral("agentRunRow"));
    auto* run = new QHBoxLayout(m_runRow);
    run->setContentsMargins(0, 0, 0, 0);
    run->setSpacing(8);
    m_indicator = new BriefLoadingIndicator(std::nullopt, true, m_runRow);
    run->addWidget(m_indicator);
    m_stage = makePlainBriefLabel(preparingText, TimelineTypeface::systemFont(TextStyle::callout), std::nullopt, m_runRow);
    run->addWidget(m_stage, 1);
    m_cancel = new BriefChromeButton(cancelTitle, {}, m_runRow);
    m_cancel->setAccessibleDescription(QStringLiteral("Stops the assistant's preparation of this meeting"));
    m_cancel->setToolTip(QStringLiteral("Stop preparing this meeting"));
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    // Only asks for the cancellation. The row stays until a refresh() finds that no run is
    // reported any more.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_sources.agentLifecycle.cancelPreparation(); });
    run->addWidget(m_cancel);
    // Hidden until refresh() finds a run.
    m_runRow->setVisible(false);
    m_column->addWidget(m_runRow);
    // The stretch must stay last, as it keeps the parts at the top. The rebuild functions insert
    // above it: the notices at index 1, the body right after them.
    m_column->addStretch(1);
}

AgentBriefContent::~AgentBriefContent() = default;

void AgentBriefContent::refresh()
{
    const PrepPanelSources& sources = m_sources;
    // A run may be under way while an earlier brief is still there, and then both are shown.
    const bool running = sources.assistant.agentRunEventID().has_value();
    const std::optional<ValidatedBrief>& brief = sources.assistant.agentBrief();

    // 1. The run row, with the stage the run reports.
    const bool reduceMotion = sources.reduceMotion();
    m_indicator->setDisplayOptions({.reduceMotion = reduceMotion});
    m_cancel->setReduceMotion(reduceMotion);
    const QString stage = sources.assistant.agentStage().isEmpty() ? preparingText : sources.assistant.agentStage();
    // Setting the text only when it differs spares a new layout on refreshes that bring no news.
    if (m_stage->text() != stage)
        m_stage->setText(stage);
    m_runRow->setVisible(running);

    // 2. to 4. The failure, the staleness and, with neither brief nor run, the guidance.
    const NoticeState notices{
        .failure = sources.assistant.agentFailure(),
        .stale = sources.agentLifecycle.isStale(),
        .guidance = !brief && !running,
    };
    // The snapshot is empty before the first refresh, so it differs even from a state without any
    // notice. That way m_notices exists by the time rebuildBody() looks up its place in the
    // column.
    if (notices != m_shownNotices)
        rebuildNotices(notices);

    // 5. The brief, rebuilt only when it changed; its caption ages with the clock.
    if (!brief) {
        // Deleting null does nothing, so this may run on each refresh without a brief. The caption
        // is a child of the body and goes with it, hence its pointer is cleared too.
        delete m_body;
        m_body = nullptr;
        m_caption = nullptr;
        m_shownBrief.reset();
        return;
    }
    if (brief != m_shownBrief)
        rebuildBody(*brief);
    const QString caption = captionLine(*brief, sources.timeText(brief->generatedAt, false), sources.now());
    if (m_caption->text() != caption)
        m_caption->setText(caption);
}

void AgentBriefContent::rebuildNotices(const NoticeState& state)
{
    // The old labels are children of this widget and die with it, so the pointers to them are
    // cleared before any new ones are made. A deleted widget also leaves its layout by itself.
    delete m_notices;
    m_failure = m_stale = m_guidance = nullptr;
    m_shownNotices = state;
    m_notices = new QWidget(this);
    auto* column = new QVBoxLayout(m_notices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (state.failure)
        m_failure = addAgentBriefWarning(column, m_notices, message(*state.failure), TextStyle::callout);
    if (state.stale)
        m_stale = addAgentBriefWarning(column, m_notices, staleText, TextStyle::caption);
    if (state.guidance) {
        m_guidance = makePlainBriefLabel(guidanceText, TimelineTypeface::systemFont(TextStyle::callout),
            BriefChromeColors::secondary(palette()), m_notices);
        column->addWidget(m_guidance);
    }
    // Hidden when empty, since a visible widget without content would still cost the column's
    // spacing of 14.
    m_notices->setVisible(state.failure || state.stale || state.guidance);
    // Index 0 is the run row, so the notices come directly below it.
    m_column->insertWidget(1, m_notices);
}

void AgentBriefContent::rebuildBody(const ValidatedBrief& brief)
{
    // Takes the old caption, rows and link buttons with it, along with their click connections.
    delete m_body;
    // Kept as the snapshot that refresh() compares with the current brief to decide on the next
    // rebuild.
    m_shownBrief = brief;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("agentBriefBody"));
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    const QColor secondary = BriefChromeColors::secondary(palette());
    const QFont callout = TimelineTypeface::systemFont(TextStyle::callout);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);
    const std::set<QString>& observed = brief.observedCitationIDs;
    const BriefCandidate& candidate = brief.candidate;

    // Left empty here; refresh() fills it right after this method returns, and again whenever the
    // wording changes.
    m_caption = makePlainBriefLabel(QString(), caption, secondary, m_body);
    m_caption->setObjectName(QStringLiteral("agentBriefCaption"));
    body->addWidget(m_caption);

    const auto addCited = [&](QVBoxLayout* section, const BriefCandidate::Cited& entry) {
        section->addWidget(makeAgentBriefRow(m_body, entry.text, citedDetail(entry, observed)));
    };
    addCited(addAgentBriefSection(body, m_body, QStringLiteral("Summary")), candidate.summary);
    // Context and actions are left out altogether when empty, whereas the summary, talking points,
    // questions and sources keep their headings in any case.
    if (!candidate.context.empty()) {
        QVBoxLayout* section = addAgentBriefSection(body, m_body, QStringLiteral("Since last time"));
        for (const auto& entry : candidate.context)
            addCited(section, entry);
    }
    if (!candidate.actions.empty()) {
        QVBoxLayout* section = addAgentBriefSection(body, m_body, QStringLiteral("Actions to confirm"));
        for (const auto& action : candidate.actions)
            section->addWidget(makeAgentBriefRow(m_body, action.text, actionDetail(action, observed)));
    }
    QVBoxLayout* talkingPoints = addAgentBriefSection(body, m_body, QStringLiteral("Suggested talking points"));
    for (const auto& entry : candidate.talking_points)
        addCited(talkingPoints, entry);
    QVBoxLayout* questions = addAgentBriefSection(body, m_body, QStringLiteral("Suggested questions"));
    for (const auto& entry : candidate.questions)
        addCited(questions, entry);

    QVBoxLayout* sources = addAgentBriefSection(body, m_body,
        QStringLiteral("Sources (%1)").arg(candidate.sources.size()));
    for (const auto& source : candidate.sources) {
        auto* row = new QWidget(m_body);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        // Only a safe https page becomes a link; any other address stays text.
        if (sourceLink(source)) {
            // The dereference holds because sourceLink() has a value only where sourceURL() has
            // one. An address without a displayable host still gets a description.
            const QString host = DisplayedHost::of(*sourceURL(source));
            auto* link = new AgentSourceLinkButton(source.title, host.isEmpty() ? QStringLiteral("Approved source") : host, row);
            // The source is captured by value, as a reference into the brief could dangle once the
            // brief is replaced. openSource() then looks for an equal one in the current brief.
            connect(link, &QAbstractButton::clicked, this, [this, source] { openSource(m_sources, source); });
            column->addWidget(link, 0, Qt::AlignLeft);
        } else {
            column->addWidget(makePlainBriefLabel(source.title, callout, std::nullopt, row));
        }
        column->addWidget(makePlainBriefLabel(sourceDetail(source, observed), caption, secondary, row));
        sources->addWidget(row);
    }

    if (!brief.limitations.isEmpty()) {
        QVBoxLayout* missing = addAgentBriefSection(body, m_body, QStringLiteral("Missing context"));
        for (const QString& limitation : brief.limitations)
            missing->addWidget(makePlainBriefLabel(limitation, callout, secondary, m_body, true));
    }
    // Finds its place by the notices, which is why refresh() has to deal with them before the
    // body.
    m_column->insertWidget(m_column->indexOf(m_notices) + 1, m_body);
}

void AgentBriefContent::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The rebuilt parts took their colours from the palette they were made under.
    if (event->type() == QEvent::PaletteChange && (m_shownNotices || m_shownBrief)) {
        // Without its snapshots refresh() sees a difference and builds both parts anew. Before the
        // first refresh neither is set and there is nothing to recolour.
        m_shownNotices.reset();
        m_shownBrief.reset();
        refresh();
    }
}

// Gives two lines: provider and time, then freshness and coverage. Underscores in the coverage
// become spaces, so "a_b" reads "a b"; replace() works in place and therefore gets a copy.
QString AgentBriefContent::captionLine(const ValidatedBrief& brief, const QString& shortTime, Instant now)
{
    return QStringLiteral("Prepared with ") + enumTitle(brief.provider) + agentBriefSeparator + shortTime + QLatin1Char('\n')
        + brief.freshness(now) + agentBriefSeparator + QString(brief.coverage).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// One unobserved id is enough to fail: ids "s1" and "s2" with only "s1" observed give false. An
// empty list gives true, as there is no id that could fail.
bool AgentBriefContent::evidenced(const QStringList& sourceIDs, const std::set<QString>& observed)
{
    return std::ranges::all_of(sourceIDs, [&observed](const QString& id) { return observed.contains(id); });
}

// A recorded entry that cites s1 and s2, with only s1 observed, reads "Recorded · s1, s2 ·
// evidence unverified". Without ids the middle part is dropped.
QString AgentBriefContent::citedDetail(const BriefCandidate::Cited& entry, const std::set<QString>& observed)
{
    QString detail = agentBriefCapitalised(entry.kind);
    if (!entry.source_ids.isEmpty())
        detail += agentBriefSeparator + entry.source_ids.join(QStringLiteral(", "));
    // Only the kind "recorded" is ever marked. The comparison is exact and uses the raw kind, not
    // the capitalised one shown.
    if (entry.kind == u"recorded" && !evidenced(entry.source_ids, observed))
        detail += agentBriefSeparator + QStringLiteral("evidence unverified");
    return detail;
}

// Gives owner, status and date in that order, with a placeholder for each that is absent. The
// action's own status is withheld unless all its ids were observed: no owner, an unobserved id and
// no date give "Owner unknown · Status unknown · Date unknown".
QString AgentBriefContent::actionDetail(const BriefCandidate::Action& action, const std::set<QString>& observed)
{
    return QStringList{
        action.owner.value_or(QStringLiteral("Owner unknown")),
        evidenced(action.source_ids, observed) ? action.status : QStringLiteral("Status unknown"),
        action.recorded_at.value_or(QStringLiteral("Date unknown")),
    }.join(agentBriefSeparator);
}

QString AgentBriefContent::sourceDetail(const BriefCandidate::Source& source, const std::set<QString>& observed)
{
    QString detail = source.record_date.value_or(QStringLiteral("Date unknown")) + agentBriefSeparator
        + (observed.contains(source.id) ? QStringLiteral("Observed source") : QStringLiteral("Unverified source link"));
    // Reads sourceURL() and not sourceLink(), so the host is also shown for an address that did
    // not become a link, such as a plain http one.
    if (const std::optional<QUrl> url = sourceURL(source); url && !url->host().isEmpty())
        detail += agentBriefSeparator + DisplayedHost::of(*url);
    return detail;
}

std::optional<QUrl> AgentBriefContent::sourceURL(const BriefCandidate::Source& source)
{
    if (!source.url || source.url->trimmed().isEmpty())
        return std::nullopt;
    // Strict mode turns a malformed address down where the tolerant one would try to repair it.
    // The result may still have any scheme; narrowing that is left to sourceLink().
    QUrl url(*source.url, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Decides both whether a source is drawn as a link and whether a click on it may open, so the two
// cannot disagree.
std::optional<QUrl> AgentBriefContent::sourceLink(const BriefCandidate::Source& source)
{
    std::optional<QUrl> url = sourceURL(source);
    if (!url || !LinkResolver::safeHTTPS(*url))
        return std::nullopt;
    return url;
}

// Goes from the brief to the address and then to the mode of the program, and returns false at the
// first step that stops it. The browser is reached only after all of them.
bool AgentBriefContent::openSource(const PrepPanelSources& sources, const BriefCandidate::Source& source)
{
    // A click can land after the brief changed: only a source it still holds opens.
    const std::optional<ValidatedBrief>& brief = sources.assistant.agentBrief();
    if (!brief || std::ranges::find(brief->candidate.sources, source) == brief->candidate.sources.end())
        return false;
    const std::optional<QUrl> link = sourceLink(source);
    if (!link)
        return false;
    // In a demo the click leaves a message in the preparation state instead of opening a page, and
    // it counts as not opened.
    if (sources.demo) {
        sources.preparation.setPrepMessage(demoSourceMessage);
        return false;
    }
    // A check run stops here without a message, so it never gets to the browser.
    if (sources.checkRun)
        return false;
    return openCheckedBriefLink(&sources.browser, *link);
}

} // namespace tarnwick
