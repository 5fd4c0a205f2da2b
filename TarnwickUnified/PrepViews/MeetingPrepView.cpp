/*
 * Shows the meeting prep window as either a small docked view or an expanded surface holding one
 * of five layouts: morning brief, reading, one-to-one, document or local. Model signals lead to a
 * refresh, which takes a snapshot of the inputs, stops when it equals the last one drawn, and
 * otherwise picks the form and layout again. The layouts share one toolbar, backdrop and border,
 * and the old layout is torn down before another is built. Dock, close and drag gestures go out to
 * the lifecycle or as signals; the view changes form when a later snapshot says so. A separate
 * function chooses the document to read from the adaptive, assistant and local preparations.
 */
#include "PrepViews/MeetingPrepView.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/OneToOnePrepView.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/LiveBriefSources.h"
#include "AppModel/PreparationLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefReaderMaterial.h"
#include "BriefViews/BriefReadingView.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "MeetingDetailViews/AttendeeRow.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "Platform/BrowserWorkspace.h"
#include "PreparationContract/MeetingBriefPreparationDocument.h"
#include "PrepViews/AdaptiveControlsSheet.h"
#include "PrepViews/AgentBriefContent.h"
#include "PrepViews/LocalPrepLayout.h"
#include "PrepViews/MorningBriefView.h"
#include "PrepViews/PanelDragRegion.h"
#include "PrepViews/PrepDocumentLayout.h"
#include "PrepViews/PrepDockedView.h"
#include "PrepViews/PrepPanelLinks.h"
#include "AppModel/OneToOnePrep.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Both the backdrop's mask and the border are drawn from this path, so their corners stay in step
// when the radius changes.
QPainterPath meetingPrepOutline(const QRectF& bounds, double radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

// The 0.5-point white border at 0.16 drawn inside the surface's edge, over
// everything and never in the pointer's way.
class MeetingPrepBorder final : public QWidget {
public:
    // Keeps a reference to the radius, not a copy: each paint reads the current value, and the
    // variable passed in must outlive this widget. A temporary or a literal here would leave it
    // dangling.
    MeetingPrepBorder(QWidget* parent, const double& radius) : QWidget(parent), m_radius(radius)
    {
        // The border lies over the whole surface, so without this it would take every click meant
        // for the toolbar and the layouts.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line(Qt::white);
        line.setAlphaF(0.16);
        painter.setPen(QPen(line, 0.5));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path moves in by half the 0.5 pen. On a surface
        // 400 wide the path runs from 0.25 to 399.75 and the stroke covers 0 to 0.5 and 399.5 to
        // 400, with nothing cut off at the edge.
        painter.drawPath(meetingPrepOutline(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), m_radius));
    }

private:
    const double& m_radius;
};

// The expanded form: the backdrop and the border follow its size.
class MeetingPrepSurface final : public QWidget {
public:
    MeetingPrepSurface(QWidget* parent, std::function<void()> resized) : QWidget(parent), m_resized(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Called on each resize event, including the one setRadius sends by hand with an unchanged
        // size, so the callback must not assume that the size differs.
        m_resized();
    }

private:
    std::function<void()> m_resized;
};

} // namespace

// Builds the parts that last as long as the view: docked view, surface, backdrop, toolbar, border
// and sheet binding. The expanded layouts are left to the first refresh that needs them. The model
// is held by reference and must outlive the view's own refreshes; callbacks handed to others guard
// it separately.
MeetingPrepView::MeetingPrepView(
    AppModel& model, std::function<void(bool)> onRailHover, OutsideClickWatcherFactory outsideClicks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_sources(sources(model))
    , m_browser(&model.browserWorkspace())
    , m_outsideClicks(std::move(outsideClicks))
{
    setObjectName(QStringLiteral("meetingPrepView"));
    // Everything reads the dark reader's tones, not the desktop's.
    setPalette(BriefChromeColors::readerPalette(true, palette()));

    // Hidden until redraw has read which form applies, so neither form is chosen here.
    m_docked = new PrepDockedView(model.preparationLifecycle(), model.preparationState(), std::move(onRailHover), this);
    m_docked->hide();

    // The callback uses the material and the border, which are made further down. It runs on
    // resize events alone, so both must exist before the first one reaches the surface.
    m_surface = new MeetingPrepSurface(this, [this] {
        const QRect bounds = m_surface->rect();
        m_material->setGeometry(bounds);
        // The backdrop is clipped to the rounded outline. The polygon is rounded to whole pixels,
        // so the mask's edge is not antialiased.
        m_material->setMask(QRegion(meetingPrepOutline(QRectF(bounds), m_radius).toFillPolygon().toPolygon()));
        // Stacking is set again on each resize: backdrop at the bottom, border on top, and the
        // layouts in between.
        m_material->lower();
        m_border->setGeometry(bounds);
        m_border->raise();
    });
    m_material = new BriefReaderMaterial(m_surface);
    m_material->setEnvironment({.dark = true});
    auto* layout = new QVBoxLayout(m_surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new CompactBriefToolbar(m_surface);
    // The toolbar keeps index 0 of the column; the expanded layouts rely on that when they insert
    // themselves at index 1.
    layout->addWidget(m_toolbar);
    // Not added to the column, as it must overlap the other children; the resize callback gives it
    // its geometry.
    m_border = new MeetingPrepBorder(m_surface, m_radius);

    // A guarded pointer turns null when the model is destroyed, so the callbacks below can test it
    // instead of touching a dead object.
    const QPointer<AppModel> guarded(&model);
    // The binding reaches the sheet's open state through these two functions, so
    // m_adaptiveControls is the one place that holds it. The factory returns null once the model
    // is gone.
    m_adaptiveControlsSheet = new AdaptiveSheetBinding(
        *this, [this] { return m_adaptiveControls; }, [this](bool shown) { m_adaptiveControls = shown; },
        [guarded](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!guarded)
                return nullptr;
            return std::make_unique<AdaptiveControlsSheet>(AdaptiveSheetBinding::sources(*guarded), parent);
        });
    // Only the lifecycle is told; the view does not dock itself but follows the model's change
    // signals like any other change.
    connect(m_toolbar, &CompactBriefToolbar::minimizeRequested, this, [guarded] {
        if (guarded)
            guarded->preparationLifecycle().dockPanel();
    });
    connect(m_toolbar, &CompactBriefToolbar::closeRequested, this, [guarded] {
        if (guarded)
            guarded->preparationLifecycle().closePanel();
    });
    connect(m_toolbar, &CompactBriefToolbar::titleDragStarted, this, &MeetingPrepView::dragStarted);
    connect(m_toolbar, &CompactBriefToolbar::titleDragMoved, this, &MeetingPrepView::dragMoved);
    connect(m_toolbar, &CompactBriefToolbar::titleDragFinished, this, &MeetingPrepView::dragFinished);

    // Connects any sender's signal to the queued refresh. A new model part that PrepPanelInputs
    // reads needs a line below, or its changes show only when something else causes a refresh.
    const auto follow = [this](const auto* sender, auto signal) {
        connect(sender, signal, this, &MeetingPrepView::scheduleRefresh);
    };
    follow(&model, &AppModel::changes);
    follow(&model, &AppModel::settingsChanged);
    follow(&model.morning(), &MorningFeatures::panelOpenChanged);
    // The clock's tick comes alone, once a second: it is compared at once
    // rather than queued.
    connect(&model.presentationClock(), &PresentationClock::revisionChanged, this, [this] {
        // A refresh already pending will read the clock too, so the tick needs no work of its own
        // then.
        if (!m_refreshes.pending())
            refresh();
    });
    follow(&model.calendarState(), &CalendarFeatureState::changes);
    follow(&model.preparationState(), &PreparationFeatureState::changes);
    follow(&model.assistantState(), &AgentFeatureState::changes);
    follow(&model.adaptiveLifecycle(), &AdaptiveLifecycle::changes);
    // No snapshot is stored yet, and an empty optional equals no value, so this first call draws
    // in any case.
    refresh();
}

MeetingPrepView::~MeetingPrepView() = default;

// Null in every form but the document one, and also before that layout has been built.
LiveCompactBriefDocument* MeetingPrepView::document() const { return m_layout ? m_layout->document() : nullptr; }

// Gathers the model's parts for the layouts. The functions in it capture the model by reference
// and ask it anew on each call, so a copy of the result must not be called after the model is
// gone; the link callbacks in showExpanded test the owner first for that reason.
PrepPanelSources MeetingPrepView::sources(AppModel& model)
{
    return PrepPanelSources{
        .preparation = model.preparationState(),
        .assistant = model.assistantState(),
        .preparationLifecycle = model.preparationLifecycle(),
        .agentLifecycle = model.agentLifecycle(),
        .adaptiveLifecycle = model.adaptiveLifecycle(),
        .morning = model.morning(),
        .shortcut = model.morningShortcut(),
        .briefs = [&model]() -> BriefFeatureControl& { return model.briefFeature(); },
        .briefEntries = model.briefEntries(),
        .calendar = model.calendarState(),
        .bindings = model.bindings(),
        .settings = model.settings(),
        .clock = model.presentationClock(),
        .presentation = model.presentation(),
        .daySchedules = model.daySchedules(),
        .titleColors = model.titleColors(),
        .activation = model.activation(),
        .joining = model.joining(),
        .hooks = model.windowHooks(),
        .browser = model.browserWorkspace(),
        .zone = [&model] { return model.timeZone(); },
        .timeText = [&model](Instant instant, bool dated) { return model.timeText(instant, dated); },
        .changes = ModelChanges(model),
        .adaptive = AdaptiveSheetBinding::sources(model),
        .attendeeRow = [&model](const QString& eventID, std::optional<QList<Attendee>> attendees,
                           QWidget* parent) -> QWidget* {
            return new AttendeeRow(model.interactionState(), [&model] { return model.sourceRevision(); }, eventID,
                std::move(attendees), false, parent);
        },
        .checkRun = model.checkRun(),
        .demo = model.demo(),
        .owner = &model,
    };
}

// Picks what to read and then its status, in that order, since the later status rules depend on
// whether a preparation was found. Returns none only without a prep event; with one there is at
// least a bare document.
std::optional<MeetingBriefReaderDocument> MeetingPrepView::panelDocument(const PrepPanelSources& sources)
{
    using Kind = MeetingBriefReaderDocument::Status::Kind;
    // 1. Nothing to read without a prep event.
    const std::optional<Event>& prepEvent = sources.preparation.prepEvent();
    if (!prepEvent)
        return std::nullopt;
    const Event event = *prepEvent;
    // 2. Its time line and the scope its preparation is bound to.
    const QLocale locale;
    const QTimeZone zone = sources.zone();
    const QString metadata = MeetingBriefReaderDocument::metadataLine(event.start, event.end, zone, locale);
    const QString scopeID = sources.bindings.preparationBinding(event);
    const Instant now = sources.now();
    // The meeting alone, with no preparation in it.
    const auto bare = [&](MeetingBriefReaderDocument::Status status) {
        // The missing generation time marks a document without a preparation; the last status rule
        // below depends on it.
        return MeetingBriefReaderDocument{
            .occurrenceID = event.id,
            .scopeID = scopeID,
            .title = event.title,
            .metadata = metadata,
            .participation = Participation::unknown,
            .generatedAt = std::nullopt,
            .status = std::move(status),
        };
    };
    // The first source present decides, even if it cannot be converted. An assistant's brief that
    // fails to convert leaves this empty and leads to the bare document, although a local
    // preparation may exist.
    std::optional<MeetingBriefReaderDocument> document;
    // 3. An adaptive preparation first, the published one before the draft;
    // one made for another context says so instead of vanishing.
    const AdaptiveLifecycle& adaptive = sources.adaptiveLifecycle;
    const std::optional<PrepArtifactV2>& artifact =
        adaptive.adaptiveArtifact() ? adaptive.adaptiveArtifact() : adaptive.adaptiveLocalDraft();
    if (artifact) {
        auto converted =
            MeetingBriefLegacyAdapter::adaptiveDocument(*artifact, event, scopeID, metadata, now, zone, locale);
        if (converted) {
            document = std::move(converted).value();
        } else {
            document = bare(MeetingBriefReaderDocument::Status::failed(adaptiveMismatchMessage));
        }
    } else if (const auto& brief = sources.assistant.agentBrief()) {
        // 4. The agent's brief; one that does not convert is none.
        if (auto converted = MeetingBriefLegacyAdapter::agentDocument(*brief, event, scopeID, metadata, now))
            document = std::move(converted).value();
    } else if (const auto& prep = sources.preparation.prep()) {
        // 5. The local preparation, likewise.
        if (auto converted = MeetingBriefLegacyAdapter::localDocument(*prep, event, scopeID, metadata))
            document = std::move(converted).value();
    }
    // 6. The default document while nothing is shown.
    const bool busy = sources.preparation.prepBusy() || sources.assistant.agentRunEventID().has_value();
    if (!document)
        document = bare(busy ? Kind::loading : Kind::ready);
    // 7.-8. Stale marks, then a refresh in progress over them.
    if (sources.preparationLifecycle.localPrepIsStale() || sources.agentLifecycle.isStale())
        document->status = Kind::stale;
    // Work over an existing preparation reads as refreshing, so its text stays in view. Example: a
    // brief with a generation time, marked stale while a run is going, ends as refreshing; a bare
    // document in the same run has no generation time and keeps the status it had, such as
    // loading.
    if (busy && document->generatedAt)
        document->status = Kind::refreshing;
    return document;
}

void MeetingPrepView::scheduleRefresh() { m_refreshes.schedule(); }

void MeetingPrepView::setReduceMotion(bool on) { m_docked->setReduceMotion(on); }

// Draws only when the snapshot differs from the last one, which keeps the clock's tick cheap while
// nothing shown has changed.
void MeetingPrepView::refresh()
{
    // Reported before any work, so that the refresh requested at the end of this method comes
    // after this one counts as done.
    m_refreshes.ran();
    PrepPanelInputs inputs = PrepPanelInputs::read(m_sources);
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    // Counts actual redraws, not calls: an equal snapshot has returned above.
    ++m_redraws;
    redraw(*m_inputs);
    // Showing the docked view may change what it reads: shown under a
    // pointer still inside the larger window, it takes that for a hover that
    // the window's layout then drops. Forgetting what it read draws it
    // again on the next turn.
    if (m_inputs->form == Form::docked && PrepPanelInputs::read(m_sources) != *m_inputs) {
        // Scheduling alone would not do. If the reading goes from A to B while showing and is back
        // at A by the next turn, it would equal the stored A and be skipped; an empty snapshot
        // forces the redraw.
        m_inputs.reset();
        scheduleRefresh();
    }
}

// Swaps the two forms by visibility. Docking leaves the expanded layout built, so expanding again
// to the same content finds it as it was.
void MeetingPrepView::redraw(const PrepPanelInputs& inputs)
{
    const bool docked = inputs.form == Form::docked;
    m_docked->setVisible(docked);
    m_surface->setVisible(!docked);
    if (docked) {
        m_docked->refresh();
        return;
    }
    showExpanded(inputs);
}

// Tries the layouts in a fixed order and the first match wins, so moving a step changes what users
// see: a one-to-one meeting, for instance, would also satisfy the document step.
void MeetingPrepView::showExpanded(const PrepPanelInputs& inputs)
{
    setRadius(cornerRadius(inputs.form == Form::morning));
    // Null when the model's control is not a BriefFeature. The reading, one-to-one and document
    // steps all need it, so the panel then shows the morning brief or the local layout.
    auto* feature = dynamic_cast<BriefFeature*>(&m_model.briefFeature());
    // 1. The morning brief holds the whole window.
    if (inputs.form == Form::morning) {
        setSurfaceContent(Content::morning);
        return;
    }
    // 2. With meeting briefs, the brief panel reads the open meeting's brief.
    if (inputs.form == Form::reading && feature) {
        // A layout that exists is the one on show, as setSurfaceContent drops the others. It is
        // therefore built once and kept across redraws.
        if (!m_reading) {
            // Content::none clears whatever was there; the real value is stored after building.
            // Passing Content::reading would store the value without creating the view.
            setSurfaceContent(Content::none);
            m_reading = std::make_unique<BriefReadingView>(m_model, *feature, *m_toolbar, m_outsideClicks, m_surface);
            connect(m_reading.get(), &BriefReadingView::contentLayout, this, &MeetingPrepView::contentLayout);
            // Placed under the toolbar with stretch 1, so it takes the height the toolbar leaves.
            static_cast<QVBoxLayout*>(m_surface->layout())->insertWidget(1, m_reading.get(), 1);
            m_border->raise();
        }
        m_content = Content::reading;
        // Needed on each pass, since clearing the surface has hidden the toolbar.
        m_toolbar->show();
        return;
    }
    // 3. A one-to-one meeting has a panel of its own.
    if (inputs.prepEvent && feature && OneToOnePrep::isOneOnOneMeeting(m_model.preparationState(), m_model.adaptiveLifecycle())) {
        if (!m_oneToOne) {
            setSurfaceContent(Content::none);
            const QPointer<AppModel> guarded(&m_model);
            auto agentContent = [guarded](QWidget* parent) -> std::unique_ptr<QWidget> {
                if (!guarded)
                    return nullptr;
                auto content = std::make_unique<AgentBriefContent>(sources(*guarded), parent);
                // Kept as a plain pointer because ownership leaves with the return value. As it is
                // also the receiver of the connections, they end when the content is destroyed.
                AgentBriefContent* shown = content.get();
                // It follows the model while the sheet shows it.
                connect(&guarded->assistantState(), &AgentFeatureState::changes, shown, &AgentBriefContent::refresh);
                connect(guarded.data(), &AppModel::changes, shown, &AgentBriefContent::refresh);
                // The signals report later changes only, so the content needs this call to show
                // the present state.
                shown->refresh();
                return content;
            };
            auto makeDocument = [this, feature = QPointer<BriefFeature>(feature)](const Event& event,
                                    const MeetingBriefReaderDocument& document,
                                    std::function<void(const MeetingBriefReaderDocument::Source&)> onSource,
                                    QWidget* parent) -> std::unique_ptr<LiveCompactBriefDocument> {
                // The feature is guarded like the model: the layout may ask for a document later,
                // when the feature no longer exists, and then gets null.
                if (!feature)
                    return nullptr;
                return std::make_unique<LiveCompactBriefDocument>(
                    LiveBriefSources::read(m_model), *feature, event, document, std::move(onSource), m_browser, parent);
            };
            const OneToOnePrepView::Sources sources{
                .adaptive = m_sources.adaptive,
                .preparationLifecycle = m_sources.preparationLifecycle,
                .bindings = m_sources.bindings,
                .activation = m_sources.activation,
                .joining = m_sources.joining,
                .presentation = m_sources.presentation,
                .hooks = m_sources.hooks,
                .settings = m_sources.settings,
                .checkRun = m_sources.checkRun,
                .makeDocument = std::move(makeDocument),
            };
            m_oneToOne = std::make_unique<OneToOnePrepView>(sources, *m_toolbar, *inputs.prepEvent, m_browser,
                m_outsideClicks, std::move(agentContent), m_surface);
            connect(m_oneToOne.get(), &OneToOnePrepView::contentLayout, this, &MeetingPrepView::contentLayout);
            static_cast<QVBoxLayout*>(m_surface->layout())->insertWidget(1, m_oneToOne.get(), 1);
            m_border->raise();
        }
        // The layout survives a change of meeting, so the event is passed on every redraw and not
        // just at construction.
        m_oneToOne->setEvent(*inputs.prepEvent);
        m_content = Content::oneToOne;
        m_toolbar->show();
        m_oneToOne->refresh();
        return;
    }
    // 4. The prep event's document, with its toolbar and actions.
    const std::optional<MeetingBriefReaderDocument> shown = panelDocument(m_sources);
    if (inputs.prepEvent && shown && feature) {
        if (!m_layout) {
            setSurfaceContent(Content::none);
            // Holds its own copy of the sources and tests the owner before using them, as a link
            // may be clicked after the model has gone.
            auto openSource = [sources = m_sources](const MeetingBriefReaderDocument::Source& source) {
                if (sources.owner)
                    PrepPanelLinks::openDocumentSource(sources, source);
            };
            auto openReference = [sources = m_sources](const PrepSource& source) {
                if (sources.owner)
                    PrepPanelLinks::openReference(sources, source);
            };
            auto makeDocument = [this, feature = QPointer<BriefFeature>(feature), openSource](const Event& event,
                                    const MeetingBriefReaderDocument& document,
                                    QWidget* parent) -> std::unique_ptr<LiveCompactBriefDocument> {
                if (!feature)
                    return nullptr;
                return std::make_unique<LiveCompactBriefDocument>(
                    LiveBriefSources::read(m_model), *feature, event, document, openSource, m_browser, parent);
            };
            m_layout = std::make_unique<PrepDocumentLayout>(
                m_sources, std::move(makeDocument), *m_toolbar, openReference, m_outsideClicks, m_surface);
            m_layout->setOpenAdaptiveControls([this] {
                // The flag is set before sync, because the binding learns from its getter whether
                // the sheet should be open.
                m_adaptiveControls = true;
                m_adaptiveControlsSheet->sync();
            });
            connect(m_layout.get(), &PrepDocumentLayout::contentLayout, this, &MeetingPrepView::contentLayout);
            static_cast<QVBoxLayout*>(m_surface->layout())->insertWidget(1, m_layout.get(), 1);
            m_border->raise();
        }
        m_content = Content::document;
        m_toolbar->show();
        m_layout->setContent(*inputs.prepEvent, *shown);
        return;
    }
    // 5. Else the local layout: its own header, content and controls.
    setSurfaceContent(Content::local);
    m_local->refresh();
}

// Tears down the current layout and builds the new one when it is the morning or local kind. The
// others need a meeting, a feature or callbacks, so showExpanded builds those itself and sets
// m_content afterwards.
void MeetingPrepView::setSurfaceContent(Content content)
{
    // Asking for the layout already on show keeps it along with its state. Content::none is exempt
    // so that it clears the surface whatever m_content says.
    if (content == m_content && content != Content::none)
        return;
    // Only one layout at a time; the toolbar's actions go with the document's.
    m_reading.reset();
    m_oneToOne.reset();
    if (m_layout) {
        m_layout.reset();
        m_toolbar->setActions(nullptr);
    }
    m_local.reset();
    m_morning.reset();
    m_content = content;
    auto* column = static_cast<QVBoxLayout*>(m_surface->layout());
    // Hidden for all kinds; the steps of showExpanded that use the toolbar show it again.
    m_toolbar->setVisible(false);
    switch (content) {
    case Content::none:
    case Content::reading:
    case Content::oneToOne:
    case Content::document:
        break;
    case Content::morning:
        m_morning = std::make_unique<MorningBriefView>(m_sources, m_surface);
        connect(m_morning.get(), &MorningBriefView::dragStarted, this, &MeetingPrepView::dragStarted);
        connect(m_morning.get(), &MorningBriefView::dragMoved, this, &MeetingPrepView::dragMoved);
        connect(m_morning.get(), &MorningBriefView::dragFinished, this, &MeetingPrepView::dragFinished);
        column->insertWidget(1, m_morning.get(), 1);
        break;
    case Content::local:
        m_local = std::make_unique<LocalPrepLayout>(m_sources, m_surface);
        connect(&m_local->dragRegion(), &PanelDragRegion::dragStarted, this, &MeetingPrepView::dragStarted);
        connect(&m_local->dragRegion(), &PanelDragRegion::dragMoved, this, &MeetingPrepView::dragMoved);
        connect(&m_local->dragRegion(), &PanelDragRegion::dragFinished, this, &MeetingPrepView::dragFinished);
        column->insertWidget(1, m_local.get(), 1);
        break;
    }
    // A newly created child is stacked on top of its siblings, so the border has to be raised over
    // it.
    m_border->raise();
}

void MeetingPrepView::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    // Stored before the event is sent, as both the mask callback and the border read the member.
    m_radius = radius;
    // The backdrop is cut again to the new corners.
    QResizeEvent resized(m_surface->size(), m_surface->size());
    // The size has not changed, so Qt would send no resize event by itself. sendEvent delivers at
    // once, which is why an event on the stack will do.
    QCoreApplication::sendEvent(m_surface, &resized);
    // The border keeps its geometry here, so it must be asked to repaint with the new radius.
    m_border->update();
}

void MeetingPrepView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout here: the docked form is far smaller than the surface's minimum.
    m_surface->setGeometry(rect());
    // Both forms get the full size, the hidden one too, so switching between them needs no further
    // sizing.
    m_docked->setGeometry(rect());
}

} // namespace tarnwick
