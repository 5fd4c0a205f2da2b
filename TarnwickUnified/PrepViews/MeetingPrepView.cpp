#include "PrepViews/MeetingPrepView.h"

#include "AppModel/AppModel.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefReaderMaterial.h"
#include "BriefViews/BriefReadingView.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "PreparationContract/MeetingBriefPreparationDocument.h"
#include "Platform/BrowserWorkspace.h"
#include "PrepViews/PrepDocumentLayout.h"
#include "PrepViews/PrepPanelLinks.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QPainterPath meetingPrepOutline(const QRectF& bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds, MeetingPrepView::cornerRadius, MeetingPrepView::cornerRadius);
    return path;
}

// The 0.5-point white border at 0.16 drawn inside the surface's edge, over
// everything and never in the pointer's way.
class MeetingPrepBorder final : public QWidget {
public:
    explicit MeetingPrepBorder(QWidget* parent) : QWidget(parent)
    {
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
        painter.drawPath(meetingPrepOutline(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25)));
    }
};

} // namespace

MeetingPrepView::MeetingPrepView(AppModel& model, OutsideClickWatcherFactory outsideClicks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_browser(&model.browserWorkspace())
    , m_outsideClicks(std::move(outsideClicks))
{
    setObjectName(QStringLiteral("meetingPrepView"));
    // The toolbar and everything below read the dark reader's tones, not the desktop's.
    setPalette(BriefChromeColors::readerPalette(true, palette()));
    m_material = new BriefReaderMaterial(this);
    m_material->setEnvironment({.dark = true});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new CompactBriefToolbar(this);
    layout->addWidget(m_toolbar);
    m_empty = new QLabel(QStringLiteral("Choose a meeting"), this);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 160));
    m_empty->setPalette(palette);
    layout->addWidget(m_empty, 1);
    m_border = new MeetingPrepBorder(this);

    const QPointer<AppModel> guarded(&model);
    connect(m_toolbar, &CompactBriefToolbar::minimizeRequested, this, [guarded] {
        if (guarded)
            guarded->dockPrepPanel();
    });
    connect(m_toolbar, &CompactBriefToolbar::closeRequested, this, [guarded] {
        if (guarded)
            guarded->closePrepPanel();
    });

    const auto follow = [this](const auto* sender, auto signal) {
        connect(sender, signal, this, &MeetingPrepView::scheduleRefresh);
    };
    follow(&model, &AppModel::changes);
    follow(&model.presentationClock(), &PresentationClock::revisionChanged);
    follow(&model.calendarState(), &CalendarFeatureState::changes);
    follow(&model.preparationState(), &PreparationFeatureState::changes);
    follow(&model.assistantState(), &AgentFeatureState::changes);
    refresh();
}

MeetingPrepView::~MeetingPrepView() = default;

LiveCompactBriefDocument* MeetingPrepView::document() const { return m_layout ? m_layout->document() : nullptr; }

std::optional<MeetingBriefReaderDocument> MeetingPrepView::panelDocument(AppModel& model)
{
    using Kind = MeetingBriefReaderDocument::Status::Kind;
    // 1. Nothing to read without a prep event.
    const std::optional<Event>& prepEvent = model.prepEvent();
    if (!prepEvent)
        return std::nullopt;
    const Event event = *prepEvent;
    // 2. Its time line and the scope its preparation is bound to.
    const QLocale locale;
    const QString metadata = MeetingBriefReaderDocument::metadataLine(event.start, event.end, model.timeZone(), locale);
    const QString scopeID = model.preparationBinding(event);
    const Instant now = model.currentDate();
    // The meeting alone, with no preparation in it.
    const auto bare = [&](MeetingBriefReaderDocument::Status status) {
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
    std::optional<MeetingBriefReaderDocument> document;
    // 3. An adaptive preparation first, the published one before the draft;
    // one made for another context says so instead of vanishing.
    const AdaptiveLifecycle& adaptive = model.adaptiveLifecycle();
    const std::optional<PrepArtifactV2>& artifact =
        adaptive.adaptiveArtifact() ? adaptive.adaptiveArtifact() : adaptive.adaptiveLocalDraft();
    if (artifact) {
        auto converted =
            MeetingBriefLegacyAdapter::adaptiveDocument(*artifact, event, scopeID, metadata, now, model.timeZone(), locale);
        if (converted) {
            document = std::move(converted).value();
        } else {
            document = bare(MeetingBriefReaderDocument::Status::failed(adaptiveMismatchMessage));
        }
    } else if (const auto& brief = model.assistantState().agentBrief()) {
        // 4. The agent's brief; one that does not convert is none.
        if (auto converted = MeetingBriefLegacyAdapter::agentDocument(*brief, event, scopeID, metadata, now))
            document = std::move(converted).value();
    } else if (const auto& prep = model.prep()) {
        // 5. The local preparation, likewise.
        if (auto converted = MeetingBriefLegacyAdapter::localDocument(*prep, event, scopeID, metadata))
            document = std::move(converted).value();
    }
    // 6. The default document while nothing is shown.
    const bool busy = model.prepBusy() || model.agentRunEventID().has_value();
    if (!document)
        document = bare(busy ? Kind::loading : Kind::ready);
    // 7.-8. Stale marks, then a refresh in progress over them.
    if (model.localPrepIsStale() || model.agentPrepIsStale())
        document->status = Kind::stale;
    if (busy && document->generatedAt)
        document->status = Kind::refreshing;
    return document;
}

void MeetingPrepView::scheduleRefresh() { m_refreshes.schedule(); }

void MeetingPrepView::refresh()
{
    m_refreshes.ran();
    auto* feature = dynamic_cast<BriefFeature*>(&m_model.briefFeature());
    // With meeting briefs, the brief panel reads the open meeting's brief.
    if (m_model.briefPanelVisible() && feature) {
        m_layout.reset();
        m_empty->setVisible(false);
        if (!m_reading) {
            m_reading = std::make_unique<BriefReadingView>(m_model, *feature, *m_toolbar, m_outsideClicks, this);
            connect(m_reading.get(), &BriefReadingView::contentLayout, this, &MeetingPrepView::contentLayout);
            static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_reading.get(), 1);
            m_border->raise();
        }
        return;
    }
    m_reading.reset();
    const std::optional<Event> event = m_model.prepEvent();
    const std::optional<MeetingBriefReaderDocument> shown = panelDocument(m_model);
    if (!event || !shown || !feature) {
        m_layout.reset();
        m_toolbar->setActions(nullptr);
        m_toolbar->setState({.title = event ? event->title : QStringLiteral("Meeting prep"), .now = m_model.currentDate()});
        m_empty->setVisible(true);
        return;
    }
    m_empty->setVisible(false);
    if (!m_layout) {
        const QPointer<AppModel> guarded(&m_model);
        auto openSource = [guarded](const MeetingBriefReaderDocument::Source& source) {
            if (guarded)
                PrepPanelLinks::openDocumentSource(*guarded, source);
        };
        auto openReference = [guarded](const PrepSource& source) {
            if (guarded)
                PrepPanelLinks::openReference(*guarded, source);
        };
        m_layout = std::make_unique<PrepDocumentLayout>(
            m_model, *feature, *m_toolbar, openSource, openReference, m_browser, m_outsideClicks, this);
        connect(m_layout.get(), &PrepDocumentLayout::contentLayout, this, &MeetingPrepView::contentLayout);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_layout.get(), 1);
        m_border->raise();
    }
    m_layout->setContent(*event, *shown);
}

void MeetingPrepView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_material->setGeometry(rect());
    m_material->setMask(QRegion(meetingPrepOutline(QRectF(rect())).toFillPolygon().toPolygon()));
    m_material->lower();
    m_border->setGeometry(rect());
    m_border->raise();
}

} // namespace tarnwick
