/*
 * Shows the brief of the feature's selected meeting, with a storage or message notice above it and
 * the header buttons placed in the caller's toolbar. Signals of the model and the feature schedule
 * one coalesced refresh, which reads their state afresh, turns the meeting into a reader document
 * and picks one of two stacked areas. A meeting with a document fills the document area; lost
 * calendar access, no open meeting, or a saved brief that cannot be converted leads to the
 * scrolling area. Dismissed failures are kept per meeting and shared by both areas until a new run
 * of that meeting starts. Source links are resolved and checked again before they open. The first
 * show event syncs the selection and may start the feature, so refreshes before it leave the
 * selection alone.
 */
#include "BriefViews/BriefReadingView.h"

#include "AppModel/AppModel.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/EventActivation.h"
#include "BriefViews/BriefActivitySheet.h"
#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefCompareSheet.h"
#include "BriefViews/BriefDiagnosticParts.h"
#include "BriefViews/BriefFailureDetailsSheet.h"
#include "BriefViews/BriefFailureNotice.h"
#include "BriefViews/BriefFeedbackText.h"
#include "BriefViews/BriefLinkOpener.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefLoadingText.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefReadingBody.h"
#include "BriefViews/BriefReaderTokens.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/BriefRemainingTime.h"
#include "BriefViews/ClearScrollArea.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "PreparationContract/MeetingBriefLegacyDocument.h"
#include "Support/LinkSafety.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarnwick {

const QString BriefReadingView::noPreparationText = QStringLiteral("No preparation yet. Use Generate to prepare your brief.");
const QString BriefReadingView::stalenessExplanation = QStringLiteral("The saved brief may need refreshing.");
const QString BriefReadingView::storageUnavailableText = QStringLiteral("Brief storage is unavailable.");
const QString BriefReadingView::demoSourceLinkMessage = QStringLiteral("Demo: simulated source link");
// Compared with a saved brief's prompt in readingDocument, where a match together with no writer
// drops the attendee section. The text must equal what such briefs have stored, or the section
// comes back.
const QString BriefReadingView::calendarOnlyPromptID = QStringLiteral("calendar.reader.v2");

namespace {

using ReaderKind = MeetingBriefReaderDocument::Status::Kind;

// White at an alpha of 160 out of 255, about 63 percent, so secondary text takes on some of the
// dark ground beneath it.
const QColor readingSecondary(255, 255, 255, 160);

// Both roles are set because labels draw with WindowText and buttons with ButtonText, which lets
// one helper serve either. The widget's own palette is copied and changed, so its other roles stay
// as they were.
void setReadingInk(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QLabel* readingLabel(const QString& text, double size, bool semibold, QWidget* parent)
{
    return makePlainBriefLabel(text, TimelineTypeface::systemFont(size, semibold ? FontWeight::semibold : FontWeight::regular),
        std::nullopt, parent);
}

// A flat row of the document area that opens the activity sheet.
class BriefStatusRowButton : public QPushButton {
public:
    // The help text serves twice, as the tooltip and as the accessible description, so a screen
    // reader hears what the pointer shows. The row's visible text or accessible name is left to
    // whoever creates it.
    BriefStatusRowButton(const QString& objectName, const QString& help, QWidget* parent) : QPushButton(parent)
    {
        setObjectName(objectName);
        setFlat(true);
        setToolTip(help);
        setAccessibleDescription(help);
        setFont(BriefReaderTokens::readerFont(12, false, false));
        setCursor(Qt::PointingHandCursor);
        // The row takes the keyboard focus by Tab but not by a click, so clicking it leaves the
        // focus where the reader had it.
        setFocusPolicy(Qt::TabFocus);
        setContentsMargins(24, 6, 24, 6);
        setReadingInk(*this, readingSecondary);
    }
};

// "Updating…" with the writer's indicator, and the time left at the trailing edge.
class BriefPreparingRow final : public BriefStatusRowButton {
public:
    BriefPreparingRow(AppModel& model, QWidget* parent)
        : BriefStatusRowButton(QStringLiteral("brief-preparing-status"), QStringLiteral("Show preparation progress and cancellation"),
              parent)
        , m_model(&model)
    {
        setAccessibleName(BriefLoadingText::updating);
        // The row's layout keeps the insets; the button's own would count twice.
        setContentsMargins(0, 0, 0, 0);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(24, 6, 24, 6);
        m_row->setSpacing(5);
        // This stretch is item 0 of the row, and follow() relies on it: the indicator goes in at
        // index 1, between the stretch and the text. Adding anything before the text means
        // changing that index too.
        m_row->addStretch(1);
        m_text = new BriefLoadingText(BriefLoadingText::updating, this);
        m_row->addWidget(m_text);
        m_row->addStretch(1);
        m_remaining = new BriefRemainingTime(this);
        // The clock is read through a guarded pointer, because the label may ask for the time
        // after the model has gone. It then gets a default Instant instead of reading a dead
        // object.
        m_remaining->setClock([guarded = m_model] { return guarded ? guarded->currentDate() : Instant(); });
        m_row->addSpacing(8);
        m_row->addWidget(m_remaining);
        // The texts lie on top of the button and would take the clicks meant for it. Letting the
        // mouse through makes the whole row one target.
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_remaining->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Brings the row up to date with the current run and may be called at every refresh. The
    // indicator is built before the display options are compared, since that branch uses it
    // without a null check; the first call is what creates it.
    void follow(const BriefFeature& feature)
    {
        // The indicator follows the writer; everything else keeps its state.
        if (!m_indicator || m_writer != feature.generationWriter()) {
            m_writer = feature.generationWriter();
            // Assigning the new indicator deletes the old one, and a layout forgets a widget that
            // is deleted, so index 1 is again the place between the leading stretch and the text.
            m_indicator = std::make_unique<BriefLoadingIndicator>(m_writer, true, this);
            m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_row->insertWidget(1, m_indicator.get());
            // A new indicator starts with the options already in force. Without this it would miss
            // them whenever the comparison below finds no change, for example when only the writer
            // has switched while reduce motion stays on.
            m_indicator->setDisplayOptions(m_display);
        }
        // The desktop's reduce motion stills the mascot and the shimmer.
        const DisplayOptions display{.reduceMotion = m_model && m_model->windowHooks().reduceMotion && m_model->windowHooks().reduceMotion()};
        if (display != m_display) {
            m_display = display;
            m_text->setDisplayOptions(display);
            m_indicator->setDisplayOptions(display);
        }
        // Passed on at each call, because the start time and the estimate can change while the
        // writer and the display options stay the same.
        m_remaining->setRun(feature.generationStartedAt(), feature.runEstimate());
    }

    // The layout's, with whatever the button adds around it: a button is as
    // high as its hint, and one short of it squeezes the line inside.
    QSize sizeHint() const override { return m_row->totalSizeHint(); }
    QSize minimumSizeHint() const override { return m_row->totalMinimumSize(); }

private:
    // Guarded, as both the clock callback and the reduce motion check may run when the model has
    // already ended.
    QPointer<AppModel> m_model;
    DisplayOptions m_display;
    QHBoxLayout* m_row = nullptr;
    // Owned here although it is also a child widget. Members are destroyed before the base class
    // deletes its children, so the indicator has left the parent by then and is not deleted twice.
    std::unique_ptr<BriefLoadingIndicator> m_indicator; // a child
    // The writer the present indicator was built for. It may hold no value, so follow() tests the
    // indicator itself to know whether one has been built.
    std::optional<BriefWriter> m_writer;
    BriefLoadingText* m_text = nullptr;
    BriefRemainingTime* m_remaining = nullptr;
};

QAbstractButton* makePreparingRow(AppModel& model, QWidget* parent) { return new BriefPreparingRow(model, parent); }

// The cast is unchecked, so the row must be one that makePreparingRow returned. The queued row is
// a plain BriefStatusRowButton and must not be passed here.
void updatePreparingRow(QAbstractButton& row, const BriefFeature& feature) { static_cast<BriefPreparingRow&>(row).follow(feature); }

} // namespace

// Builds the fixed widgets once, connects them and ends with a first refresh. The live document is
// not among them: refreshDocumentArea creates it when there is something to show. The model and
// the toolbar must outlive the view, whose destructor still uses the toolbar.
BriefReadingView::BriefReadingView(AppModel& model, BriefFeature& feature, CompactBriefToolbar& toolbar,
    OutsideClickWatcherFactory outsideClicks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_feature(&feature)
    , m_toolbar(toolbar)
    , m_outsideClicks(std::move(outsideClicks))
{
    setObjectName(QStringLiteral("briefReadingView"));
    // Every piece inside reads the dark reader's tones from here.
    setPalette(BriefChromeColors::readerPalette(true, palette()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header controls live in the caller's toolbar.
    m_actions = new QWidget;
    auto* actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(8);
    m_refresh = new BriefRefreshButton(BriefRefreshButton::defaultLabel, m_actions);
    actionsRow->addWidget(m_refresh);
    auto* more = new CompactBriefIconButton(QStringLiteral("ellipsis"), QStringLiteral("Saved brief actions"), m_actions);
    m_actionsButton = more;
    actionsRow->addWidget(more);
    m_toolbar.setActions(m_actions);

    // Connections with this view as context end with it by themselves. The guard also covers
    // callbacks that are handed over as plain functions, such as the body's link opener and the
    // sheets' callbacks.
    const QPointer<BriefReadingView> self(this);
    connect(m_refresh, &QAbstractButton::clicked, this, [self] {
        if (!self || !self->m_feature)
            return;
        // The meeting is looked up at the click, not captured when the button is made, so the
        // button acts on whichever meeting is open now.
        if (const auto event = self->m_feature->selectedEvent())
            self->m_feature->generateBrief(*event, false);
    });
    connect(more, &QAbstractButton::clicked, this, [self, more] {
        if (!self)
            return;
        // The menu deletes itself once it has closed and acted.
        QMenu* menu = self->makeActionsMenu().release();
        // The menu is released from its unique_ptr because popup() returns at once, while the menu
        // is still open. From here on this attribute is what frees it.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });

    // The notice: the feature's message, orange with a retry while storage is paused.
    m_notice = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(m_notice);
    noticeLayout->setContentsMargins(18, 0, 18, 10);
    noticeLayout->setSpacing(5);
    m_noticeText = new BriefFeedbackText(QString(), m_notice);
    m_noticeText->setFont(TimelineTypeface::systemFont(11));
    m_noticeText->setSelectable(true);
    noticeLayout->addWidget(m_noticeText);
    auto* retry = new BriefChromeButton(QStringLiteral("Retry storage"), BriefChromeButtonStyle{}, m_notice);
    m_retryStorage = retry;
    noticeLayout->addWidget(retry, 0, Qt::AlignLeft);
    connect(retry, &QAbstractButton::clicked, this, [self] {
        if (self && self->m_feature)
            self->m_feature->retryStorage();
    });
    layout->addWidget(m_notice);

    // The two areas below: the document, or the scrolling empty states.
    auto* areas = new QWidget(this);
    // Shows one area at a time; refresh() chooses which, after it has filled that area.
    m_areas = new QStackedLayout(areas);
    m_documentArea = new QWidget(areas);
    m_documentLayout = new QVBoxLayout(m_documentArea);
    m_documentLayout->setContentsMargins(0, 0, 0, 0);
    m_documentLayout->setSpacing(0);
    m_failure = new BriefFailureNotice(feature, m_documentArea);
    auto* failureFrame = new QWidget(m_documentArea);
    auto* failureLayout = new QVBoxLayout(failureFrame);
    failureLayout->setContentsMargins(18, 0, 18, 0);
    failureLayout->addWidget(m_failure);
    m_documentLayout->addWidget(failureFrame);
    connect(m_failure, &BriefFailureNotice::detailsRequested, this, [self](const QString& failure) {
        if (self)
            self->showDiagnostic(failure);
    });
    connect(m_failure, &BriefFailureNotice::dismissRequested, this, [self](const QString& eventID, const QString& failure) {
        if (self)
            self->dismissFailure(eventID, failure);
    });
    m_preparingRow = makePreparingRow(model, m_documentArea);
    m_queuedRow = new BriefStatusRowButton(QStringLiteral("brief-queued-status"),
        QStringLiteral("Show preparation queue and cancellation"), m_documentArea);
    m_queuedRow->setText(QStringLiteral("Preparation queued"));
    // Both rows go into the layout now, above the place where the live document is later appended,
    // and both lead to the same sheet. Their order never shows, since refreshDocumentArea makes at
    // most one visible.
    for (QAbstractButton* row : {m_preparingRow, m_queuedRow}) {
        m_documentLayout->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [self] {
            if (self && self->m_feature)
                self->m_feature->setShowActivity(true);
        });
    }
    m_areas->addWidget(m_documentArea);

    m_emptyArea = new QScrollArea(areas);
    makeClearScrollArea(*m_emptyArea);
    auto* emptyContent = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyContent);
    emptyLayout->setContentsMargins(18, 12, 18, 18);
    emptyLayout->setSpacing(12);
    m_unavailable = new QWidget(emptyContent);
    auto* unavailableLayout = new QVBoxLayout(m_unavailable);
    unavailableLayout->setContentsMargins(0, 24, 0, 0);
    unavailableLayout->setSpacing(8);
    m_unavailableTitle = readingLabel(QString(), 17, true, m_unavailable);
    m_unavailableTitle->setAlignment(Qt::AlignHCenter);
    setReadingInk(*m_unavailableTitle, Qt::white);
    m_unavailableText = readingLabel(QString(), 13, false, m_unavailable);
    m_unavailableText->setAlignment(Qt::AlignHCenter);
    setReadingInk(*m_unavailableText, readingSecondary);
    auto* settings = new BriefChromeButton(QStringLiteral("Calendar settings"), BriefChromeButtonStyle{}, m_unavailable);
    m_calendarSettings = settings;
    unavailableLayout->addWidget(m_unavailableTitle);
    unavailableLayout->addWidget(m_unavailableText);
    unavailableLayout->addWidget(settings, 0, Qt::AlignHCenter);
    connect(settings, &QAbstractButton::clicked, this, [self] {
        // The hook is a function that may be unset, so it is tested before the call; without it
        // the button does nothing.
        if (self && self->m_model.windowHooks().openCalendarSettings)
            self->m_model.windowHooks().openCalendarSettings();
    });
    emptyLayout->addWidget(m_unavailable);
    m_body = std::make_unique<BriefReadingBody>(bodySources(model), feature,
        [self](const QUrl& url) {
            if (self)
                self->openLink(url);
        },
        emptyContent);
    // The body's requests end in the same handlers as those of the failure notice, so a failure
    // dismissed in one area is also dismissed in the other.
    connect(m_body.get(), &BriefReadingBody::detailsRequested, this, [self](const QString& failure) {
        if (self)
            self->showDiagnostic(failure);
    });
    connect(m_body.get(), &BriefReadingBody::dismissRequested, this, [self](const QString& eventID, const QString& failure) {
        if (self)
            self->dismissFailure(eventID, failure);
    });
    emptyLayout->addWidget(m_body.get());
    emptyLayout->addStretch(1);
    setClearContent(*m_emptyArea, emptyContent);
    m_areas->addWidget(m_emptyArea);
    layout->addWidget(areas, 1);

    // Every published change of the feature or the model reads both again.
    const auto follow = [this](const auto* sender, auto signal) {
        // Signals schedule a refresh instead of running one, so several changes in the same turn
        // are read together. Calling refresh() here would rebuild in the middle of a change that
        // sends more than one signal.
        connect(sender, signal, this, &BriefReadingView::scheduleRefresh);
    };
    follow(&model, &AppModel::changes);
    follow(&model.presentationClock(), &PresentationClock::revisionChanged);
    follow(&model.calendarState(), &CalendarFeatureState::changes);
    follow(&model.preparationState(), &PreparationFeatureState::changes);
    follow(&feature.contentState(), &BriefContentState::changes);
    // The list compiles only while these signals share one signature, because the loop variable
    // has a single type. A signal with other parameters needs its own follow() call.
    for (auto signal : {&BriefFeature::runningChanged, &BriefFeature::queueChanged, &BriefFeature::messageChanged,
             &BriefFeature::diskPausedChanged, &BriefFeature::showActivityChanged, &BriefFeature::comparisonChanged,
             &BriefFeature::configurationChanged, &BriefFeature::pausedUntilChanged, &BriefFeature::generationWriterChanged,
             &BriefFeature::generationStartedAtChanged, &BriefFeature::activityChanged})
        follow(&feature, signal);
    // Fills the widgets before the first show. m_started is still false, so this run neither syncs
    // the selection nor starts anything.
    refresh();
}

BriefReadingView::~BriefReadingView()
{
    // The toolbar outlives this view; its actions are this view's.
    if (m_toolbar.actions() == m_actions)
        m_toolbar.setActions(nullptr);
    // The sheets are opened on the window rather than on this view, so they would stay behind it.
    // A sheet that has already gone leaves a null pointer and is skipped.
    for (const QPointer<QDialog>& sheet : {m_activitySheet, m_diagnosticSheet, m_compareSheet})
        if (sheet)
            sheet->deleteLater();
}

BriefReadingBody::Sources BriefReadingView::bodySources(AppModel& model)
{
    // Used for the body and again for each actions menu. The time text and the context setting are
    // functions that ask the model when called, so a changed setting is seen without new Sources.
    return {.presentation = model.presentationClock(),
        .clock = model.clock(),
        .bindings = model.bindings(),
        .timeText = [&model](Instant instant, bool dated) { return model.timeText(instant, dated); },
        .localContextEnabled = [&model] { return model.settings().localMeetingContextEnabled; },
        .openDetails =
            [guarded = QPointer<AppModel>(&model)](const QString& eventID) {
                if (guarded)
                    guarded->activation().select({eventID});
            }};
}

BriefActivitySheet::Sources BriefReadingView::activitySources(AppModel& model)
{
    // Demo mode and the time zone are read at each call, so an open sheet can follow a change of
    // either.
    return {.owner = &model,
        .demo = [&model] { return model.demo(); },
        .clock = &model.clock(),
        .zone = [&model] { return model.timeZone(); }};
}

std::optional<MeetingBriefReaderDocument> BriefReadingView::readingDocument(const AppModel& model, const BriefFeature& feature,
    const Event& event)
{
    // There are three outcomes: a placeholder when nothing is saved, the converted brief, or no
    // value when the conversion rejects it. Only the last sends an open meeting to the older
    // reading body. The document is built from current state at each call and nothing is cached.
    const BriefContentState& content = feature.contentState();
    // 1.-3. Scope, time line and now.
    const QString scope = model.bindings().preparationBinding(event);
    const QString metadata = MeetingBriefReaderDocument::metadataLine(event.start, event.end, model.timeZone(), QLocale());
    // With no run in progress the optional is empty and compares unequal to any id, so no separate
    // test is needed.
    const bool running = feature.runningEvent() == event.id;
    const auto saved = content.documents().find(event.id);
    if (saved == content.documents().end()) {
        // Without a saved brief, a placeholder always.
        MeetingBriefReaderDocument placeholder{
            .occurrenceID = event.id,
            .scopeID = scope,
            .title = event.title,
            .metadata = metadata,
            .participation = Participation::unknown,
            .generatedAt = std::nullopt,
            .status = running ? ReaderKind::loading : ReaderKind::ready,
        };
        // While the meeting runs, waits or has failed, the advice to use Generate would contradict
        // the status, so the placeholder keeps no sections. The queue position is an optional: a
        // position of 0 still counts as waiting.
        const bool waiting = running || feature.queuePosition(event.id) || content.agendaFailures().contains(event.id);
        if (!waiting) {
            MeetingBriefReaderDocument::Item item{.id = QStringLiteral("empty"), .style = MeetingBriefReaderDocument::Style::paragraph,
                .body = noPreparationText};
            placeholder.sections.push_back({.id = QStringLiteral("empty"), .items = {item}});
        }
        return placeholder;
    }
    const Instant now = model.currentDate();
    // 4. The namespace of a verified binding, with local meeting context on.
    std::optional<QUuid> verified;
    // The namespace stays empty when the setting is off or the event has no calendar binding, and
    // the conversion then runs without one.
    if (model.settings().localMeetingContextEnabled) {
        if (const auto binding = model.bindings().calendarBinding(event))
            verified = MeetingContextPolicy::namespaceID(*binding);
    }
    // 5. The saved brief converted; a brief it rejects has no document.
    auto converted = MeetingBriefLegacyAdapter::document(saved->second, event, scope, metadata, now, Participation::unknown, verified);
    if (!converted)
        return std::nullopt;
    MeetingBriefReaderDocument document = std::move(converted).value();
    // 6. The calendar-only reader never repeats the attendees.
    if (saved->second.provider == BriefWriter::none && saved->second.promptID == calendarOnlyPromptID) {
        // The section is found by its exact heading, so a brief that words it differently keeps
        // it.
        std::erase_if(document.sections, [](const MeetingBriefReaderDocument::Section& section) {
            return section.heading == QStringLiteral("Attendees");
        });
    }
    // 7.-8. Stale marks, then a refresh in progress over them.
    if (content.participationStale().contains(event.id) || content.relationshipStale().contains(event.id)
        || content.preparationStale().contains(event.id))
        document.status = ReaderKind::stale;
    // Comes after the stale check so that it wins. A stale brief being prepared again reads as
    // refreshing, and the toolbar, which looks for the stale status alone, drops its stale mark
    // for that time.
    if (running)
        document.status = ReaderKind::refreshing;
    return document;
}

QString BriefReadingView::refreshLabel(bool failed, bool saved)
{
    // A failure outranks a saved brief: with both, the button offers a retry rather than a
    // refresh.
    if (failed)
        return QStringLiteral("Retry preparation");
    return saved ? QStringLiteral("Refresh preparation") : QStringLiteral("Generate preparation");
}

bool BriefReadingView::failureShown(const std::optional<QString>& failure, const std::optional<QString>& dismissed)
{
    // A dismissal covers one message text, not the meeting. After "A" is dismissed, "A" stays
    // hidden but "B" is shown, and without a failure the result is false whatever was dismissed.
    return failure && (!dismissed || *dismissed != *failure);
}

std::optional<BriefReadingView::Source> BriefReadingView::visibleSource(const Source& source) const
{
    if (!m_feature)
        return std::nullopt;
    const std::optional<Event> event = m_feature->selectedEvent();
    if (!event)
        return std::nullopt;
    // Builds the document anew instead of asking the widget, so a source counts as visible by the
    // state of this moment. The answer is the document's own equal entry.
    const auto document = readingDocument(m_model, *m_feature, *event);
    if (!document)
        return std::nullopt;
    for (const Source& visible : document->visibleSources())
        if (visible == source)
            return visible;
    return std::nullopt;
}

void BriefReadingView::openSource(const Source& source)
{
    // Not kept: it ends by itself and checks this view after its one wait.
    openVerifiedSource(source);
}

// The source is taken by value because the coroutine goes on after its caller has returned; a
// reference could be dangling once the wait ends.
QCoro::Task<> BriefReadingView::openVerifiedSource(Source source)
{
    const QPointer<BriefReadingView> self(this);
    // 1. The open meeting.
    if (!m_feature)
        co_return;
    // Copied before the wait, so that its id can be compared afterwards with the meeting that is
    // open by then.
    const std::optional<Event> event = m_feature->selectedEvent();
    if (!event)
        co_return;
    // 2. The source as the saved brief's registry holds it now.
    std::optional<Source> resolved;
    // An annotation of this kind is not looked up in the registry and stands for itself. It still
    // has to pass the visibility, meeting and link checks below.
    if (source.isLegacyAnnotation) {
        resolved = source;
    } else {
        auto verifying = m_feature->verifiedSource(source, *event);
        resolved = co_await std::move(verifying);
    }
    // The view may have been destroyed during the wait, so this test comes before any use of a
    // member, and the rest goes through self. An empty result means the source could not be
    // resolved, and nothing opens.
    if (!self || !resolved || !self->m_feature)
        co_return;
    // 3.-4. Still shown, for the same meeting.
    if (!self->visibleSource(*resolved))
        co_return;
    // The user may have opened another meeting during the wait. If the same source is visible
    // there too, only this comparison keeps the page from opening for the wrong meeting.
    const std::optional<Event> still = self->m_feature->selectedEvent();
    if (!still || still->id != event->id)
        co_return;
    // 5.-6. Only a safe page, never in demo mode or a check run.
    const std::optional<QUrl>& url = resolved->originalURL;
    if (!url || !LinkResolver::safeHTTPS(*url) || self->m_model.demo() || self->m_model.checkRun())
        co_return;
    openCheckedBriefLink(&self->m_model.browserWorkspace(), *url);
}

void BriefReadingView::openLink(const QUrl& url)
{
    // The address is checked first, so a link that fails is ignored in demo mode as well, without
    // the demo message. A check run ends silently further down.
    if (!LinkResolver::safeHTTPS(url))
        return;
    if (m_model.demo()) {
        if (m_feature)
            m_feature->setMessage(demoSourceLinkMessage);
        return;
    }
    if (m_model.checkRun())
        return;
    openCheckedBriefLink(&m_model.browserWorkspace(), url);
}

void BriefReadingView::dismissFailure(const QString& eventID, const QString& failure)
{
    // One text is kept per meeting, and a later dismissal replaces it. followRunning() removes it
    // when that meeting starts a new run.
    m_dismissedFailures[eventID] = failure;
    scheduleRefresh();
}

void BriefReadingView::showDiagnostic(const QString& failure)
{
    // Stored before the sheets are refreshed because they open from this member. If the view is
    // hidden the text waits, and the sheet opens at the next refresh that finds the view visible.
    m_diagnostic = failure;
    refreshSheets();
}

QWidget* BriefReadingView::statusRow() const
{
    // Asks whether the row is shown within the document area, not on the screen, so the answer
    // holds while the window or the area itself is hidden.
    if (m_preparingRow->isVisibleTo(m_documentArea))
        return m_preparingRow;
    if (m_queuedRow->isVisibleTo(m_documentArea))
        return m_queuedRow;
    return nullptr;
}

void BriefReadingView::scheduleRefresh() { m_refreshes.schedule(); }

void BriefReadingView::refresh()
{
    // The constructor and showEvent call refresh() directly, so the run is reported here, where
    // both direct and scheduled runs pass.
    m_refreshes.ran();
    if (!m_feature)
        return;
    BriefFeature& feature = *m_feature;
    // Must run before the areas are filled: they read the dismissals that this may remove.
    followRunning();

    const std::optional<Event> event = feature.selectedEvent();
    // The model's selection follows the open meeting after the first reading.
    const std::optional<QString> selected = event ? std::optional(event->id) : std::nullopt;
    // Syncs once per change. Going from meeting A to B differs from the last selection and syncs;
    // the next refresh finds B again and does not. Before the first show the selection is only
    // recorded.
    if (m_started && selected != m_lastSelected)
        feature.syncSelectedEvent();
    m_lastSelected = selected;

    // Computed once and handed to both the toolbar and the document area, so the stale mark and
    // the text come from the same reading.
    const std::optional<MeetingBriefReaderDocument> document
        = event ? readingDocument(m_model, feature, *event) : std::nullopt;
    refreshToolbar(event, document);
    refreshNotice();

    // The content, in order of precedence.
    if (feature.calendarAccessUnavailable())
        m_content = Content::calendarAccessUnavailable;
    else if (!event)
        m_content = Content::noOpenMeeting;
    else if (!document)
        m_content = Content::readingBody;
    else
        m_content = Content::document;

    if (m_content == Content::document) {
        refreshDocumentArea(*event, *document);
        m_areas->setCurrentWidget(m_documentArea);
    } else {
        // The live document is dropped when its area is left, and a later return builds a new one.
        // refreshDocumentArea takes a non-null pointer to mean it can be updated in place.
        m_document.reset();
        refreshEmptyArea(event);
        m_areas->setCurrentWidget(m_emptyArea);
    }
    refreshSheets();
}

void BriefReadingView::followRunning()
{
    // A new run of a meeting shows its failure again, even one dismissed.
    const std::optional<QString>& running = m_feature->runningEvent();
    // Acts only when the running meeting changes. From none to A the dismissal of A is removed;
    // while A keeps running nothing happens, so a failure dismissed during the run stays
    // dismissed; from A to none only the record changes.
    if (running != m_lastRunning && running)
        m_dismissedFailures.erase(*running);
    m_lastRunning = running;
}

void BriefReadingView::refreshToolbar(const std::optional<Event>& event, const std::optional<MeetingBriefReaderDocument>& document)
{
    BriefFeature& feature = *m_feature;
    const BriefContentState& content = feature.contentState();
    std::optional<BriefDocument> saved;
    if (event) {
        if (const auto found = content.documents().find(event->id); found != content.documents().end())
            saved = found->second;
    }
    const bool failed = event && content.agendaFailures().contains(event->id);
    m_toolbar.setState({
        .title = event ? event->title : QStringLiteral("Meeting prep"),
        .generatedAt = saved ? saved->successfulGenerationDate() : std::nullopt,
        .refreshFailed = failed,
        .now = m_model.currentDate(),
        .stale = document && document->status.kind() == ReaderKind::stale,
        .stalenessExplanation = stalenessExplanation,
    });
    // The toolbar belongs to the caller, and something else may have put its own actions there
    // since the last refresh.
    if (m_toolbar.actions() != m_actions)
        m_toolbar.setActions(m_actions);
    // Without a meeting only the settings and activity menu is offered.
    m_refresh->setVisible(event.has_value());
    m_actionsButton->setAccessibleName(event ? QStringLiteral("Saved brief actions")
                                             : QStringLiteral("Preparation settings and activity"));
    m_actionsButton->setToolTip(m_actionsButton->accessibleName());
    if (event) {
        m_refresh->setReduceMotion(m_model.windowHooks().reduceMotion && m_model.windowHooks().reduceMotion());
        // Busy only for this meeting's own run; a run for another meeting leaves the button as it
        // is.
        m_refresh->setBusy(feature.runningEvent() == event->id);
        // Disabled while storage is paused, and while this meeting already waits in the queue,
        // when another request would add nothing.
        m_refresh->setDisabledByCaller(feature.diskPaused() || feature.queuePosition(event->id).has_value());
        m_refresh->setRefreshLabel(refreshLabel(failed, saved.has_value()));
    }
}

void BriefReadingView::refreshNotice()
{
    BriefFeature& feature = *m_feature;
    const bool paused = feature.diskPaused();
    // A pause alone is enough to show the notice, even without a message, because the retry button
    // is in it.
    const bool shown = paused || !feature.message().isEmpty();
    m_notice->setVisible(shown);
    if (!shown)
        return;
    m_noticeText->setReduceMotion(m_model.windowHooks().reduceMotion && m_model.windowHooks().reduceMotion());
    setReadingInk(*m_noticeText, paused ? BriefChromeColors::orange(palette()) : readingSecondary);
    // A failure's codes and diagnostics belong to its details sheet, not to
    // the line a person reads or a screen reader speaks.
    const QString readable = readableParts(feature.message()).summary;
    // The fallback covers a pause without a message, and also a message whose readable summary
    // comes out empty, so the notice never appears blank.
    m_noticeText->setMessage(readable.isEmpty() ? storageUnavailableText : readable);
    m_retryStorage->setVisible(paused);
}

void BriefReadingView::refreshDocumentArea(const Event& event, const MeetingBriefReaderDocument& document)
{
    BriefFeature& feature = *m_feature;
    const BriefContentState& content = feature.contentState();
    // 1. The failure notice, unless dismissed for this very message.
    std::optional<QString> failure;
    if (const auto found = content.agendaFailures().find(event.id); found != content.agendaFailures().end())
        failure = found->second;
    std::optional<QString> dismissed;
    if (const auto found = m_dismissedFailures.find(event.id); found != m_dismissedFailures.end())
        dismissed = found->second;
    const bool showFailure = failureShown(failure, dismissed);
    // Hides the frame around the notice rather than the notice itself. The frame carries the side
    // margins and is what the layout sees, so nothing of it remains when there is no failure.
    m_failure->parentWidget()->setVisible(showFailure);
    if (showFailure)
        m_failure->setFailure(event, *failure, m_readerWidth);

    // 2. At most one status row: preparing over a saved brief, else queued.
    const bool running = feature.runningEvent() == event.id;
    const bool saved = content.documents().contains(event.id);
    // The row is meant for a refresh over an existing brief. A first run has no saved brief, and
    // its placeholder document carries the loading status instead.
    const bool preparing = running && saved;
    const bool queued = !preparing && feature.queuePosition(event.id).has_value();
    m_preparingRow->setVisible(preparing);
    m_queuedRow->setVisible(queued);
    if (preparing)
        updatePreparingRow(*m_preparingRow, feature);

    // 3. The live document, filling the rest.
    if (m_document) {
        // An existing document takes the new content in place, which keeps the widget and its
        // connections. Everything below runs only for the first document, or after refresh() has
        // dropped the last one.
        m_document->setContent(event, document);
        return;
    }
    const QPointer<BriefReadingView> self(this);
    auto onSource = [self](const Source& source) {
        if (self)
            self->openSource(source);
    };
    m_document = std::make_unique<LiveCompactBriefDocument>(LiveBriefSources::read(m_model), feature, event, document, onSource,
        &m_model.browserWorkspace(), m_documentArea);
    if (m_outsideClicks)
        m_document->surface().setOutsideClickWatcherFactory(m_outsideClicks);
    // Made for each new document, since the connection ends with the old surface.
    connect(&m_document->surface(), &BriefReaderSurface::contentLayout, this, &BriefReadingView::contentLayout);
    // Appended after the failure frame and the status rows, and the only item with a stretch, so
    // it takes the height they leave.
    m_documentLayout->addWidget(m_document.get(), 1);
}

void BriefReadingView::refreshEmptyArea(const std::optional<Event>& event)
{
    BriefFeature& feature = *m_feature;
    const bool unavailable = m_content == Content::calendarAccessUnavailable;
    const std::vector<Event> upcoming = feature.nextCandidates();
    // Lost access comes first: an empty list then says nothing about the user's day, so the text
    // about no meetings is held back.
    const bool noMeetings = !unavailable && upcoming.empty();
    m_unavailable->setVisible(unavailable || noMeetings);
    if (unavailable) {
        m_unavailableTitle->setText(QStringLiteral("Calendar access unavailable"));
        m_unavailableText->setText(QStringLiteral("Connect a calendar in Calendars settings. Calendar details are read only."));
    } else if (noMeetings) {
        m_unavailableTitle->setText(QStringLiteral("No meetings today or tomorrow"));
        m_unavailableText->setText(QStringLiteral("All-day, declined and focus events are excluded from preparation."));
    }
    m_calendarSettings->setVisible(unavailable);

    // The older reading body of the open meeting, when it is among the upcoming ones.
    std::optional<Event> shown;
    if (!unavailable && event) {
        // The body gets the entry from the upcoming list, matched by id, not the selected event
        // itself. A meeting that is not in the list leaves the body hidden.
        const auto found = std::find_if(upcoming.begin(), upcoming.end(), [&](const Event& e) { return e.id == event->id; });
        if (found != upcoming.end())
            shown = *found;
    }
    m_body->setVisible(shown.has_value());
    if (!shown)
        return;
    const BriefContentState& content = feature.contentState();
    std::optional<BriefDocument> saved;
    if (const auto found = content.documents().find(shown->id); found != content.documents().end())
        saved = found->second;
    std::optional<QString> failure;
    if (const auto found = content.agendaFailures().find(shown->id); found != content.agendaFailures().end())
        failure = found->second;
    std::optional<QString> dismissed;
    if (const auto found = m_dismissedFailures.find(shown->id); found != m_dismissedFailures.end())
        dismissed = found->second;
    // Read before setInputs, which gives the body its new meeting. With A in the body and B to
    // show this is true; the same meeting, or a body that has had none, gives false and keeps the
    // scroll position.
    const bool moved = m_body->event() && m_body->event()->id != shown->id;
    m_body->setInputs({.event = *shown, .failure = failure, .dismissedFailure = dismissed,
        .agendaLines = BriefFeature::agendaLines(saved), .saved = saved, .readerWidth = m_readerWidth});
    // Another meeting starts at the top.
    if (moved)
        m_emptyArea->verticalScrollBar()->setValue(0);
}

void BriefReadingView::refreshSheets()
{
    if (!m_feature)
        return;
    BriefFeature& feature = *m_feature;
    QWidget* panel = window();
    const QPointer<BriefReadingView> self(this);
    // The three sheets share one pattern: something asks for the sheet, none is open and the view
    // is visible. The guarded pointers turn null when a sheet is deleted, which allows it to open
    // again. A hidden view opens nothing.
    if (feature.showActivity() && !m_activitySheet && isVisible())
        m_activitySheet = BriefActivitySheet::open(panel, feature, activitySources(m_model));
    if (m_diagnostic && !m_diagnosticSheet && isVisible()) {
        // The callback clears the stored text. While the text is set and no sheet exists, each
        // refresh would open the details once more.
        m_diagnosticSheet = openFailureDetails(panel, *m_diagnostic, feature, OnDeviceDiagnosticsSources::read(m_model), [self] {
            if (self)
                self->m_diagnostic.reset();
        });
    }
    if (feature.comparison() && !m_compareSheet && isVisible())
        m_compareSheet = BriefCompareSheet::open(panel, feature);
}

std::unique_ptr<QMenu> BriefReadingView::makeActionsMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    // Without a feature the caller still gets a menu, only an empty one, and need not test for
    // null.
    if (!m_feature)
        return menu;
    BriefFeature& feature = *m_feature;
    const std::optional<Event> event = feature.selectedEvent();
    if (event) {
        const bool saved = feature.contentState().documents().contains(event->id);
        BriefReadingBody::fillActionsMenu(*menu, bodySources(m_model), feature, *event, saved);
        return menu;
    }
    // Without a meeting: activity, settings, the pause and the automation status.
    const QPointer<BriefFeature> guarded(&feature);
    // The menu is the context of its actions, so they end with it. The feature is guarded
    // separately, as it may end while the menu is open.
    menu->addAction(QStringLiteral("Activity"), menu.get(), [guarded] {
        if (guarded)
            guarded->setShowActivity(true);
    });
    AppModel* model = &m_model;
    const QPointer<AppModel> modelGuard(model);
    menu->addAction(QStringLiteral("Settings"), menu.get(), [modelGuard] {
        if (modelGuard)
            modelGuard->agentLifecycle().showMeetingPrepSettings();
    });
    BriefFailureNotice::addAutomationPauseItem(*menu, feature, m_model.currentDate());
    // A disabled action serves as a line of text: it can be read but not chosen. It is written
    // when the menu is made and does not follow later changes.
    QAction* status = menu->addAction(feature.automationStatus());
    status->setEnabled(false);
    return menu;
}

void BriefReadingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the width matters to the content. Growing from 620 by 400 to 620 by 500 does nothing,
    // while a new width is stored and a refresh scheduled, so the many steps of a drag are
    // gathered.
    if (width() != int(m_readerWidth)) {
        m_readerWidth = width();
        scheduleRefresh();
    }
}

void BriefReadingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows stop here, so hiding and showing the view does not start the feature again.
    if (m_started || !m_feature)
        return;
    // The first appearance: the selection follows the feature, which starts
    // unless a prep event is pinned.
    m_started = true;
    // The selection is brought into line before the feature may start. m_started is already set,
    // so from now on refresh() follows changes of the selection itself.
    m_feature->syncSelectedEvent();
    if (!m_model.preparationState().pinnedPrepIdentity())
        m_feature->start();
    // Runs at once rather than being scheduled, so the first paint has current content. The view
    // is visible by now, so sheets asked for earlier can open, which the constructor's refresh
    // could not do.
    refresh();
}

} // namespace tarnwick
