#include "PrepViews/MorningContentSurface.h"

#include "AppModel/MorningFeatures.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/PresentationClock.h"
#include "AppModel/WindowHooks.h"
#include "BriefViews/BriefDiagnosticParts.h"
#include "BriefViews/ClearScrollArea.h"
#include "Briefs/BriefFeature.h"
#include "Morning/MorningBriefFeature.h"
#include "MorningBrief/MorningTimeLabel.h"
#include "PrepViews/MorningDetailsSheet.h"
#include "PrepViews/MorningEventActions.h"
#include "PrepViews/MorningPreparationRows.h"
#include "PrepViews/MorningPrioritiesSection.h"
#include "PrepViews/MorningSourcesSheet.h"
#include "PrepViews/MorningStateBlock.h"
#include "PrepViews/MorningSurfaceHeader.h"
#include "PrepViews/MorningSurfaceStyle.h"
#include "Support/LocalTime.h"
#include "TimelineGeometry/MorningBrief.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Preparation is possible with the saved assistant configuration: briefs on
// and the command-line assistants allowed. A model without the real brief
// feature keeps the defaults, which allow it.
bool preparationPossible(const PrepPanelSources& sources)
{
    const auto* briefs = dynamic_cast<const BriefFeature*>(&sources.briefs());
    const BriefConfiguration configuration = briefs ? briefs->configuration() : BriefConfiguration{};
    return configuration.enabled && configuration.allowCLI;
}

} // namespace

MorningContentSurface::MorningContentSurface(
    const PrepPanelSources& sources, MorningContentSnapshot snapshot, QWidget* parent, std::optional<int> initialWidth)
    : QWidget(parent)
    , m_sources(sources)
    , m_feature(sources.morning.controller())
    , m_snapshot(std::move(snapshot))
{
    MorningSurfaceStyle::setColor(*this, MorningSurfaceStyle::foreground());
    auto* outer = new QVBoxLayout(this); // owned by this
    outer->setSpacing(0);
    // The width drives the metrics, so the content must never hold it up.
    outer->setSizeConstraint(QLayout::SetNoConstraint);

    // The header, a hairline, the content, a hairline and the footer.
    m_header = new MorningSurfaceHeader(this); // owned by this
    outer->addWidget(m_header);
    outer->addWidget(new MorningHairline(Qt::Horizontal, this)); // owned by this
    auto* content = new QHBoxLayout; // owned by the outer layout
    content->setSpacing(0);
    outer->addLayout(content, 1);
    outer->addWidget(new MorningHairline(Qt::Horizontal, this)); // owned by this
    m_footer = new MorningSurfaceFooter(this); // owned by this
    outer->addWidget(m_footer);

    m_mainScroll = new QScrollArea(this); // owned by this
    makeClearScrollArea(*m_mainScroll);
    m_mainScroll->setVerticalScrollBar(new MorningScrollBar(m_mainScroll)); // owned by the scroll area
    m_mainContent = new QWidget(m_mainScroll); // owned by the scroll area
    auto* column = new QVBoxLayout(m_mainContent); // owned by the main content
    column->setSpacing(0);
    setClearContent(*m_mainScroll, m_mainContent);
    content->addWidget(m_mainScroll);
    content->addWidget(new MorningHairline(Qt::Vertical, this)); // owned by this
    m_sideColumn = new QWidget(this); // owned by this
    auto* side = new QVBoxLayout(m_sideColumn); // owned by the side column
    side->setSpacing(8);
    m_daySlot = new QWidget(m_sideColumn); // owned by the side column
    m_daySlot->setObjectName(QStringLiteral("morningDayColumnSlot"));
    auto* slotLayout = new QVBoxLayout(m_daySlot); // owned by the slot
    slotLayout->setContentsMargins(0, 0, 0, 0);
    side->addWidget(m_daySlot, 1);
    content->addWidget(m_sideColumn, 1);

    // The main column, top to bottom.
    m_greeting = MorningSurfaceStyle::label({}, MorningSurfaceStyle::foreground(), m_mainContent, true);
    column->addWidget(m_greeting);
    m_dateLine = MorningSurfaceStyle::label({}, MorningSurfaceStyle::ink(), m_mainContent, true);
    m_dateLine->setContentsMargins(0, 5, 0, 14);
    column->addWidget(m_dateLine);
    column->addWidget(new MorningHairline(Qt::Horizontal, m_mainContent)); // owned by the main content
    // The placeholder stands in for the brief; nothing of a brief shows with it.
    if (m_snapshot.isPlaceholder) {
        m_stateBlock = new MorningStateBlock(m_mainContent); // owned by the main content
        column->addWidget(m_stateBlock);
        connect(&m_stateBlock->controls(), &MorningControlRow::pressed, this, &MorningContentSurface::pressed);
    }
    m_thesisTitle = MorningSurfaceStyle::label(m_snapshot.thesis.title, MorningSurfaceStyle::foreground(), m_mainContent, true);
    m_thesisTitle->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_thesisTitle);
    m_thesisText = MorningSurfaceStyle::spacedLabel(m_snapshot.thesis.text, MorningSurfaceStyle::ink(), m_mainContent);
    m_thesisText->setContentsMargins(0, 5, 0, 14);
    column->addWidget(m_thesisText);
    m_thesisRule = new MorningHairline(Qt::Horizontal, m_mainContent); // owned by the main content
    column->addWidget(m_thesisRule);
    for (QWidget* part : {static_cast<QWidget*>(m_thesisTitle), static_cast<QWidget*>(m_thesisText), m_thesisRule})
        part->setVisible(!m_snapshot.isPlaceholder);
    if (!m_snapshot.priorities.empty()) {
        m_priorities = new MorningPrioritiesSection(m_snapshot.priorities, m_mainContent); // owned by the main content
        column->addWidget(m_priorities);
        connect(m_priorities, &MorningPrioritiesSection::sourcesRequested, this,
            [this](const QStringList& ids) { m_state.setSourceSelection(ids); });
    }
    m_preparations = new MorningPreparationsSection(sources, m_state, m_mainContent); // owned by the main content
    column->addWidget(m_preparations);
    if (m_snapshot.openLoop) {
        m_openLoop = new MorningOpenLoopRow(*m_snapshot.openLoop, m_mainContent); // owned by the main content
        column->addWidget(m_openLoop);
        connect(m_openLoop, &MorningOpenLoopRow::sourcesRequested, this,
            [this](const QStringList& ids) { m_state.setSourceSelection(ids); });
    }
    column->addStretch(1);

    // The controls.
    connect(m_header, &MorningSurfaceHeader::refreshRequested, this, [this] { pressed(MorningSurfaceControl::retry); });
    connect(m_header, &MorningSurfaceHeader::closeRequested, this, [sources] {
        if (sources.owner)
            sources.preparationLifecycle.closePanel();
    });
    connect(m_footer, &MorningSurfaceFooter::sourcesRequested, this, [this] {
        QStringList all;
        for (const auto& source : m_snapshot.sources)
            all << source.id;
        m_state.setSourceSelection(all);
    });
    connect(&m_state, &MorningSurfaceState::showFailureChanged, this, &MorningContentSurface::followShowFailure);
    connect(&m_state, &MorningSurfaceState::sourceSelectionChanged, this, &MorningContentSurface::followSourceSelection);
    connect(&m_state, &MorningSurfaceState::metricsChanged, this, &MorningContentSurface::applyMetrics);

    // What the texts follow.
    const auto follow = [this](const auto* sender, auto signal) {
        connect(sender, signal, this, [this] { m_refreshes.schedule(); });
    };
    sources.changes.follow(*this, [this] { m_refreshes.schedule(); });
    sources.changes.followSettings(*this, [this] { m_refreshes.schedule(); });
    follow(&sources.briefs().changes(), &BriefFeatureChanges::configurationChanged);
    if (m_feature) {
        follow(m_feature.data(), &MorningBriefFeature::busyChanged);
        follow(m_feature.data(), &MorningBriefFeature::messageChanged);
        follow(m_feature.data(), &MorningBriefFeature::failureDetailsChanged);
        follow(m_feature.data(), &MorningBriefFeature::manualRecoveryChanged);
    }
    // The clock ticks alone, once a second: compared at once rather than queued.
    connect(&sources.clock, &PresentationClock::revisionChanged, this, [this] {
        if (!m_refreshes.pending())
            refresh();
    });

    // Laid out for the width it is about to get, so showing it at that
    // width sets no font twice.
    if (initialWidth)
        resize(*initialWidth, height());
    const MorningBriefLayoutMetrics start(width());
    if (m_state.metrics() == start)
        applyMetrics();
    else
        m_state.setMetrics(start); // applied through metricsChanged
    refresh();
}

MorningContentSurface::~MorningContentSurface()
{
    // The sections point at the state, a member that ends before the widgets
    // the base class deletes: they go first.
    disconnect(&m_state, nullptr, this, nullptr);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    delete m_detailsSheet.data();
    delete m_sourcesSheet.data();
}

MorningSurfaceFacts MorningContentSurface::facts() const
{
    MorningSurfaceFacts facts{.placeholder = m_snapshot.isPlaceholder,
        .today = m_snapshot.matchesDelivery(m_sources.now(), m_sources.zone()),
        .ready = preparationPossible(m_sources)};
    if (m_feature) {
        facts.busy = m_feature->busy();
        // The surface reads a failure's sentence; its codes are for Details.
        const QString& message = m_feature->message();
        facts.message = readableSentence(message);
        facts.failureDetails = m_feature->failureDetails();
        facts.recoveryPending = m_feature->manualRecovery().has_value();
        facts.calendarChoice = MorningBriefFeature::isCalendarChoiceFailure(message);
    } else {
        facts.busy = m_sources.morning.feature().busy();
    }
    return facts;
}

const QString& MorningContentSurface::todaysLabel(Instant date, const QTimeZone& zone)
{
    const QDate day = LocalTime::dateOf(date, zone);
    if (!m_namedDay || m_namedDay->day != day || m_namedDay->zone != zone.id())
        m_namedDay = NamedDay{.day = day, .zone = zone.id(), .label = MorningBrief::dateLabel(date, zone, QLocale(QStringLiteral("en_GB")))};
    return m_namedDay->label;
}

void MorningContentSurface::refresh()
{
    m_refreshes.ran();
    const MorningSurfaceFacts now = facts();
    const Instant date = m_sources.now();
    const QTimeZone& zone = m_sources.zone();

    m_header->setStatus(MorningSurfaceText::headerStatus(now, morningTimeLabel(m_snapshot.generatedAt, date, zone)));
    m_header->setBusy(now.busy);
    m_footer->setText(MorningSurfaceText::footerText(now, morningTimeLabel(m_snapshot.cutoff, date, zone)));
    m_footer->setHasSources(!m_snapshot.sources.empty());

    MorningSurfaceStyle::setText(*m_greeting, MorningSurfaceText::greeting(m_sources.shortcut.greetingName()));
    MorningSurfaceStyle::setText(*m_dateLine, now.today ? todaysLabel(date, zone)
                                                        : MorningSurfaceText::savedBriefLine(m_snapshot));
    if (m_stateBlock)
        m_stateBlock->present(now);
    const bool notice = MorningSurfaceText::showsNotice(now);
    if (notice && !m_noticeRow)
        makeNoticeRow();
    if (notice)
        m_noticeRow->present(now);
    if (m_noticeRow)
        m_noticeRow->setVisible(notice);

    MorningPreparedMeetings prepared = MorningPreparedMeetings::of(m_snapshot, m_sources.shortcut.briefEvents(), date, zone);
    m_preparations->present(prepared);
    m_preparations->setVisible(!prepared.empty());
    m_state.setPrepared(std::move(prepared));
}

void MorningContentSurface::makeNoticeRow()
{
    // Above the thesis, where the state block would be.
    auto* column = static_cast<QVBoxLayout*>(m_mainContent->layout());
    m_noticeRow = new MorningNoticeRow(m_mainContent); // owned by the main content
    column->insertWidget(column->indexOf(m_thesisTitle), m_noticeRow);
    m_noticeRow->applyMetrics(m_state.metrics());
    connect(&m_noticeRow->controls(), &MorningControlRow::pressed, this, &MorningContentSurface::pressed);
}

void MorningContentSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_state.setMetrics(MorningBriefLayoutMetrics(width()));
}

void MorningContentSurface::applyMetrics()
{
    const MorningBriefLayoutMetrics& metrics = m_state.metrics();
    const int padding = qRound(metrics.horizontalPadding());
    layout()->setContentsMargins(padding, 0, padding, 0);
    const double halfGap = metrics.columnGap() / 2;
    const int vertical = qRound(metrics.mainColumnVerticalPadding());
    m_mainScroll->setFixedWidth(qRound(metrics.mainColumnWidth() + halfGap));
    m_mainContent->layout()->setContentsMargins(0, vertical, qRound(halfGap), vertical);
    m_sideColumn->layout()->setContentsMargins(qRound(halfGap), 13, 0, 13);
    m_header->applyMetrics(metrics);
    m_footer->applyMetrics(metrics);
    m_greeting->setFont(TimelineTypeface::systemFont(metrics.greetingSize(), FontWeight::semibold));
    const QFont body = TimelineTypeface::systemFont(metrics.bodySize());
    m_dateLine->setFont(body);
    if (m_stateBlock)
        m_stateBlock->applyMetrics(metrics);
    if (m_noticeRow)
        m_noticeRow->applyMetrics(metrics);
    m_thesisTitle->setFont(TimelineTypeface::systemFont(metrics.thesisTitleSize(), FontWeight::medium));
    m_thesisText->setFont(body);
    if (m_priorities)
        m_priorities->applyMetrics(metrics);
    m_preparations->applyMetrics(metrics);
    if (m_openLoop)
        m_openLoop->applyMetrics(metrics);
}

void MorningContentSurface::pressed(MorningSurfaceControl control)
{
    switch (control) {
    case MorningSurfaceControl::progress:
        return;
    case MorningSurfaceControl::retry:
    case MorningSurfaceControl::prepareBrief:
        if (m_feature)
            m_feature->refresh(std::nullopt, 0);
        else
            m_sources.morning.feature().refresh(std::nullopt, 0);
        return;
    case MorningSurfaceControl::cancel:
    case MorningSurfaceControl::cancelRetry:
        // A user's cancellation: no pause, no reason, not the last one.
        if (m_feature)
            m_feature->cancelRefresh(false, std::nullopt, false);
        else
            m_sources.morning.feature().cancelRefresh(false, std::nullopt, false);
        return;
    case MorningSurfaceControl::meetingPrepSettings:
        MorningEventActions::openMeetingPrepSettings(m_sources);
        return;
    case MorningSurfaceControl::calendarSettings:
        if (m_sources.hooks.openCalendarSettings)
            m_sources.hooks.openCalendarSettings();
        return;
    case MorningSurfaceControl::details:
        m_state.setShowFailure(true);
        return;
    }
}

void MorningContentSurface::followShowFailure()
{
    if (!m_state.showFailure()) {
        if (m_detailsSheet)
            m_detailsSheet->reject();
        return;
    }
    if (m_detailsSheet)
        return;
    m_detailsSheet = new MorningDetailsSheet(m_feature.data(), window()); // owned by the panel window
    // Done, Escape and the window's close all end the sheet and its state.
    connect(m_detailsSheet, &QDialog::finished, this, [this] {
        if (m_detailsSheet)
            m_detailsSheet->deleteLater();
        m_detailsSheet = nullptr;
        m_state.setShowFailure(false);
    });
    m_detailsSheet->open();
}

void MorningContentSurface::followSourceSelection()
{
    const auto& selection = m_state.sourceSelection();
    if (!selection) {
        if (m_sourcesSheet)
            m_sourcesSheet->reject();
        return;
    }
    if (m_sourcesSheet)
        return;
    m_sourcesSheet = new MorningSourcesSheet(m_snapshot, *selection, [sources = m_sources](const QUrl& url) {
        if (sources.owner)
            openCheckedBriefLink(&sources.browser, url);
    }, window()); // owned by the panel window
    // Closed by any means, the selection goes, so the next press opens afresh.
    connect(m_sourcesSheet, &QDialog::finished, this, [this] {
        if (m_sourcesSheet)
            m_sourcesSheet->deleteLater();
        m_sourcesSheet = nullptr;
        m_state.setSourceSelection(std::nullopt);
    });
    m_sourcesSheet->open();
}

} // namespace tarnwick
