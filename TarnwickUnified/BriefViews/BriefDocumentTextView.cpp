/*
 * Turns a pointer position or text selection into a link and passes activated links to m_links,
 * while drawing coloured decorations under the text. Pointer input goes through characterNear or
 * characterAt to a document position, and linkRunAt widens that position to the whole link.
 * Hovering and Tab both end in showPreview, which shares one card, one remembered index and
 * anchor, and one close timer with schedulePreviewClose and closePreview. Block and line positions
 * are relative to their layout, document coordinates add the layout's position, and viewport
 * coordinates also subtract documentOffset, so each helper must be fed the right kind.
 */
#include "BriefViews/BriefDocumentTextView.h"

#include "BriefViews/BriefLink.h"
#include "BriefViews/BriefTextProperty.h"
#include "BriefViews/CitationHoverCard.h"
#include "MeetingDetailViews/DescriptionDocument.h"
#include "TimelineViews/PlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// The card's top lies beyond the pointer's slack around the citation, so
// resting on the citation never means resting on the card.
constexpr double citationCardGap = BriefDocumentTextView::citationHoverSlack + 1;

// Where a line draws its baseline, from the line's top.
double briefLineBaseline(const QTextLine& line)
{
    // A negative leading adds nothing: with leading included, ascent 12 and leading 2 give 14,
    // while ascent 12 and leading -1 give 12.
    return line.ascent() + (line.leadingIncluded() ? std::max(0.0, line.leading()) : 0.0);
}

// The union of the line boxes that [start, end) (block positions) covers in
// `layout`, in document coordinates; null when it covers nothing.
QRectF briefRangeBounds(const QTextLayout& layout, int start, int end)
{
    // Starts null, and uniting with a null rectangle yields the other one, so the first box found
    // sets the bounds without pulling in the origin.
    QRectF bounds;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Cuts the range to this line: for a line holding 10 to 20 and a range of 15 to 30, from
        // is 15 and to is 20, and the rest is picked up on the following lines.
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const double x1 = line.cursorToX(from);
        const double x2 = line.cursorToX(to);
        // In right-to-left text x falls as the position rises, so the smaller x is taken as the
        // left edge and the width is made positive.
        bounds |= QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
    }
    return bounds.isNull() ? bounds : bounds.translated(layout.position());
}

// The three decorations, in the order they are painted: badges over rules.
enum class BriefDecoration { quoteRule, sourceRule, citationBadge };

// An entry's index is the `kind` that paintDecorations uses for its runs and open arrays, so
// reordering the entries changes what is painted over what.
constexpr std::array briefDecorationsInPaintOrder{
    std::pair{BriefDecoration::quoteRule, BriefTextProperty::quoteRule},
    std::pair{BriefDecoration::sourceRule, BriefTextProperty::sourceRule},
    std::pair{BriefDecoration::citationBadge, BriefTextProperty::citationBadge},
};

// A stretch of text carrying one decoration colour, possibly over several
// fragments and blocks.
struct BriefDecorationRun {
    QColor color;
    int end = 0;        // document position after its last character
    QRectF bounds;      // union of its line boxes, document coordinates
    double baseline = 0; // of its first line
    QFont font;          // of its first fragment
};

} // namespace

BriefDocumentTextView::BriefDocumentTextView(QWidget* parent) : QTextBrowser(parent)
{
    // Until a brief is handed in, a document that loads nothing either.
    setDocument(new DescriptionDocument(this));
    setReadOnly(true);
    // The browser must not navigate by itself; clicks are recognised in mouseReleaseEvent and
    // handed to m_links.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Links are reached with Tab here, not through the control's own anchor focus.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Meeting brief document"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events arrive only while a button is held, and neither the hover card
    // nor the cursor shape would follow the pointer.
    viewport()->setMouseTracking(true);
    QPalette clear = palette();
    // No opaque base colour, so what lies behind the view shows through around the text.
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);

    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(previewCloseDelayMilliseconds);
    // The pointer may have crossed from the citation to the card while the timer ran. The card
    // then stays, and its hoverChanged signal arms the timer again once the pointer leaves it.
    // Both the frame geometry of a top-level window and QCursor::pos() are in global coordinates.
    connect(m_closeTimer, &QTimer::timeout, this, [this] {
        if (m_card && m_card->isVisible() && m_card->frameGeometry().contains(QCursor::pos()))
            return;
        closePreview();
    });
}

BriefDocumentTextView::~BriefDocumentTextView() = default;

QVariant BriefDocumentTextView::loadResource(int, const QUrl&)
{
    // An invalid variant whatever the type or address, so no file or network access starts from
    // here.
    return {};
}

void BriefDocumentTextView::setPreviewSources(std::vector<Source> sources)
{
    // Handing in an equal list again leaves an open card alone.
    if (sources == m_previewSources)
        return;
    // Closed before the swap, because m_previewIndex refers to the old list.
    closePreview();
    m_previewSources = std::move(sources);
}

bool BriefDocumentTextView::previewClosePending() const
{
    return m_closeTimer->isActive();
}

// ---- Sources and their preview

void BriefDocumentTextView::openSource(int index)
{
    if (index < 0 || index >= int(m_previewSources.size()))
        return;
    // A copy, because the onSource callback may lead to setPreviewSources, which would leave a
    // reference into the vector dangling.
    const Source source = m_previewSources[size_t(index)];
    // Returns before closePreview, so activating a source without a usable link leaves its card on
    // screen.
    if (!CitationHoverCard::safeLink(source))
        return;
    closePreview();
    if (m_links.onSource)
        m_links.onSource(source);
}

void BriefDocumentTextView::showPreview(int index, const QRectF& citation)
{
    if (index < 0 || index >= int(m_previewSources.size()))
        return;
    // The pointer or the selection is on a citation again, so a close that is still pending is
    // cancelled, even when the same card stays.
    m_closeTimer->stop();
    // Mouse moves within one citation arrive here repeatedly and must not rebuild the card. A
    // citation wrapped over two lines has a different rectangle on each, so moving to its other
    // line does place a new card.
    if (m_previewIndex == index && m_previewAnchor == citation && m_card && m_card->isVisible())
        return;
    closePreview();
    // Recorded before the visibility check: in a hidden view previewIndex() reports the citation
    // although preview() is null.
    m_previewIndex = index;
    m_previewAnchor = citation;
    if (!isVisible() || !window()->isVisible())
        return;

    const Source source = m_previewSources[size_t(index)];
    auto* card = new CitationHoverCard(source, this);
    card->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    // The card must not take activation from the window, or Tab and Return would stop reaching
    // this view.
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    card->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Looks the source up by value instead of capturing its index, which may mean another entry by
    // the time of the click. If the source is gone, the click does nothing.
    connect(card, &CitationHoverCard::openRequested, this, [this, source] {
        const auto found = std::find(m_previewSources.begin(), m_previewSources.end(), source);
        if (found != m_previewSources.end())
            openSource(int(found - m_previewSources.begin()));
    });
    connect(card, &CitationHoverCard::hoverChanged, this, [this](bool inside) {
        if (inside)
            m_closeTimer->stop();
        else
            schedulePreviewClose();
    });

    // Centred under the citation, kept on its screen.
    const QPoint below = viewport()->mapToGlobal(QPointF(citation.center().x(), citation.bottom() + citationCardGap)).toPoint();
    QPoint topLeft(below.x() - CitationHoverCard::cardWidth / 2, below.y());
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // right() is the last column inside the area, hence the + 1: for an area from 0 to 999 and
        // a card 300 wide, the left edge may be at most 700. The inner max keeps the upper bound
        // from dropping below the lower one on a screen narrower than the card, since std::clamp
        // requires them in order.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - CitationHoverCard::cardWidth)));
    }
    card->move(topLeft);
    card->show();
    m_card = card;
}

void BriefDocumentTextView::schedulePreviewClose()
{
    // Starting a running timer restarts it, so the delay counts from the latest call.
    m_closeTimer->start();
}

void BriefDocumentTextView::closePreview()
{
    // Works with no card open too: it then just cancels the timer and forgets the remembered
    // citation.
    m_closeTimer->stop();
    if (m_card) {
        // The card may be the sender of the click that closes it.
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    // Index and anchor go together with the card, so showPreview cannot take a closed citation for
    // the current one.
    m_previewIndex.reset();
    m_previewAnchor.reset();
}

std::optional<int> BriefDocumentTextView::previewableSource(const QString& href) const
{
    const auto target = BriefLink::parse(href);
    const auto* source = target ? std::get_if<BriefLink::Source>(&*target) : nullptr;
    // The index comes from the link text, not from the list, so it is checked against the sources
    // held now.
    if (!source || source->index < 0 || source->index >= int(m_previewSources.size()))
        return std::nullopt;
    return source->index;
}

// ---- Finding characters and links

QPointF BriefDocumentTextView::documentOffset() const
{
    // Added to a viewport point this gives the document point: scrolled down by 200, viewport y 30
    // is document y 230. Subtracting it goes the other way.
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

std::optional<int> BriefDocumentTextView::characterNear(QPointF viewportPoint) const
{
    const QPointF point = viewportPoint + documentOffset();
    // Fuzzy, so a point beside the text still finds a character; the hover slack around a citation
    // depends on that. Callers must check the distance themselves.
    const int hit = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (hit < 0)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(hit);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    // The line at the point's height, else the nearest; then the character
    // whose cell holds the point, else the line's nearest one.
    const double y = point.y() - layout->position().y();
    QTextLine line = layout->lineAt(0);
    for (int i = 1; i < layout->lineCount() && y >= line.y() + line.height(); ++i)
        line = layout->lineAt(i);
    if (line.textLength() == 0)
        return std::nullopt;
    const int character = line.xToCursor(point.x() - layout->position().x(), QTextLine::CursorOnCharacter);
    // Keeps the result on the chosen line: one starting at 10 with 5 characters yields 10 to 14,
    // never 15, which would belong to the next line or the block's end.
    return block.position() + std::clamp(character, line.textStart(), line.textStart() + line.textLength() - 1);
}

std::optional<int> BriefDocumentTextView::characterAt(QPointF viewportPoint) const
{
    // Exact, so a press, release or tool tip beside the text gives no character instead of the
    // nearest one.
    const int hit = document()->documentLayout()->hitTest(viewportPoint + documentOffset(), Qt::ExactHit);
    return hit < 0 ? std::nullopt : std::optional(hit);
}

BriefDocumentTextView::LinkRun BriefDocumentTextView::linkRunAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    LinkRun run{.start = position, .end = position};
    bool found = false;
    QString current;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const QString href = format.isAnchor() ? format.anchorHref() : QString();
        // A new run starts where the link value changes. The first fragment needs its own test,
        // because `current` starts out empty and plain text at the block's start would otherwise
        // not set run.start.
        if (it == block.begin() || href != current) {
            if (found)
                break;
            run.start = fragment.position();
            current = href;
        }
        run.end = fragment.position() + fragment.length();
        if (position >= fragment.position() && position < run.end) {
            // The loop goes on after the hit, so later fragments with the same link still extend
            // the run. With fragments 10 to 14 and 14 to 16 sharing a link and plain text after
            // them, position 15 gives start 10 and end 16.
            found = true;
            run.format = format;
        }
    }
    // Reached for an empty block or for the position of the block's separator; the result has
    // equal start and end and no link.
    if (!found)
        return LinkRun{.start = position, .end = position};
    run.href = current;
    return run;
}

std::optional<QRectF> BriefDocumentTextView::citationRect(const LinkRun& run, int position) const
{
    if (run.href.isEmpty() || run.start >= run.end || position < run.start || position >= run.end)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout* layout = block.layout();
    if (!layout)
        return std::nullopt;
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return std::nullopt;
    // Only the line holding the character counts.
    const int from = std::max(run.start - block.position(), line.textStart());
    // With the block at 100, a run of 110 to 130 and a first line of 20 characters, position 112
    // gives from 10 and to 20; the part wrapped onto the next line is left out.
    const int to = std::min(run.end - block.position(), line.textStart() + line.textLength());
    if (from >= to)
        return std::nullopt;
    const double x1 = line.cursorToX(from);
    const double x2 = line.cursorToX(to);
    // The fragment's format may set only some font attributes; the document's default font
    // supplies the others.
    const QFontMetricsF metrics(run.format.font().resolve(document()->defaultFont()));
    const double baseline = line.y() + briefLineBaseline(line);
    const QRectF rect(std::min(x1, x2), baseline - metrics.ascent(), std::abs(x2 - x1), metrics.ascent() + metrics.descent());
    return rect.translated(layout->position() - documentOffset());
}

std::optional<QRectF> BriefDocumentTextView::citationRect(int characterIndex) const
{
    return citationRect(linkRunAt(characterIndex), characterIndex);
}

QRectF BriefDocumentTextView::characterRect(int characterIndex) const
{
    const QTextBlock block = document()->findBlock(characterIndex);
    const QTextLayout* layout = block.layout();
    if (!layout)
        return {};
    const int position = characterIndex - block.position();
    const QTextLine line = layout->lineForTextPosition(position);
    if (!line.isValid())
        return {};
    const double x1 = line.cursorToX(position);
    // Stops at the line's end, so the last character's box is not measured into the next line.
    const double x2 = line.cursorToX(std::min(position + 1, line.textStart() + line.textLength()));
    return QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(layout->position() - documentOffset());
}

void BriefDocumentTextView::popUpMenu(QMenu* menu, int characterIndex)
{
    // A QPointer, so openMenu() becomes null once the menu is destroyed. popup() returns at once,
    // without waiting for a choice.
    m_menu = menu;
    menu->popup(viewport()->mapToGlobal(characterRect(characterIndex).bottomLeft()).toPoint());
}

// ---- Pointer

void BriefDocumentTextView::mouseMoveEvent(QMouseEvent* event)
{
    // With a button held the move may be extending a selection, which the inherited handling does;
    // the card and its timer are left as they are.
    if (event->buttons() != Qt::NoButton) {
        QTextBrowser::mouseMoveEvent(event);
        return;
    }
    // One hit test and one format lookup per move; the inherited handling
    // would only test again to choose the cursor, which is done here.
    const QPointF point = event->position();
    const std::optional<int> position = characterNear(point);
    const LinkRun run = position ? linkRunAt(*position) : LinkRun{};
    const std::optional<QRectF> rect = position ? citationRect(run, *position) : std::nullopt;
    viewport()->setCursor(rect && rect->contains(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    const std::optional<int> source = previewableSource(run.href);
    const double slack = citationHoverSlack;
    // The card reacts within the slack, the hand cursor only on the citation itself: for a
    // citation from x 100 to 110 the card shows from about 97 to 113.
    if (source && rect && rect->adjusted(-slack, -slack, slack, slack).contains(point))
        showPreview(*source, *rect);
    else
        schedulePreviewClose();
}

void BriefDocumentTextView::mousePressEvent(QMouseEvent* event)
{
    QTextBrowser::mousePressEvent(event);
    // Cleared for every button, so a press that is not on a link, or not with the left button,
    // leaves nothing for the release to act on.
    m_pressedHref.clear();
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto position = characterAt(event->position()))
        m_pressedHref = linkRunAt(*position).href;
}

void BriefDocumentTextView::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the inherited handling, which selects a clicked link.
    const bool dragged = textCursor().hasSelection();
    QTextBrowser::mouseReleaseEvent(event);
    // Taken and cleared before the checks below, so no outcome of this release can carry the link
    // over to a later one.
    const QString pressed = std::exchange(m_pressedHref, QString());
    // A click, not the end of a selection drag, on the link it started on.
    if (event->button() != Qt::LeftButton || pressed.isEmpty() || dragged)
        return;
    const auto position = characterAt(event->position());
    // Compares link values, not positions, so pressing on one character of a link and releasing on
    // another still counts as a click.
    if (position && linkRunAt(*position).href == pressed)
        m_links.handle(pressed, *this, *position);
}

bool BriefDocumentTextView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Leave:
        schedulePreviewClose();
        break;
    case QEvent::ToolTip: {
        // The document's tool tips are plain text: a tip that merely looks like
        // markup would otherwise be read as rich text, images and all.
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto position = characterAt(help->pos());
        const QString tip = position ? linkRunAt(*position).format.toolTip() : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // Tool tip events that are ignored pass on to the parent widgets, which may have a tip
            // of their own.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), PlainText::toolTip(tip), viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QTextBrowser::viewportEvent(event);
}

void BriefDocumentTextView::scrollContentsBy(int dx, int dy)
{
    // The card was placed from a rectangle in viewport coordinates, which scrolling makes stale.
    closePreview();
    QTextBrowser::scrollContentsBy(dx, dy);
}

void BriefDocumentTextView::hideEvent(QHideEvent* event)
{
    // The card is a window of its own and would not vanish with the view.
    closePreview();
    QTextBrowser::hideEvent(event);
}

// ---- Keyboard

bool BriefDocumentTextView::focusLink(bool backward)
{
    const QTextCursor selection = textCursor();
    // Without a selection both ends are the caret. With links at 10 to 12, 20 to 22 and 30 to 32
    // and the second selected, forward takes the first start from 22 on, which is 30, and backward
    // the last start before 20, which is 10.
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    std::optional<LinkRun> chosen;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd();) {
            const LinkRun run = linkRunAt(it.fragment().position());
            // Skips the run's remaining fragments, so a link made of several formats is one stop.
            // The run always reaches past its first fragment, so the loop advances.
            while (!it.atEnd() && it.fragment().position() < run.end)
                ++it;
            if (run.href.isEmpty())
                continue;
            // No early exit: each later match replaces the earlier one, leaving the link nearest
            // before the selection.
            if (backward && run.start < from)
                chosen = run;
            if (!backward && run.start >= to) {
                chosen = run;
                break;
            }
        }
        if (!backward && chosen)
            break;
    }
    if (!chosen)
        return false;
    QTextCursor select(document());
    // Selects exactly the run, so its start is what activateSelectedLink later reads from
    // selectionStart().
    select.setPosition(chosen->start);
    select.setPosition(chosen->end, QTextCursor::KeepAnchor);
    setTextCursor(select);
    // Must come before the rectangle is computed: this may scroll, which closes the preview and
    // shifts viewport coordinates.
    ensureCursorVisible();
    // A citation reached from the keyboard shows its card as the pointer would.
    const auto source = previewableSource(chosen->href);
    const auto rect = citationRect(*chosen, chosen->start);
    if (source && rect)
        showPreview(*source, *rect);
    else
        schedulePreviewClose();
    return true;
}

bool BriefDocumentTextView::activateSelectedLink()
{
    const int location = textCursor().selectionStart();
    // The count includes the final block separator, which is no character to look up: a document
    // holding only "abc" counts 4, so 0 to 2 pass.
    if (location < 0 || location >= document()->characterCount() - 1)
        return false;
    const QString href = linkRunAt(location).href;
    if (href.isEmpty())
        return false;
    m_links.handle(href, *this, location);
    return true;
}

bool BriefDocumentTextView::focusNextPrevChild(bool next)
{
    // Returning true tells Qt that the focus has been dealt with, so it stays in this view while
    // the selection moves to the next link.
    if (focusLink(!next))
        return true;
    schedulePreviewClose();
    // Past the last (or before the first) link: on to the next (previous) widget.
    return QWidget::focusNextPrevChild(next);
}

void BriefDocumentTextView::keyPressEvent(QKeyEvent* event)
{
    const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The activation comes last in the condition because it acts at once; when no link starts at
    // the selection, the key goes on to the inherited handling.
    if (opens && textCursor().hasSelection() && activateSelectedLink()) {
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

// ---- Decorations

void BriefDocumentTextView::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before the inherited handling opens its own, since a
        // widget takes only one active painter at a time. The text is drawn afterwards and so lies
        // over the decorations.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-documentOffset());
        paintDecorations(painter, QRectF(event->rect()).translated(documentOffset()));
    }
    QTextBrowser::paintEvent(event);
}

void BriefDocumentTextView::paintDecorations(QPainter& painter, const QRectF& exposed) const
{
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // A source rule lies above its run's text: blocks just below the exposed
    // area may still paint into it.
    const QRectF reach = exposed.adjusted(0, -12, 0, 12);
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    const double containerLeft = frame.leftMargin() + frame.padding() + frame.border();
    const double containerRight = frame.rightMargin() + frame.padding() + frame.border();
    // textWidth() is negative while no width is set; the laid-out size is used then.
    const double documentWidth = document()->textWidth() > 0 ? document()->textWidth() : layout->documentSize().width();
    const double containerWidth = std::max(documentWidth - containerLeft - containerRight, 0.0);

    std::array<std::vector<BriefDecorationRun>, briefDecorationsInPaintOrder.size()> runs;
    // At most one unfinished run per kind; flush moves it to `runs` and does nothing when there is
    // none.
    std::array<std::optional<BriefDecorationRun>, briefDecorationsInPaintOrder.size()> open;
    const auto flush = [&](size_t kind) {
        if (open[kind])
            runs[kind].push_back(*std::move(open[kind]));
        open[kind].reset();
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        // A block that is skipped ends every open run, so no run spans a gap.
        if (!lines || !block.isVisible() || !layout->blockBoundingRect(block).intersects(reach)) {
            for (size_t kind = 0; kind < open.size(); ++kind)
                flush(kind);
            continue;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const int start = fragment.position() - block.position();
            std::optional<QRectF> bounds;
            for (size_t kind = 0; kind < briefDecorationsInPaintOrder.size(); ++kind) {
                // A fragment without the property yields an invalid variant, which fails the type
                // test and ends the run of that kind.
                const QVariant value = format.property(propertyID(briefDecorationsInPaintOrder[kind].second));
                if (value.typeId() != QMetaType::QColor) {
                    flush(kind);
                    continue;
                }
                // Measured at most once per fragment and only if it carries a decoration; all
                // kinds share the result.
                if (!bounds)
                    bounds = briefRangeBounds(*lines, start, start + fragment.length());
                const QColor color = value.value<QColor>();
                // A block separator takes one position: a run ending at 40 goes on in a block
                // starting at 41. An empty block in between moves the next start to 42, so a new
                // run begins there.
                auto& run = open[kind];
                // Runs go on over fragments and across the break between blocks.
                const bool continues = run && run->color == color
                    && (fragment.position() == run->end || (start == 0 && fragment.position() == run->end + 1));
                if (continues) {
                    run->bounds |= *bounds;
                    run->end = fragment.position() + fragment.length();
                    continue;
                }
                flush(kind);
                const QTextLine first = lines->lineForTextPosition(start);
                run = BriefDecorationRun{
                    .color = color,
                    .end = fragment.position() + fragment.length(),
                    .bounds = *bounds,
                    .baseline = lines->position().y() + (first.isValid() ? first.y() + briefLineBaseline(first) : 0),
                    .font = format.font().resolve(document()->defaultFont()),
                };
            }
        }
    }
    // Runs that reach the document's end have met nothing that closed them.
    for (size_t kind = 0; kind < open.size(); ++kind)
        flush(kind);

    painter.setPen(Qt::NoPen);
    for (size_t kind = 0; kind < runs.size(); ++kind) {
        for (const BriefDecorationRun& run : runs[kind]) {
            if (run.bounds.isNull())
                continue;
            painter.setBrush(run.color);
            switch (briefDecorationsInPaintOrder[kind].first) {
            case BriefDecoration::quoteRule:
                // For text starting at x 40 the bar covers 28 to 30, as tall as all lines of the
                // run.
                painter.drawRect(QRectF(run.bounds.left() - 12, run.bounds.top(), 2, run.bounds.height()));
                break;
            case BriefDecoration::sourceRule:
                // Spans the width between the root frame's margins, not just the text. The offset
                // of 10 must stay within the 12 by which `reach` extends the exposed area, or the
                // line could be missed on a partial repaint.
                painter.drawRect(QRectF(containerLeft, run.bounds.top() - 10, containerWidth, 0.5));
                break;
            case BriefDecoration::citationBadge: {
                const QFontMetricsF metrics(run.font);
                // Text 8 wide gets the minimum of 16, text 20 wide gets 24; both are centred on
                // the text.
                const double width = std::max(run.bounds.width() + 4, 16.0);
                // The height follows the font around the baseline, one unit beyond ascent and
                // descent, so a taller line does not stretch the badge.
                painter.drawRoundedRect(QRectF(run.bounds.center().x() - width / 2, run.baseline - metrics.ascent() - 1, width,
                                               metrics.ascent() + metrics.descent() + 2),
                                        5, 5);
                break;
            }
            }
        }
    }
}

} // namespace tarnwick
