/*
 * Presents a prepared meeting's document together with the state of the work around it. The
 * constructor builds three hidden rows, and setContent() is the one entry that brings everything
 * up to date: it fills the shared toolbar, installs the actions, sets the rows from the model and
 * makes or updates the document. The toolbar may be taken over by another view, so ownership of
 * its actions is checked on each call. m_display holds the options applied by the previous call
 * and decides whether they are passed on again.
 */
#include "PrepViews/PrepDocumentLayout.h"

#include "AppModel/AppModel.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefFeedbackText.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefLoadingText.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "Briefs/BriefFeature.h"
#include "PrepViews/PrepActionsMenu.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {

PrepDocumentLayout::PrepDocumentLayout(AppModel& model, BriefFeature& feature, CompactBriefToolbar& toolbar,
    std::function<void(const Source&)> onSource, std::function<void(const PrepSource&)> onReference,
    BrowserWorkspace* browser, OutsideClickWatcherFactory outsideClicks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_feature(&feature)
    , m_toolbar(toolbar)
    , m_onSource(std::move(onSource))
    , m_onReference(std::move(onReference))
    , m_browser(browser)
    , m_outsideClicks(std::move(outsideClicks))
{
    setObjectName(QStringLiteral("prepDocumentLayout"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);

    // "Updating…": its indicator is made for the writer at work.
    m_updating = new QWidget(this);
    m_updating->setObjectName(QStringLiteral("prepUpdatingRow"));
    m_updating->setAccessibleName(BriefLoadingText::updating);
    auto* updatingRow = new QHBoxLayout(m_updating);
    updatingRow->setContentsMargins(24, 6, 24, 6);
    updatingRow->setSpacing(5);
    // Text and stretch go in first; the indicator is later inserted at index 0, before them.
    m_updatingText = new BriefLoadingText(BriefLoadingText::updating, m_updating);
    m_updatingText->setFont(caption);
    updatingRow->addWidget(m_updatingText);
    updatingRow->addStretch(1);
    m_updating->setVisible(false);
    m_column->addWidget(m_updating);

    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("prepAgentFailure"));
    // Plain text keeps Qt from reading markup into a failure message.
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setFont(caption);
    m_failure->setContentsMargins(18, 4, 18, 4);
    QPalette failurePalette = m_failure->palette();
    // Only the text colour role is replaced, with an orange worked out from the label's own
    // palette.
    failurePalette.setColor(QPalette::WindowText, BriefChromeColors::orange(failurePalette));
    m_failure->setPalette(failurePalette);
    m_failure->setVisible(false);
    m_column->addWidget(m_failure);

    m_feedbackRow = new QWidget(this);
    auto* feedbackRow = new QHBoxLayout(m_feedbackRow);
    feedbackRow->setContentsMargins(18, 0, 18, 8);
    m_feedback = new BriefFeedbackText(QString(), m_feedbackRow);
    m_feedback->setFont(caption);
    m_feedback->setObjectName(QStringLiteral("prepFeedback"));
    feedbackRow->addWidget(m_feedback, 1);
    m_feedbackRow->setVisible(false);
    // The column now holds updating, failure and feedback at indexes 0, 1 and 2; setContent()
    // relies on this order when it inserts the document.
    m_column->addWidget(m_feedbackRow);
}

// The document and the indicator are children held by unique_ptr. Members are destroyed before the
// QWidget base, and a deleted child leaves its parent, so neither is deleted twice.
PrepDocumentLayout::~PrepDocumentLayout()
{
    // The toolbar outlives this view; its actions are this view's.
    if (m_actions && m_toolbar.actions() == m_actions)
        m_toolbar.setActions(nullptr);
}

// Safe to call repeatedly: the document and actions are reused while they still stand. The toolbar
// is always given refreshFailed as false; an agent's failure appears in this view's own line
// instead.
void PrepDocumentLayout::setContent(const Event& event, const MeetingBriefReaderDocument& document)
{
    AppModel& model = m_model;
    // 1. The toolbar, with this panel's actions unless another view took the bar.
    m_toolbar.setState({
        .title = document.title,
        .generatedAt = document.generatedAt,
        .refreshFailed = false,
        .now = model.currentDate(),
        .stale = document.status.kind() == MeetingBriefReaderDocument::Status::Kind::stale,
        .stalenessExplanation = stalenessExplanation,
    });
    bool reordered = false;
    // m_actions turns null by itself when the menu is deleted, so both a lost menu and a toolbar
    // holding another view's actions lead to a new one.
    if (!m_actions || m_toolbar.actions() != m_actions) {
        // The callbacks are copied here, so a later setOpenAdaptiveControls() reaches only the
        // next menu made.
        auto* actions = new PrepActionsMenu(model, m_onReference, m_openAdaptiveControls);
        m_toolbar.setActions(actions);
        m_actions = actions;
        reordered = true;
    }
    m_actions->refresh();

    // An unset hook counts as no reduced motion; calling an empty std::function would throw.
    const DisplayOptions display{.reduceMotion = model.windowHooks().reduceMotion && model.windowHooks().reduceMotion()};
    // 2. "Updating…" only over a document that was produced before.
    const bool agentRunning = model.assistantState().agentRunEventID().has_value();
    std::optional<BriefWriter> writer;
    // The writer stays empty for a purely local preparation, and the indicator is then made
    // without one.
    if (agentRunning)
        writer = model.settings().prepAssistant == PrepAssistant::claude ? BriefWriter::claude : BriefWriter::codex;
    // A first preparation has no generatedAt, so the row stays hidden however busy the model is.
    showUpdatingRow((model.preparationState().prepBusy() || agentRunning) && document.generatedAt.has_value(), writer, display);

    // 3. The agent's failure, until the model clears it.
    const auto& failure = model.assistantState().agentFailure();
    m_failure->setText(failure ? message(*failure) : QString());
    m_failure->setVisible(failure.has_value());

    // 4. The live document.
    if (m_document) {
        // An existing document is updated in place; without one, and without a feature to read,
        // the rows stand alone.
        m_document->setContent(event, document);
    } else if (m_feature) {
        m_document = std::make_unique<LiveCompactBriefDocument>(
            LiveBriefSources::read(model), *m_feature, event, document, m_onSource, m_browser, this);
        if (m_outsideClicks)
            m_document->surface().setOutsideClickWatcherFactory(m_outsideClicks);
        connect(&m_document->surface(), &BriefReaderSurface::contentLayout, this, &PrepDocumentLayout::contentLayout);
        // Index 2 puts the document between the failure and feedback rows, and its stretch of 1
        // gives it the spare height.
        m_column->insertWidget(2, m_document.get(), 1);
        reordered = true;
    }
    // Widgets added later join the Tab order wherever Qt puts them; the bar
    // reads refresh, actions, minimise, close before the document.
    if (reordered) {
        QWidget::setTabOrder(m_actions->refreshButton(), m_actions->menuButton());
        QWidget::setTabOrder(m_actions->menuButton(), m_toolbar.minimizeButton());
        QWidget::setTabOrder(m_toolbar.minimizeButton(), m_toolbar.closeButton());
    }
    if (m_document && display != m_display)
        m_document->setDisplayOptions(display);

    // 5. The feedback line.
    m_feedback->setReduceMotion(display.reduceMotion);
    m_feedback->setMessage(model.preparationState().prepMessage());
    // The whole row is hidden, not just the text, so that its bottom margin of 8 takes no space.
    m_feedbackRow->setVisible(!model.preparationState().prepMessage().isEmpty());
    // Stored last, because the comparisons above and in showUpdatingRow() need the previous
    // options.
    m_display = display;
}

void PrepDocumentLayout::showUpdatingRow(bool shown, std::optional<BriefWriter> writer, const DisplayOptions& display)
{
    // The null check matters for a first local preparation: its empty writer equals the initial
    // m_writer, so the comparison alone would make no indicator. A change of writer, such as from
    // none to claude, replaces the indicator.
    if (shown && (!m_indicator || m_writer != writer)) {
        m_writer = writer;
        m_indicator = std::make_unique<BriefLoadingIndicator>(writer, true, m_updating);
        static_cast<QHBoxLayout*>(m_updating->layout())->insertWidget(0, m_indicator.get());
        // A new indicator needs the options even when they have not changed, as the comparison
        // below would then skip it.
        m_indicator->setDisplayOptions(display);
    }
    if (m_indicator && display != m_display)
        m_indicator->setDisplayOptions(display);
    if (display != m_display)
        m_updatingText->setDisplayOptions(display);
    m_updating->setVisible(shown);
}

} // namespace tarnwick
