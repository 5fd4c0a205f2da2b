/*
 * Builds a read-only page once, in the constructor, from a heading and one line of text. After
 * that only the focus ring changes: the focus handlers ask for a repaint, and the paint handler
 * draws the ring over the finished text.
 */
#include "PrepViews/PrepPlaceholderView.h"

#include "MeetingDetailViews/PanelFocusRing.h"

namespace tarnwick {

PrepPlaceholderView::PrepPlaceholderView(const QString& title, const QString& line, QWidget* parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(title);
    // The panel's dark body shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    // A scroll area shows its content on a separate viewport widget, whose own fill would
    // otherwise hide what lies behind.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: #F4F6FF; padding: 20px; }"));
    document()->setDocumentMargin(8);
    QTextCursor cursor(document());
    QTextBlockFormat spaced;
    spaced.setBottomMargin(10);
    QTextCharFormat heading;
    heading.setFontPointSize(15);
    heading.setFontWeight(QFont::DemiBold);
    heading.setForeground(QColor(0xF4, 0xF6, 0xFF));
    cursor.setBlockFormat(spaced);
    // Inserted as plain text, so markup characters in a title show as typed.
    cursor.insertText(title, heading);
    QTextCharFormat body;
    body.setForeground(QColor(0xA2, 0xB3, 0xDD));
    // The new block inherits the heading's block format, so it has the bottom margin of 10 as
    // well.
    cursor.insertBlock();
    cursor.insertText(line, body);
}

void PrepPlaceholderView::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    PanelFocusRing::paintOnViewport(*this, 8);
}

void PrepPlaceholderView::focusInEvent(QFocusEvent* event)
{
    QTextBrowser::focusInEvent(event);
    // The ring is drawn on the viewport, so the repaint has to be asked of the viewport and not of
    // the outer widget.
    viewport()->update();
}

void PrepPlaceholderView::focusOutEvent(QFocusEvent* event)
{
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

} // namespace tarnwick
