#include "PrepViews/MeetingPrepView.h"

#include "AppModel/AppModel.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefReaderMaterial.h"
#include "BriefViews/BriefReadingView.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "Briefs/BriefFeature.h"
#include "Platform/BrowserWorkspace.h"
#include "Support/LinkSafety.h"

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

LiveCompactBriefDocument* MeetingPrepView::document() const { return m_document.get(); }

std::optional<MeetingBriefReaderDocument> MeetingPrepView::panelDocument(const AppModel& model)
{
    // 1. Nothing to read without a prep event.
    const std::optional<Event>& event = model.prepEvent();
    if (!event)
        return std::nullopt;
    // 2. Its time line and the scope its preparation is bound to.
    // 3.-5. Converted preparations come with the preparation paths that make them.
    // 6. The default document while nothing is prepared.
    const bool busy = model.prepBusy() || model.agentRunEventID().has_value();
    return MeetingBriefReaderDocument{
        .occurrenceID = event->id,
        .scopeID = model.preparationBinding(*event),
        .title = event->title,
        .metadata = MeetingBriefReaderDocument::metadataLine(event->start, event->end, model.timeZone(), QLocale()),
        .participation = Participation::unknown,
        .generatedAt = std::nullopt,
        .status = busy ? MeetingBriefReaderDocument::Status::Kind::loading : MeetingBriefReaderDocument::Status::Kind::ready,
    };
}

void MeetingPrepView::scheduleRefresh() { m_refreshes.schedule(); }

void MeetingPrepView::refresh()
{
    m_refreshes.ran();
    auto* feature = dynamic_cast<BriefFeature*>(&m_model.briefFeature());
    // With meeting briefs, the brief panel reads the open meeting's brief.
    if (m_model.briefPanelVisible() && feature) {
        m_document.reset();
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
    const std::optional<Event>& event = m_model.prepEvent();
    m_toolbar->setState({.title = event ? event->title : QStringLiteral("Meeting prep"), .now = m_model.currentDate()});
    const std::optional<MeetingBriefReaderDocument> shown = panelDocument(m_model);
    if (!event || !shown || !feature) {
        m_document.reset();
        m_empty->setVisible(true);
        return;
    }
    m_empty->setVisible(false);
    if (m_document) {
        m_document->setContent(*event, *shown);
        return;
    }
    // A cited source opens only as a safe https page, in the program's browser.
    auto openSource = [browser = m_browser](const MeetingBriefReaderDocument::Source& source) {
        if (browser && source.originalURL && LinkResolver::safeHTTPS(*source.originalURL))
            (void)browser->open(*source.originalURL);
    };
    m_document = std::make_unique<LiveCompactBriefDocument>(m_model, *feature, *event, *shown, openSource, m_browser, this);
    if (m_outsideClicks)
        m_document->surface().setOutsideClickWatcherFactory(m_outsideClicks);
    connect(&m_document->surface(), &BriefReaderSurface::contentLayout, this, &MeetingPrepView::contentLayout);
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_document.get(), 1);
    m_border->raise();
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
