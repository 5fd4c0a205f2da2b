/*
 * Shows a description without scrolling by reporting the height its text needs at a given width.
 * The layout asks through heightForWidth() and the size hints, which all measure in heightAt();
 * resizeEvent() then wraps the text at the real viewport width. A new line limit or width calls
 * updateGeometry() so that the layout asks again.
 */
#include "MeetingDetailViews/DescriptionView.h"

#include "MeetingDetailViews/DescriptionDocument.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace tarnwick {

DescriptionView::DescriptionView(const StyledText& text, QWidget* parent)
    : QTextBrowser(parent), m_document(new DescriptionDocument(this))
{
    m_document->setDefaultFont(TimelineTypeface::systemFont(12));
    // Without a margin the measured height is that of the text lines alone.
    m_document->setDocumentMargin(0);
    m_document->setStyledText(text);
    setDocument(m_document);
    // With both settings off a click navigates nowhere and only emits anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The document keeps its full text; the limit only lowers the reported height, and the widget's
// edge cuts the rest.
void DescriptionView::setLineLimit(std::optional<int> lines)
{
    m_lineLimit = lines;
    updateGeometry();
}

// Ignores the line limit, so comparing the result with it tells whether text is cut off.
int DescriptionView::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        if (const QTextLayout* layout = block.layout())
            lines += layout->lineCount();
    return lines;
}

int DescriptionView::heightAt(int width) const
{
    // Measured at `width`, then laid out again at the width it is shown at.
    const double shownWidth = m_document->textWidth();
    // Measuring changes the document that is on screen, even though this method is const. The
    // guard puts the width back on both return paths.
    const auto restore = qScopeGuard([&] { m_document->setTextWidth(shownWidth); });
    // At least 1, because a negative text width would turn wrapping off.
    m_document->setTextWidth(std::max(width, 1));
    if (!m_lineLimit)
        return int(std::ceil(m_document->size().height()));
    // The bottom of the last line shown.
    int remaining = *m_lineLimit;
    // With a limit of 3 and paragraphs of 2 and 4 lines, this ends at the first line of the second
    // paragraph. A limit of 0 gives height 0.
    double bottom = 0;
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    for (QTextBlock block = m_document->begin(); block.isValid() && remaining > 0; block = block.next()) {
        const QTextLayout* lines = block.layout();
        const QRectF blockRect = layout->blockBoundingRect(block);
        for (int i = 0; i < lines->lineCount() && remaining > 0; ++i, --remaining) {
            const QTextLine line = lines->lineAt(i);
            // A line's y is relative to its paragraph, so the paragraph's top is added.
            bottom = blockRect.top() + line.y() + line.height();
        }
    }
    return int(std::ceil(bottom));
}

int DescriptionView::heightForWidth(int width) const
{
    return heightAt(width);
}

QSize DescriptionView::sizeHint() const
{
    // The floor of 100 avoids a very tall hint while the widget is still narrow.
    const int width = std::max(this->width(), 100);
    return {width, heightAt(width)};
}

QSize DescriptionView::minimumSizeHint() const
{
    return {50, heightAt(std::max(width(), 100))};
}

void DescriptionView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    m_document->setTextWidth(viewport()->width());
    // Only the width affects wrapping. Asking again after a pure height change would make the
    // layout answer its own adjustment.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

void DescriptionView::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    // The text fills the viewport to its edges; the ring goes over it.
    PanelFocusRing::paintOnViewport(*this, 4);
}

void DescriptionView::focusInEvent(QFocusEvent* event)
{
    QTextBrowser::focusInEvent(event);
    // The ring is painted on the viewport, so the viewport itself must be repainted when focus
    // comes or goes.
    viewport()->update();
}

void DescriptionView::focusOutEvent(QFocusEvent* event)
{
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

} // namespace tarnwick
