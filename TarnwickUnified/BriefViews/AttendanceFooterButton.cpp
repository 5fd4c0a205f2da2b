/*
 * Paints a one-line, clickable summary of an invitation's answers straight from stored state. The
 * setters store the summary, the ink or the width reserved at the right and ask for a repaint;
 * painting then derives the symbol, its tint and the shortened title from them. Positions are
 * fixed offsets from the left and right edges, so only the title's width varies with the button's.
 */
#include "BriefViews/AttendanceFooterButton.h"

#include "BriefViews/BriefChromeColors.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QPainter>

#include <algorithm>

namespace tarnwick {

AttendanceFooterButton::AttendanceFooterButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(footerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(TimelineTypeface::systemFont(12.5));
    setCursor(Qt::PointingHandCursor);
}

AttendanceFooterButton::StatusSymbol AttendanceFooterButton::statusSymbol(const CalendarResponseSummary& summary)
{
    using Tone = CalendarResponseSummary::Tone;
    // Matched on the exact title text, so rewording that title where summaries are made would lose
    // the warning and fall through to the tone. It comes first because the tone checks below would
    // otherwise pick the symbol.
    if (summary.title == QStringLiteral("Decision owner declined"))
        return {QStringLiteral("exclamationmark.triangle.fill"), StatusTint::orange};
    if (summary.tone == Tone::declined)
        return {QStringLiteral("xmark.circle"), StatusTint::red};
    if (summary.tone == Tone::pending)
        return {QStringLiteral("circle"), StatusTint::orange};
    return {QStringLiteral("person.2"), StatusTint::ink};
}

double AttendanceFooterButton::titleWidth(double width, double actionWidth)
{
    // The 94 covers 50 before the title, 32 from the chevron's left edge to the right edge, and a
    // gap of 12. At width 320 with 84 reserved the title gets 142 and ends at 192, leaving 96
    // before the chevron at 288. The floor of 1 keeps the width positive on a very narrow button.
    return std::max(width - 94 - actionWidth, 1.0);
}

void AttendanceFooterButton::setActionWidth(double width)
{
    if (width == m_actionWidth)
        return;
    m_actionWidth = width;
    update();
}

// Looked up at each call, so the default follows a palette change; a colour given to `setInk`
// stays until the next one.
QColor AttendanceFooterButton::ink() const { return m_ink.value_or(BriefChromeColors::secondary(palette())); }

void AttendanceFooterButton::setInk(const QColor& ink)
{
    m_ink = ink;
    update();
}

void AttendanceFooterButton::setSummary(const std::optional<CalendarResponseSummary>& summary)
{
    m_summary = summary;
    // Kept out of QAbstractButton::setText: an "&" in a title would make a shortcut.
    m_title = summary ? summary->title : QString();
    setAccessibleName(m_title + QStringLiteral(". Show invitation details"));
    PlainText::setToolTip(*this, m_title);
    update();
}

void AttendanceFooterButton::paintEvent(QPaintEvent*)
{
    if (!m_summary)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = this->ink();
    const double width = this->width();

    // 1. The hairline along the top edge.
    painter.fillRect(QRectF(0, 0, width, 0.5), BriefChromeColors::withOpacity(ink, 0.25));

    // 2. The status symbol, centred on the line's middle with the text.
    const StatusSymbol status = statusSymbol(*m_summary);
    const QColor tint = status.tint == StatusTint::orange ? BriefChromeColors::orange(palette())
        : status.tint == StatusTint::red                  ? BriefChromeColors::red(palette())
                                                          : ink;
    // The middle is y = 12 + 8 = 20, half of `footerHeight`; the title (11 + 9) and the chevron
    // (13 + 7) share it, so a new height means moving all three.
    TimelineSymbols::paint(painter, status.symbol, QRectF(24, 12, 16, 16), tint);

    // 3. The title, cut at the tail to what the respond button leaves.
    const double textWidth = titleWidth(width, m_actionWidth);
    const QRectF textRect(50, 11, textWidth, 18);
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_title, Qt::ElideRight, textWidth));

    // 4. The chevron.
    TimelineSymbols::paint(painter, QStringLiteral("chevron.right"), QRectF(width - 32, 13, 9, 14), ink);

    // 5. The keyboard's ring, inset 6 across and 4 down.
    if (PanelFocusRing::shown(*this))
        PanelFocusRing::paint(painter, QRectF(rect()).adjusted(6, 4, -6, -4), 6);
}

} // namespace tarnwick
