/*
 * Builds the whole bubble once, in the constructor, from the content it is given; afterwards only
 * hover, focus and the chevrons change. Clicks fall through the mouse-transparent blocks to the
 * bubble itself, and mouse, keyboard and the overflow button all end in the same open action.
 * Enter, leave and focus events feed one rule, updateHint, which switches the chevron of every
 * meeting together. Whoever places the bubble can ask measuredHeight for the height to give it.
 */
#include "HoverViews/MeetingHoverPreviewView.h"

#include "HoverViews/HoverPreviewAccessible.h"
#include "HoverViews/HoverText_p.h"
#include "HoverViews/MeetingIdentityView.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/PlainText.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

using TimelineTypeface::systemFont;

// The colour goes in through the Window role, which is painted only because autoFillBackground is
// on.
QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QColor color = HoverText::secondary();
    color.setAlphaF(0.25f);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

// The location line: its symbol in a 16-wide column, 8 before the text.
// The symbol is painted rather than a label of its own, so a screen reader
// reads the text alone, and drawn rather than set as a character, which the
// desktop's fonts may not have.
class ContentLabelLine final : public QWidget {
public:
    ContentLabelLine(const QString& symbol, const QString& text, const QFont& font, double width, QWidget* parent)
        : QWidget(parent)
        , m_symbol(symbol)
    {
        setFont(font);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(iconWidth + iconSpacing, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(HoverText::label(
            HoverText::fitLines(text, font, width - iconWidth - iconSpacing, 2), font, HoverText::secondary(), this));
        PlainText::setToolTip(*this, text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MeetingDetailSymbols::paint(painter, m_symbol, symbolRect(fontMetrics()), HoverText::secondary());
    }

    // Where the symbol goes: the icon column, as high as the first line.
    static QRectF symbolRect(const QFontMetrics& metrics) { return QRectF(0, 0, iconWidth, metrics.height()); }

private:
    static constexpr int iconWidth = 16;
    static constexpr int iconSpacing = 8;
    QString m_symbol;
};

// A line of the bubble set in from the leading edge.
QWidget* inset(QWidget* child, int leading, int top, QWidget* parent)
{
    // The holder ignores the mouse, and in Qt that covers its children too, so a click on the line
    // still reaches the bubble. The child is moved from its first parent into the holder, which
    // then owns it.
    auto* holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(leading, top, 0, 0);
    layout->setSpacing(0);
    child->setParent(holder);
    layout->addWidget(child, 1);
    return holder;
}

} // namespace

MeetingHoverPreviewView::MeetingHoverPreviewView(Content content, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    HoverPreviewAccessible::install();
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Focusable only when something opens.
    setFocusPolicy(m_content.open ? Qt::StrongFocus : Qt::NoFocus);
    // Text is fitted against the exact width while the widget is rounded up to whole pixels, so
    // rounding cannot make the widget narrower than the text was measured for.
    const double width = std::max(m_content.width, 1.0);
    setFixedWidth(int(std::ceil(width)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, HoverText::text());
    setPalette(palette);

    // 2. Padding 16 left and right, 14 top and bottom.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(9);
    // 32 is the left and right padding of 16 each. A bubble 360 wide leaves 328 here, and 312 for
    // the lines set in by 16 below. Change the margins and this figure together.
    const double inner = std::max(width - 32, 1.0);
    // Rows past the fourth are not laid out; `extra` is shown as the caller gave it.
    const std::size_t rows = std::min<std::size_t>(m_content.rows.size(), maximumRows);
    for (std::size_t i = 0; i < rows; ++i) {
        const HoverMeetingRow& row = m_content.rows[i];
        // 1.1. A divider between rows, none above the first.
        if (i > 0)
            column->addWidget(divider(this));
        // Mouse transparency on the block covers everything inside it, so the bubble alone handles
        // the press, the release and the cursor.
        auto* block = new QWidget(this);
        block->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(0);
        // The chevron starts hidden, since a new bubble is neither hovered nor focused. The
        // pointer is kept for updateHint and for rowCount; the block owns the widget.
        auto* identity = new MeetingIdentityView(row, inner, false, block);
        m_identities.push_back(identity);
        blockLayout->addWidget(identity);
        if (row.guestCount >= 1) {
            // The width passed must match the inset of 16 below, because the summary decides from
            // it how many faces fit and whether the text goes beside them.
            auto* people = new MeetingPeopleSummary(row, inner - 16, m_content.photos, m_content.photoScope, block);
            blockLayout->addWidget(inset(people, 16, 12, block));
        }
        if (!row.previewLocation.isEmpty()) {
            auto* line = new ContentLabelLine(row.locationSymbol, row.previewLocation, systemFont(11), inner - 16, block);
            blockLayout->addWidget(inset(line, 16, 10, block));
        }
        if (!row.previewDescription.isEmpty()) {
            const QFont font = systemFont(12);
            auto* text = HoverText::label(
                HoverText::fitLines(row.previewDescription, font, inner - 16, 2), font, HoverText::description(), block);
            PlainText::setToolTip(*text, row.previewDescription);
            // The label holds only the two fitted lines, so a screen reader is given the full
            // description instead.
            text->setAccessibleName(row.previewDescription);
            blockLayout->addWidget(inset(text, 16, 12, block));
        }
        column->addWidget(block);
    }
    // 1.2. The meetings that did not fit.
    if (m_content.extra >= 1) {
        // Unlike the blocks, this button takes the mouse itself: it accepts a click inside it, so
        // mouseReleaseEvent does not open a second time. It takes no focus, which leaves the
        // bubble as the single keyboard stop. With `extra` at 3 it reads "+3 more overlapping
        // meetings".
        auto* more = new QPushButton(QStringLiteral("+%1 more overlapping meetings").arg(m_content.extra), this);
        more->setFlat(true);
        more->setFont(systemFont(12));
        more->setFocusPolicy(Qt::NoFocus);
        more->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; "
                                           "text-align: left; padding: 0 0 0 16px; }")
                                .arg(HoverText::text().name()));
        connect(more, &QPushButton::clicked, this, &MeetingHoverPreviewView::open);
        column->addWidget(more);
    }
    setAccessibleName(QStringLiteral("Open meeting details"));
}

// The layout is activated first so that pending changes count even before the bubble is shown.
// Word-wrapped guest text makes the height depend on the width, and the plain size hint would not
// allow for that; without such text the size hint is enough.
int MeetingHoverPreviewView::measuredHeight() const
{
    QLayout* column = layout();
    if (!column)
        return 0;
    column->activate();
    return column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height();
}

// Calling an empty std::function throws, so a bubble without an action has to return quietly here.
void MeetingHoverPreviewView::open()
{
    if (m_content.open)
        m_content.open();
}

void MeetingHoverPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // 4. A faint lift while hovered.
    if (m_hovered) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, QColor(255, 255, 255, 6));
    }
    PanelFocusRing::paintIfShown(painter, *this, 12);
}

// The early return spares repaints when nothing changed. updateHint repaints only the identity
// views, so the bubble needs its own update() for the lift.
void MeetingHoverPreviewView::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateHint();
    update();
}

void MeetingHoverPreviewView::updateHint()
{
    // The chevron shows that the bubble opens, while hovered or focused.
    const bool hint = m_content.open && (m_hovered || hasFocus());
    // Hover and focus both count: when the pointer leaves a bubble that still has the focus, the
    // chevrons stay.
    for (MeetingIdentityView* identity : m_identities)
        identity->setExpansionHint(hint);
}

void MeetingHoverPreviewView::enterEvent(QEnterEvent*) { setHovered(true); }
void MeetingHoverPreviewView::leaveEvent(QEvent*) { setHovered(false); }
void MeetingHoverPreviewView::focusInEvent(QFocusEvent*)
{
    // Qt has already moved the focus when this event arrives, so hasFocus() gives the new state
    // here and in focusOutEvent.
    updateHint();
    update();
}

void MeetingHoverPreviewView::focusOutEvent(QFocusEvent*)
{
    updateHint();
    update();
}

void MeetingHoverPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position test lets a user cancel by dragging off the bubble.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void MeetingHoverPreviewView::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the one on the number pad. When nothing opens, these keys are ignored like all
    // others and go on to the parent widget.
    const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (opens && m_content.open) {
        m_content.open();
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace tarnwick
