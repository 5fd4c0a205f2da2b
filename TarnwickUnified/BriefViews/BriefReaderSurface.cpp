#include "BriefViews/BriefReaderSurface.h"

#include "BriefViews/AttendanceFooterButton.h"
#include "BriefViews/BriefDocumentTextView.h"
#include "BriefViews/BriefReaderAttributedDocument.h"
#include "BriefViews/BriefReaderMaterial.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double readerWidest = 648;
constexpr double readerInset = 24;
constexpr double footerHeight = 40;

} // namespace

struct BriefReaderSurface::State {
    explicit State(BriefReaderSurface& surface)
        : background(&surface)
        , text(&surface)
        , footer(&surface)
    {
    }

    BriefReaderMaterial background;
    BriefDocumentTextView text;
    AttendanceFooterButton footer;
    std::unique_ptr<QTextDocument> document;
    std::optional<MeetingBriefReaderDocument> shown;
    std::optional<CompactBriefOptions> options;
    int renders = 0;
};

BriefReaderSurface::BriefReaderSurface(BrowserWorkspace* browser, QWidget* parent)
    : QWidget(parent)
    , m_state(std::make_unique<State>(*this))
{
    m_state->text.links().browser = browser;
    m_state->footer.hide();
    m_state->background.lower();
}

BriefReaderSurface::~BriefReaderSurface() = default;

double BriefReaderSurface::layoutWidth(double boundsWidth)
{
    return boundsWidth > readerWidest ? 600 : std::max(boundsWidth - 2 * readerInset, 1.0);
}

void BriefReaderSurface::apply(const Inputs& inputs)
{
    auto& links = m_state->text.links();
    links.compact = inputs.compact;
    links.onParticipation = inputs.onParticipation;
    links.onCalendar = inputs.onCalendar;
    links.allowsExternalLinks = inputs.allowsExternalLinks;
    links.sources = inputs.document.visibleSources();
    links.onSource = inputs.onSource;
    links.toggleDetail = [self = QPointer<BriefReaderSurface>(this)](const QString& rowID) {
        if (self)
            self->toggleDetail(rowID);
    };
    m_state->text.setPreviewSources(links.sources);
    render(inputs.document, inputs.now, inputs.dark, inputs.forceOpaque || inputs.reduceTransparency, inputs.increasedContrast,
           inputs.drawsSurface, inputs.compact);
}

void BriefReaderSurface::render(const MeetingBriefReaderDocument& document, Instant now, bool dark, bool reduced, bool contrast,
                                bool drawsSurface, const std::optional<CompactBriefOptions>& compact)
{
    m_state->background.setVisible(drawsSurface);
    m_state->background.apply(dark, reduced || contrast, false);
    m_state->document = BriefReaderAttributedDocument::build(document, now, dark, contrast, compact, layoutWidth(width()));
    m_state->text.setDocument(m_state->document.get());
    m_state->shown = document;
    m_state->options = compact;
    ++m_state->renders;
    m_state->footer.setVisible(compact && compact->calendar);
    if (compact && compact->calendar)
        m_state->footer.setSummary(compact->calendar);
    resizeEvent(nullptr);
    if (compact) {
        QTimer::singleShot(0, this, [self = QPointer<BriefReaderSurface>(this)] {
            if (self)
                Q_EMIT self->contentLayout();
        });
    }
}

double BriefReaderSurface::fittingHeight()
{
    const double document = m_state->document ? m_state->document->size().height() : height();
    return std::ceil(document + (m_state->footer.isVisible() ? footerHeight : 0));
}

BriefReaderSurface::ReadingPosition BriefReaderSurface::readingPosition() const
{
    const QTextCursor cursor = m_state->text.textCursor();
    return {.selectionStart = cursor.selectionStart(),
            .selectionLength = cursor.selectionEnd() - cursor.selectionStart(),
            .origin = QPoint(m_state->text.horizontalScrollBar()->value(), m_state->text.verticalScrollBar()->value())};
}

void BriefReaderSurface::restoreReadingPosition(const ReadingPosition& position)
{
    m_state->text.horizontalScrollBar()->setValue(position.origin.x());
    m_state->text.verticalScrollBar()->setValue(position.origin.y());
    const int end = position.selectionStart + position.selectionLength;
    if (m_state->text.document()->characterCount() - 1 >= end) {
        QTextCursor cursor(m_state->text.document());
        cursor.setPosition(position.selectionStart);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_state->text.setTextCursor(cursor);
    }
}

bool BriefReaderSurface::hasRenderedContent() const { return m_state->renders > 0; }

void BriefReaderSurface::toggleDetail(const QString&)
{
}

int BriefReaderSurface::renderCount() const { return m_state->renders; }

int BriefReaderSurface::contentTransitionCount() const { return 0; }

BriefDocumentTextView& BriefReaderSurface::textView() { return m_state->text; }

AttendanceFooterButton& BriefReaderSurface::attendanceFooter() { return m_state->footer; }

void BriefReaderSurface::resizeEvent(QResizeEvent*)
{
    const QRect bounds = rect();
    m_state->background.setGeometry(bounds);
    const int footer = m_state->footer.isVisible() ? int(footerHeight) : 0;
    const int scrollWidth = std::min(bounds.width(), int(readerWidest));
    m_state->text.setGeometry((bounds.width() - scrollWidth) / 2, 0, scrollWidth, std::max(bounds.height() - footer, 0));
    m_state->footer.setGeometry(0, bounds.height() - footer, bounds.width(), footer);
}

} // namespace tarnwick
