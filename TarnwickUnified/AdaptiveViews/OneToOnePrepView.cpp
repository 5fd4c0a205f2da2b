/*
 * Presents one meeting's preparation as a compact document, with progress, failure and message
 * lines around it and actions placed in a shared toolbar. document() turns whatever the model
 * holds into a single reader document, and refresh() spreads that over the toolbar, the progress
 * row and the document widget. Open flags, partly here and partly in the adaptive lifecycle, drive
 * four sheets through syncSheets(). The note draft and its saving state live here, so they outlast
 * the note sheet. The constructor leaves the content empty; refresh() has to be called for it.
 */
#include "AdaptiveViews/OneToOnePrepView.h"

#include "AdaptiveStorage/AdaptivePreparation.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/OneToOneFullSheet.h"
#include "AdaptiveViews/OneToOneNoteSheet.h"
#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/EventActivation.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/PreparationLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefLinkOpener.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefLoadingText.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefReaderSurface.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/MeetingBriefPreparationDocument.h"
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"
#include "AppModel/OneToOnePrep.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace tarnwick {

namespace {

// The caption lines sit 28 points in from both edges.
constexpr int oneToOneInset = 28;

// Makes a line that takes no room until refresh() has a text for it and shows it.
QLabel* oneToOneCaptionLine(const QColor& colour, QWidget* parent)
{
    QLabel* line = makePlainBriefLabel(QString(), TimelineTypeface::systemFont(TextStyle::caption), colour, parent, true);
    line->setContentsMargins(oneToOneInset, 4, oneToOneInset, 4);
    line->setVisible(false);
    return line;
}

} // namespace

// Builds the parts that stay for the view's lifetime. The document widget and the toolbar's
// buttons are made by refresh(), so m_more, which popup() uses, does not exist before the first
// refresh().
OneToOnePrepView::OneToOnePrepView(AppModel& model, BriefFeature& feature, CompactBriefToolbar& toolbar, Event event,
    BrowserWorkspace* browser, OutsideClickWatcherFactory outsideClicks, AgentContentFactory agentContent, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_feature(&feature)
    , m_toolbar(toolbar)
    , m_event(std::move(event))
    , m_browser(browser)
    , m_outsideClicks(std::move(outsideClicks))
    , m_agentContent(std::move(agentContent))
{
    setObjectName(QStringLiteral("oneToOnePrepView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);

    // The progress row: what is at work, and "Cancel" for any of it.
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("oneToOneProgress"));
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(oneToOneInset, 6, oneToOneInset, 6);
    progress->setSpacing(5);
    m_progressTitle = preparingTitle;
    m_progressText = new BriefLoadingText(m_progressTitle, m_progress);
    m_progressText->setFont(caption);
    progress->addWidget(m_progressText);
    progress->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_progress);
    cancel->setAccessibleName(cancel->text());
    cancel->setFont(caption);
    cancel->setAutoDefault(false);
    progress->addWidget(cancel);
    m_progress->setVisible(false);
    m_column->addWidget(m_progress);
    // The handlers hold a guarded pointer, so a click after the model is gone does nothing instead
    // of reaching a deleted object.
    const QPointer<AppModel> guarded(&model);
    connect(cancel, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            guarded->agentLifecycle().cancelPreparation();
    });

    m_failure = oneToOneCaptionLine(BriefChromeColors::orange(palette()), this);
    m_failure->setObjectName(QStringLiteral("oneToOneAgentFailure"));
    m_column->addWidget(m_failure);
    m_prepMessage = oneToOneCaptionLine(BriefChromeColors::secondary(palette()), this);
    m_prepMessage->setObjectName(QStringLiteral("oneToOnePrepMessage"));
    m_column->addWidget(m_prepMessage);
    m_adaptiveMessage = oneToOneCaptionLine(BriefChromeColors::secondary(palette()), this);
    m_adaptiveMessage->setObjectName(QStringLiteral("oneToOneAdaptiveMessage"));
    m_column->addWidget(m_adaptiveMessage);

    // Four sheets, each following its flag; dismissing one writes it back.
    const auto bind = [this](std::function<bool()> read, std::function<void(bool)> write,
                          AdaptiveSheetBinding::Factory make) {
        return new AdaptiveSheetBinding(*this, std::move(read), std::move(write), std::move(make));
    };
    // The flag is the truth and the sheet follows it: the first function reads it, the second
    // stores a change, the third makes the dialog. The write goes through setNoteOpen() so that
    // listeners hear of a dismissal too.
    m_noteSheet = bind([this] { return m_noteOpen; }, [this](bool open) { setNoteOpen(open); },
        [this](QWidget* parent) -> std::unique_ptr<QDialog> {
            return std::make_unique<OneToOneNoteSheet>(m_model, *this, parent);
        });
    AdaptiveLifecycle& adaptive = model.adaptiveLifecycle();
    // These two have their flags in the adaptive lifecycle rather than in this view, which is why
    // its two signals are connected to syncSheets() below. The connections come last because
    // syncSheets() uses all four bindings without a null check.
    m_inspectorSheet = AdaptiveSheetBinding::instructions(*this, model, [] { return true; });
    m_historySheet = AdaptiveSheetBinding::history(*this, model, [] { return true; });
    m_fullSheet = bind([this] { return m_fullDetails; }, [this](bool open) { setFullDetails(open); },
        [this](QWidget* parent) -> std::unique_ptr<QDialog> {
            return std::make_unique<OneToOneFullSheet>(m_model, m_event, m_agentContent, parent);
        });
    connect(&adaptive, &AdaptiveLifecycle::inspectorChanged, this, &OneToOnePrepView::syncSheets);
    connect(&adaptive, &AdaptiveLifecycle::historyVisibleChanged, this, &OneToOnePrepView::syncSheets);
}

// The comparison matters when another view has put its own actions in the bar since: those must
// stay when this view goes.
OneToOnePrepView::~OneToOnePrepView()
{
    // The toolbar outlives this view; its actions are this view's.
    if (m_actions && m_toolbar.actions() == m_actions)
        m_toolbar.setActions(nullptr);
}

// A published preparation takes precedence over the local draft; the result is empty when there is
// neither.
std::optional<PrepArtifactV2> OneToOnePrepView::shownArtifact(AppModel& model)
{
    const AdaptiveLifecycle& adaptive = model.adaptiveLifecycle();
    return adaptive.adaptiveArtifact() ? adaptive.adaptiveArtifact() : adaptive.adaptiveLocalDraft();
}

// Having no artifact counts as a match, since nothing shown can then belong to another context.
// Otherwise both the occurrence and the calendar binding must agree: the same occurrence under a
// changed binding is a mismatch.
bool OneToOnePrepView::preparationMatchesEvent(AppModel& model, const Event& event)
{
    const std::optional<PrepArtifactV2> artifact = shownArtifact(model);
    if (!artifact)
        return true;
    return artifact->plan.scope.occurrenceID == event.id
        && artifact->plan.scope.calendarBinding == model.bindings().preparationBinding(event);
}

// Any one of the three kinds of work is enough. The result drives the progress row, the refreshing
// status and whether the menu's refresh entry is enabled.
bool OneToOnePrepView::running(AppModel& model)
{
    return model.preparationState().prepBusy() || model.agentLifecycle().isRunning() || model.assistantState().agentRunEventID().has_value();
}

// Keeps the identity, title, metadata and status of the base and replaces its sources and
// sections. Sections come in a fixed order: context, points, context notes, provenance. One with
// nothing to show is left out, so no heading stands alone.
MeetingBriefReaderDocument OneToOnePrepView::presentationDocument(
    const OneToOnePrepPresentation& presentation, MeetingBriefReaderDocument base)
{
    using Item = MeetingBriefReaderDocument::Item;
    using Section = MeetingBriefReaderDocument::Section;
    const auto item = [](QString id, QString body, std::optional<QString> label, MeetingBriefReaderDocument::Style style) {
        return Item{.id = std::move(id), .style = style, .label = std::move(label), .body = std::move(body)};
    };
    base.sources.clear();
    base.sections.clear();
    if (!presentation.summary.isEmpty()) {
        base.sections.push_back(Section{.id = QStringLiteral("context"), .heading = QStringLiteral("Context"),
            .items = {item(QStringLiteral("summary"), presentation.summary, std::nullopt,
                MeetingBriefReaderDocument::Style::paragraph)}});
    }
    if (!presentation.points.empty()) {
        Section points{.id = QStringLiteral("points"), .heading = QStringLiteral("Conversation points")};
        for (std::size_t index = 0; index < presentation.points.size(); ++index) {
            const OneToOnePrepPresentation::Point& point = presentation.points[index];
            // A point with text "Budget" and no detail gives just "Budget"; with detail "Due
            // Friday" the body is "Budget", a line break, then "Due Friday".
            const QString body = point.detail.isEmpty() ? point.text : point.text + QLatin1Char('\n') + point.detail;
            // Ids come from the position, starting with point-0, so a point that moves in the list
            // takes another id.
            points.items.push_back(item(QStringLiteral("point-%1").arg(index), body, point.label,
                MeetingBriefReaderDocument::Style::bullet));
        }
        base.sections.push_back(std::move(points));
    }
    if (!presentation.context.empty()) {
        Section notes{.id = QStringLiteral("context-notes"), .heading = QStringLiteral("Worth knowing")};
        for (std::size_t index = 0; index < presentation.context.size(); ++index) {
            const OneToOnePrepPresentation::Point& entry = presentation.context[index];
            notes.items.push_back(item(QStringLiteral("context-%1").arg(index),
                entry.text + QLatin1Char('\n') + entry.detail, std::nullopt, MeetingBriefReaderDocument::Style::paragraph));
        }
        base.sections.push_back(std::move(notes));
    }
    QStringList lines{presentation.summaryDetail};
    lines += presentation.limitations;
    for (const OneToOnePrepPresentation::Source& source : presentation.sources)
        lines << source.title + QStringLiteral(" · ") + source.detail;
    // Empty lines go before numbering, so the ids have no gaps. With an empty summary detail, one
    // limitation and one source, the list shrinks from three lines to two, provenance-0 and
    // provenance-1. A source line is never empty because of its separator.
    lines.removeAll(QString());
    if (!lines.isEmpty()) {
        Section provenance{.id = QStringLiteral("provenance"), .heading = QStringLiteral("Preparation context")};
        for (qsizetype index = 0; index < lines.size(); ++index) {
            provenance.items.push_back(item(QStringLiteral("provenance-%1").arg(index), lines[index], std::nullopt,
                MeetingBriefReaderDocument::Style::paragraph));
        }
        base.sections.push_back(std::move(provenance));
    }
    return base;
}

// Tries the sources in order: the adaptive artifact or draft, the assistant's brief, the local
// preparation, and last a document composed from the presentation. The last always yields
// something, so the result is set on each path before it is dereferenced. It changes nothing in
// the model, and openSource() relies on calling it again to see the current state.
MeetingBriefReaderDocument OneToOnePrepView::document(AppModel& model, const Event& event)
{
    using Kind = MeetingBriefReaderDocument::Status::Kind;
    const QLocale locale;
    const QString binding = model.bindings().preparationBinding(event);
    const QString metadata = MeetingBriefReaderDocument::metadataLine(event.start, event.end, model.timeZone(), locale);
    const Instant now = model.currentDate();
    // The header fields without sections, used both for a preparation that does not fit this
    // meeting and as the base of the composed document. Having no generation time, it makes the
    // progress row say preparing rather than updating.
    const MeetingBriefReaderDocument bare{
        .occurrenceID = event.id,
        .scopeID = binding,
        .title = event.title,
        .metadata = metadata,
        .participation = Participation::unknown,
        .generatedAt = std::nullopt,
        .status = Kind::ready,
    };
    std::optional<MeetingBriefReaderDocument> document;
    if (const std::optional<PrepArtifactV2> artifact = shownArtifact(model)) {
        // One made for another context says so instead of vanishing.
        auto converted =
            MeetingBriefLegacyAdapter::adaptiveDocument(*artifact, event, binding, metadata, now, model.timeZone(), locale);
        if (converted) {
            document = std::move(converted).value();
        } else {
            // A failed conversion ends the search: the other sources are not tried, as showing one
            // of them would hide the mismatch.
            document = bare;
            document->status = MeetingBriefReaderDocument::Status::failed(mismatchMessage);
        }
    } else {
        if (const auto& brief = model.assistantState().agentBrief()) {
            // Here a failed conversion is silent and leaves the document empty, so the local
            // preparation below gets its turn.
            if (auto converted = MeetingBriefLegacyAdapter::agentDocument(*brief, event, binding, metadata, now))
                document = std::move(converted).value();
        }
        if (!document && model.preparationState().prep()) {
            if (auto converted = MeetingBriefLegacyAdapter::localDocument(*model.preparationState().prep(), event, binding, metadata))
                document = std::move(converted).value();
        }
        if (!document)
            document = presentationDocument(OneToOnePrep::presentation(model.preparationState(), model.adaptiveLifecycle(), model.assistantState(), model.timeZone()), bare);
    }
    // Stale wins over work in progress.
    if (model.preparationLifecycle().localPrepIsStale() || model.agentLifecycle().isStale())
        document->status = Kind::stale;
    else if (running(model))
        document->status = Kind::refreshing;
    return *document;
}

// Resets all that belongs to the previous meeting, so a note typed for one cannot be saved to
// another. An equal event returns early and keeps the draft; one that compares unequal clears it.
// The flags of the instructions and history sheets are the model's and stay. The new meeting's
// content appears with the next refresh().
void OneToOnePrepView::setEvent(const Event& event)
{
    if (event == m_event)
        return;
    m_event = event;
    m_noteOpen = false;
    m_note.clear();
    // A save may still be under way for the old meeting; its callback compares events and leaves
    // this reset state alone.
    m_noteSaving = false;
    m_fullDetails = false;
    syncSheets();
    Q_EMIT noteStateChanged();
}

// Brings every part in line with the model and may be called at any time. The document is computed
// once at the start, so the toolbar, the progress title and the body describe the same state.
// Widgets are made on first need and updated afterwards, which keeps them stable across frequent
// calls.
void OneToOnePrepView::refresh()
{
    AppModel& model = m_model;
    const MeetingBriefReaderDocument shown = document(model, m_event);

    // 1. The toolbar, with this panel's actions unless another view took the bar.
    m_toolbar.setState({
        .title = m_event.title,
        .generatedAt = shown.generatedAt,
        .refreshFailed = false,
        .now = model.currentDate(),
        .stale = shown.status.kind() == MeetingBriefReaderDocument::Status::Kind::stale,
        .stalenessExplanation = stalenessExplanation,
    });
    bool reordered = false;
    // The buttons are remade when this view has none yet or the bar holds another view's.
    // m_refresh and m_more are assigned together with the row, so the lines below work on the
    // buttons now in the bar.
    if (!m_actions || m_toolbar.actions() != m_actions) {
        auto* actions = new QWidget;
        actions->setObjectName(QStringLiteral("oneToOneActions"));
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        m_refresh = new BriefRefreshButton(BriefRefreshButton::defaultLabel, actions);
        row->addWidget(m_refresh);
        m_more = new CompactBriefIconButton(QStringLiteral("ellipsis"), actionsLabel, actions);
        // The filter adds Return and Enter as keys that open the menu; it goes on each new button,
        // as the old one's is lost with it.
        m_more->installEventFilter(this);
        row->addWidget(m_more);
        const QPointer<AppModel> guarded(&model);
        connect(m_refresh, &QAbstractButton::clicked, this, [guarded] {
            if (guarded)
                guarded->preparationLifecycle().regenerateForParticipation();
        });
        connect(m_more, &QAbstractButton::clicked, this, &OneToOnePrepView::popup);
        m_toolbar.setActions(actions);
        m_actions = actions;
        reordered = true;
    }
    const bool busy = running(model);
    // The hook is optional, and calling an empty std::function throws, so it is tested first.
    // Without a hook, motion is not reduced.
    const DisplayOptions display{.reduceMotion = model.windowHooks().reduceMotion && model.windowHooks().reduceMotion()};
    m_refresh->setReduceMotion(display.reduceMotion);
    m_refresh->setBusy(busy);
    // The menu is unusable for a preparation of another context; refresh is not.
    m_more->setEnabled(preparationMatchesEvent(model, m_event));

    // 2. The progress row.
    std::optional<BriefWriter> writer;
    // The writer is named only during an assistant run. Purely local work leaves it empty, and
    // showProgress() then makes an indicator without one.
    if (model.assistantState().agentRunEventID())
        writer = model.settings().prepAssistant == PrepAssistant::claude ? BriefWriter::claude : BriefWriter::codex;
    // A document with a generation time is being updated; one without is being prepared for the
    // first time.
    showProgress(busy, writer, shown.generatedAt ? updatingTitle : preparingTitle, display);

    // 3. The agent's failure.
    const auto& failure = model.assistantState().agentFailure();
    m_failure->setText(failure ? message(*failure) : QString());
    m_failure->setVisible(failure.has_value());

    // 4. The document.
    if (m_document) {
        // An existing document widget takes the new content in place. It is made once, and only
        // while the brief feature is there; without it the panel has no body, but its other lines
        // still work.
        m_document->setContent(m_event, shown);
    } else if (m_feature) {
        const QPointer<OneToOnePrepView> self(this);
        m_document = std::make_unique<LiveCompactBriefDocument>(LiveBriefSources::read(model), *m_feature, m_event, shown,
            [self](const Source& source) {
                if (self)
                    self->openSource(source);
            },
            m_browser, this);
        if (m_outsideClicks)
            m_document->surface().setOutsideClickWatcherFactory(m_outsideClicks);
        connect(&m_document->surface(), &BriefReaderSurface::contentLayout, this, &OneToOnePrepView::contentLayout);
        // The column holds progress at 0, failure at 1 and then the two messages, so index 2 puts
        // the document between failure and messages. It is the only item with a stretch factor and
        // takes the spare height.
        m_column->insertWidget(2, m_document.get(), 1);
        reordered = true;
    }
    // New widgets join the tab chain at its end, so the order of refresh, more, minimize and close
    // is set again when something was made.
    if (reordered) {
        QWidget::setTabOrder(m_refresh, m_more);
        QWidget::setTabOrder(m_more, m_toolbar.minimizeButton());
        QWidget::setTabOrder(m_toolbar.minimizeButton(), m_toolbar.closeButton());
    }
    if (m_document && display != m_display)
        m_document->setDisplayOptions(display);
    // Stored last on purpose: showProgress() and the document both compare against the previous
    // value to see whether the options changed. Storing it earlier would hide the change from
    // them.
    m_display = display;

    // 5.-6. The messages.
    m_prepMessage->setText(model.preparationState().prepMessage());
    m_prepMessage->setVisible(!model.preparationState().prepMessage().isEmpty());
    const QString& adaptiveMessage = model.adaptiveLifecycle().message();
    m_adaptiveMessage->setText(adaptiveMessage);
    m_adaptiveMessage->setVisible(!adaptiveMessage.isEmpty());
    // Sent even when the note itself is unchanged, because staleness or another prepared event can
    // change the answer of canSaveNote().
    Q_EMIT noteStateChanged();
    syncSheets();
}

// Uses the options of the previous refresh(), still in m_display, to tell whether they changed.
// Hiding the row keeps the indicator, so showing it again for the same writer makes no new one.
void OneToOnePrepView::showProgress(
    bool shown, std::optional<BriefWriter> writer, const QString& title, const DisplayOptions& display)
{
    // A new writer needs a new indicator, since the writer is given at construction. Going from
    // local work to an assistant run compares an empty value with a set one, which counts as a
    // change.
    if (shown && (!m_indicator || m_writer != writer)) {
        m_writer = writer;
        m_indicator = std::make_unique<BriefLoadingIndicator>(writer, true, m_progress);
        static_cast<QHBoxLayout*>(m_progress->layout())->insertWidget(0, m_indicator.get());
        m_indicator->setDisplayOptions(display);
    }
    if (m_indicator && display != m_display)
        m_indicator->setDisplayOptions(display);
    if (title != m_progressTitle) {
        // The caption's title is fixed when it is made.
        auto* replacement = new BriefLoadingText(title, m_progress);
        replacement->setFont(m_progressText->font());
        // Holds the old caption until the end of this block. It must still exist while
        // replaceWidget() looks it up in the layout, and by the time it is deleted m_progressText
        // already points to the replacement.
        const std::unique_ptr<QWidget> replaced(m_progressText);
        // The layout hands back the old item; it is ours to delete.
        std::unique_ptr<QLayoutItem>(m_progress->layout()->replaceWidget(m_progressText, replacement)).reset();
        m_progressText = replacement;
        m_progressTitle = title;
        m_progressText->setDisplayOptions(display);
    } else if (display != m_display) {
        m_progressText->setDisplayOptions(display);
    }
    m_progress->setAccessibleName(title);
    m_progress->setVisible(shown);
}

bool OneToOnePrepView::eventFilter(QObject* watched, QEvent* event)
{
    // Space already clicks a button; Return and Enter open the menu too.
    if (watched == m_more && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            popup();
            // The key is used up here and does not reach the button or its parents.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the menu anew at each opening, so its entries and their enabled states are those of the
// moment. While it is open they do not follow the model.
void OneToOnePrepView::popup()
{
    if (!m_more->isEnabled())
        return;
    if (m_open)
        m_open->close();
    // Ownership leaves the smart pointer because popup() returns at once; the menu deletes itself
    // when it closes.
    QMenu* menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_open = menu;
    // The point is the button's lower left corner, so the menu opens below it.
    menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
}

// Enabled states are computed once from staleness, matching context, running work and
// exportability. The callbacks guard the model or this view, whichever they use, and have the menu
// as context, so they end with it.
std::unique_ptr<QMenu> OneToOnePrepView::makeMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setAccessibleName(actionsLabel);
    MenuStyle::apply(*menu);
    AppModel& model = m_model;
    const QPointer<AppModel> guarded(&model);
    const QPointer<OneToOnePrepView> self(this);
    const bool stale = model.preparationLifecycle().localPrepIsStale();
    const bool matches = preparationMatchesEvent(model, m_event);

    const qreal scale = devicePixelRatioF();
    // The image is asked for in device pixels and then marked with the ratio, so it stays 14 units
    // large and sharp: at a scale of 2 it is 28 pixels, at 1.25 it is 17, as the fraction is cut
    // off.
    QPixmap pencil = QPixmap::fromImage(
        TimelineSymbols::image(QStringLiteral("square.and.pencil"), int(14 * scale), BriefChromeColors::primary(palette())));
    pencil.setDevicePixelRatio(scale);
    QAction* note = menu->addAction(QIcon(pencil), addNoteTitle, menu.get(), [self] {
            if (self)
                self->addNote();
        });
    note->setEnabled(!stale && matches);
    if (m_event.joinable()) {
        // The event is copied into the handler, so the join goes to the meeting the menu was
        // opened for, even if the panel moves on meanwhile.
        QAction* join = menu->addAction(joinTitle, menu.get(), [guarded, shown = m_event] {
            if (!guarded)
                return;
            // The join runs on as a task of its own; the model reports its outcome.
            if (auto task = guarded->joining().join(shown.id, std::nullopt, shown, false))
                QCoro::connect(std::move(*task), guarded.data(), [] {});
        });
        join->setEnabled(!stale);
    }
    QAction* refresh = menu->addAction(refreshTitle, menu.get(), [guarded] {
        if (guarded)
            guarded->preparationLifecycle().regenerateForParticipation();
    });
    refresh->setEnabled(!running(model));
    menu->addAction(fullTitle, menu.get(), [self] {
        if (self)
            self->setFullDetails(true);
    });
    // One answer serves both copy and save, so the two entries are enabled or disabled together.
    const bool exportable = model.preparationLifecycle().hasExportablePrep();
    menu->addAction(copyTitle, menu.get(), [guarded] {
        if (guarded)
            guarded->preparationLifecycle().copy();
    })->setEnabled(exportable);
    menu->addAction(saveTitle, menu.get(), [guarded] {
        if (guarded)
            guarded->preparationLifecycle().exportPrep();
    })->setEnabled(exportable);
    menu->addAction(detailsTitle, menu.get(), [guarded, id = m_event.id] {
        if (guarded)
            guarded->activation().select({id});
    });
    // Only a published adaptive preparation has instructions and a history here.
    if (model.adaptiveLifecycle().adaptiveArtifact()) {
        menu->addAction(instructionsTitle, menu.get(), [guarded] {
            if (guarded)
                guarded->adaptiveLifecycle().setInspector(true);
        });
        menu->addAction(historyTitle, menu.get(), [guarded] {
            if (guarded)
                guarded->adaptiveLifecycle().setHistoryVisible(true);
        });
    }
    menu->addAction(settingsTitle, menu.get(), [guarded] {
        if (guarded)
            guarded->agentLifecycle().showMeetingPrepSettings();
    });
    return menu;
}

// Returns false without opening anything when the source belongs to another scope, is no longer
// visible, has no address, or the model runs as a demo or a check. Otherwise the result is that of
// the link opener.
bool OneToOnePrepView::openSource(const Source& source)
{
    // A click can land after the panel moved on: the document is read again.
    AppModel& model = m_model;
    const MeetingBriefReaderDocument shown = document(model, m_event);
    if (source.scopeID != shown.scopeID)
        return false;
    const std::vector<Source> visible = shown.visibleSources();
    if (std::ranges::find(visible, source) == visible.end())
        return false;
    if (!source.originalURL || model.demo() || model.checkRun())
        return false;
    return openCheckedBriefLink(m_browser, *source.originalURL);
}

// Opens the note sheet only after the workspace has loaded, which may take a while. Everything
// checked before the wait can be different after it, so the flow looks at the model and the view
// again.
void OneToOnePrepView::addNote()
{
    const QPointer<OneToOnePrepView> self(this);
    const QPointer<AppModel> guarded(&m_model);
    const Event wanted = m_event;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the lambda object, which is gone once
    // addNote() returns and the load is still pending.
    auto flow = [](QPointer<OneToOnePrepView> view, QPointer<AppModel> model, Event event) -> QCoro::Task<> {
        QCoro::Task<AdaptivePrepResult<AdaptiveWorkspace>> loading = model->adaptiveFeatures().preparation().loadWorkspace(event);
        const AdaptivePrepResult<AdaptiveWorkspace> loaded = co_await std::move(loading);
        // The guarded pointer is empty if the model went away during the wait.
        if (!model)
            co_return;
        if (!loaded) {
            // The failure goes to the preparation state, and refresh() shows it in the line below
            // the document.
            model->preparationState().setPrepMessage(notesUnavailable);
            co_return;
        }
        // The panel may have moved to another meeting, or this one changed.
        const std::optional<Event>& current = model->preparationState().prepEvent();
        const std::vector<Event>& eligible = model->eligibleEvents();
        // All three must hold: the view still exists, the prepared event equals the one asked for,
        // and that event is still eligible. Otherwise the request is dropped without a message.
        if (!view || current != event || std::ranges::find(eligible, event) == eligible.end())
            co_return;
        view->setNoteOpen(true);
    };
    QCoro::connect(flow(self, guarded, wanted), this, [] {});
}

// The early return ends the round trip when a dismissed sheet writes back a value that is already
// set. The flag changes before syncSheets(), because the note sheet's binding reads it.
void OneToOnePrepView::setNoteOpen(bool open)
{
    if (open == m_noteOpen)
        return;
    m_noteOpen = open;
    syncSheets();
    Q_EMIT noteStateChanged();
}

void OneToOnePrepView::setFullDetails(bool open)
{
    if (open == m_fullDetails)
        return;
    m_fullDetails = open;
    syncSheets();
}

// Needs a note with more than white space, no save under way, a preparation that is not stale, and
// this panel's event as the prepared one. A draft of spaces and line breaks trims to nothing and
// is refused.
bool OneToOnePrepView::canSaveNote()
{
    return !m_noteSaving && !m_note.trimmed().isEmpty() && !m_model.preparationLifecycle().localPrepIsStale() && m_model.preparationState().prepEvent() == m_event;
}

// Callers ask canSaveNote() first; only the event is checked again here. The saving flag is set
// and announced before the request, so the sheet disables its buttons and a second save cannot
// start from them.
void OneToOnePrepView::saveNote()
{
    if (m_model.preparationState().prepEvent() != m_event)
        return;
    m_noteSaving = true;
    Q_EMIT noteStateChanged();
    const QPointer<OneToOnePrepView> self(this);
    // Kept by value, as m_event may name another meeting when the outcome arrives.
    const Event saving = m_event;
    // This occurrence only, never shared: it expires with the workspace's retention.
    m_model.adaptiveFeatures().edits().saveNote(m_note, false, false, false, false, [self, saving](bool saved) {
        // An outcome for a meeting the panel has left must not clear the draft or close the sheet
        // of the next one.
        if (!self || self->m_model.preparationState().prepEvent() != self->m_event || self->m_event != saving)
            return;
        self->m_noteSaving = false;
        // A failed save keeps the draft and the open sheet for another try. After success the note
        // is cleared before the signal, so a sheet that hears it empties its editor.
        if (saved) {
            self->m_note.clear();
            self->m_noteOpen = false;
            self->syncSheets();
        }
        Q_EMIT self->noteStateChanged();
    });
}

// Lets each binding compare its flag with its dialog. Call it after changing a flag; it relies on
// the constructor having made all four bindings.
void OneToOnePrepView::syncSheets()
{
    m_noteSheet->sync();
    m_inspectorSheet->sync();
    m_historySheet->sync();
    m_fullSheet->sync();
}

} // namespace tarnwick
