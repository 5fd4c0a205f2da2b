#include "BriefViews/AttendancePopoverContent.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDateText.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "Support/Text.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// The link-style calendar action: its text, then an arrow out, in the link
// colour. The text is painted, never set as the button's text, so an "&"
// makes no shortcut.
class AttendanceCalendarLinkButton final : public QAbstractButton {
public:
    static constexpr double arrowSide = 11;
    static constexpr double gap = 4;
    static constexpr int linkHeight = 22;

    AttendanceCalendarLinkButton(const QString& label, QWidget* parent) : QAbstractButton(parent), m_label(label)
    {
        setAccessibleName(label);
        setFont(TimelineTypeface::systemFont(12.5));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const double text = QFontMetricsF(font()).horizontalAdvance(m_label);
        return {int(std::ceil(text + gap + arrowSide)) + 4, linkHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = BriefChromeColors::link(palette());
        if (isDown())
            ink = ink.darker(130);
        const double textWidth = QFontMetricsF(font()).horizontalAdvance(m_label);
        painter.setFont(font());
        painter.setPen(ink);
        const QRectF textRect(2, 0, textWidth + 1, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
        TimelineSymbols::paint(painter, QStringLiteral("arrow.up.right"),
            QRectF(2 + textWidth + gap, height() / 2.0 - arrowSide / 2, arrowSide, arrowSide), ink);
        PanelFocusRing::paintIfShown(painter, *this, 4);
    }

private:
    QString m_label;
};

// The row's text cut to `lines` lines at `width`, the last one ending in "…"
// when more would follow; wrapped at words as the label wraps.
QString attendanceRowText(const QString& text, const QFont& font, double width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    for (int count = 0;; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (count == lines) {
            layout.endLayout();
            return text.left(lastStart) + QFontMetricsF(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
        }
        lastStart = line.textStart();
    }
    layout.endLayout();
    return text;
}

} // namespace

AttendancePopoverContent::AttendancePopoverContent(CalendarResponseSummary summary, bool actionAvailable, int width,
                                                   QWidget* parent)
    : QWidget(parent), m_summary(std::move(summary))
{
    setFixedWidth(width);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    const double textWidth = width - 2 * padding;
    const bool action = actionShown(m_summary, actionAvailable);
    const bool groupsHidden = m_summary.title == QStringLiteral("Group responses unavailable");

    // 1. The heading.
    addText(QStringLiteral("attendanceHeading"), m_summary.heading, TimelineTypeface::systemFont(14, FontWeight::semibold),
            false);

    // 2. One row per supporting line; the tool tip and the screen reader get it whole.
    const QFont rowFont = TimelineTypeface::systemFont(12.5);
    for (const QString& line : m_summary.supporting) {
        const QString shown = attendanceRowText(shortenLongNames(line, m_summary.people), rowFont, textWidth,
                                                maximumRowLines);
        addText(QStringLiteral("attendanceRow"), shown, rowFont, false);
        QWidget* row = m_column->itemAt(m_column->count() - 1)->widget();
        PlainText::setToolTip(*row, line);
        row->setAccessibleName(line);
    }

    // 3. The divider, when anything follows it.
    if (action || m_summary.fetchedAt || m_summary.stale || groupsHidden) {
        auto* divider = new QWidget(this);
        divider->setObjectName(QStringLiteral("attendanceDivider"));
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        m_column->addWidget(divider);
    }

    // 4. The calendar action.
    if (action) {
        m_calendarButton = new AttendanceCalendarLinkButton(
            m_summary.needsResponse ? QStringLiteral("Respond in Calendar") : QStringLiteral("Open in Calendar"), this);
        m_calendarButton->setObjectName(QStringLiteral("attendanceCalendarAction"));
        connect(m_calendarButton, &QAbstractButton::clicked, this, &AttendancePopoverContent::openCalendar);
        m_column->addWidget(m_calendarButton, 0, Qt::AlignLeft);
    }

    // 5. Answers last read before the calendar became unreachable.
    if (m_summary.stale)
        addText(QStringLiteral("attendanceStaleNote"), QStringLiteral("Last-known responses; calendar is unavailable."),
                TimelineTypeface::systemFont(TextStyle::caption), true);

    // 6. Groups hide their members' answers, so no total is given.
    if (groupsHidden)
        addText(QStringLiteral("attendanceNoTotalNote"), QStringLiteral("No attendance total shown"),
                TimelineTypeface::systemFont(11), true);

    // 7. When the calendar was read, unless the action is offered.
    if (m_summary.fetchedAt && !action)
        addText(QStringLiteral("attendanceCheckedTime"),
                QStringLiteral("Calendar checked at ") + BriefDateText::shortTime(*m_summary.fetchedAt),
                TimelineTypeface::systemFont(11), true);
    // A taller window leaves the room below the stack.
    m_column->addStretch();
    applyColours();
}

void AttendancePopoverContent::applyColours()
{
    // Children given a colour of their own no longer follow the palette; they
    // are recoloured from it here instead.
    if (auto* divider = findChild<QWidget*>(QStringLiteral("attendanceDivider"))) {
        QPalette colours = divider->palette();
        colours.setColor(QPalette::Window, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.1));
        divider->setPalette(colours);
    }
    for (QLabel* label : std::as_const(m_secondaryLabels)) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, BriefChromeColors::secondary(palette()));
        label->setPalette(colours);
    }
}

void AttendancePopoverContent::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void AttendancePopoverContent::addText(const QString& objectName, const QString& text, const QFont& font, bool secondary)
{
    auto* label = new QLabel(this);
    label->setObjectName(objectName);
    PlainText::setText(*label, text);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary)
        m_secondaryLabels << label;
    m_column->addWidget(label);
}

int AttendancePopoverContent::popoverWidth(std::optional<double> visibleScreenWidth)
{
    const double width = visibleScreenWidth ? std::max(*visibleScreenWidth - 40, 240.0) : 300.0;
    return int(std::min(width, 320.0));
}

bool AttendancePopoverContent::actionShown(const CalendarResponseSummary& summary, bool actionAvailable)
{
    return actionAvailable && (summary.needsResponse || summary.tone == CalendarResponseSummary::Tone::declined);
}

QString AttendancePopoverContent::shortenLongNames(QString line, const QList<Attendee>& people)
{
    QStringList names;
    for (const Attendee& person : people) {
        const QString name = CalendarResponseSummary::name(person);
        if (!names.contains(name))
            names << name;
    }
    // Longest first, so a long name holding a shorter long one is replaced whole.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return Text::graphemeCount(a) > Text::graphemeCount(b); });
    for (const QString& name : names) {
        if (Text::graphemeCount(name) > longNameCharacters)
            line.replace(name, Text::graphemePrefix(name, shortenedNameCharacters) + QStringLiteral("…"));
    }
    return line;
}

QSize AttendancePopoverContent::sizeHint() const
{
    // Summed here rather than asked of the layout, which counts no child
    // before the content is first shown, and the host sizes its window first.
    const int inner = width() - 2 * padding;
    int height = 2 * padding;
    int shown = 0;
    for (int i = 0; i < m_column->count(); ++i) {
        const QWidget* child = m_column->itemAt(i)->widget();
        if (!child)
            continue;
        height += child->hasHeightForWidth() ? child->heightForWidth(inner)
                                             : std::max(child->sizeHint().height(), child->minimumHeight());
        ++shown;
    }
    return {width(), height + spacing * std::max(shown - 1, 0)};
}

} // namespace tarnwick
